// The device list as every front end shows it: the nine columns with their cell texts, the
// comparison each column sorts by, the header-click rule, the typed filter and the context menu
// a module's family gets. Plain functions, so the terminal and the tests use the same rules as
// the window.
#pragma once

#include "app/net_device.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace app {

enum class SortKind { EthernetAddress, Text, ModelName, IpAddress, Integer };
enum class Alignment { Left, Center, Right };

struct ListColumn {
    std::string_view caption;
    int width; // pixels at the default font
    Alignment alignment;
    SortKind sortKind;
};
inline constexpr int kListColumnCount = 9;
extern const std::array<ListColumn, kListColumnCount> kListColumns;
inline constexpr int kModuleTypeColumn = 4; // the list is kept sorted by it at first

// The text of one cell; "" for a column outside the table.
std::string CellText(const CNetDevice& device, int column);

// Negative, zero or positive for ascending order of two cell texts of a column of that kind.
int CompareCells(SortKind kind, std::string_view a, std::string_view b);
int CompareRows(const CNetDevice& a, const CNetDevice& b, int column);

// Which column the list is sorted by and how, and the header-click rule: a click on another
// column than the previous click sorts ascending, a click on the same column reverses the
// direction that click chose. Before the first click no column counts as clicked.
class ListSortState {
  public:
    int column() const { return column_; }
    bool ascending() const { return ascending_; }
    void Click(int column);
    // Sorting chosen from the header's menu; a following click on that column reverses it.
    void SortBy(int column, bool ascending);

  private:
    int column_ = kModuleTypeColumn;
    bool ascending_ = true;
    int lastClicked_ = -1;
    bool lastClickAscending_ = true;
};

// True when the module's name, Ethernet address, model name or IP address contains the typed
// text, ignoring case; an empty filter matches every module. The address matches with spaces,
// colons or dashes between the bytes, or none.
bool MatchesFilter(const CNetDevice& device, std::string_view filter);

// The context menu of a family: 153 base controllers, 154 communication modules, 152 the other
// known families; 0 for family 5 and unknown codes (no menu, a warning sound).
uint32_t ContextMenuFor(uint8_t familyCode);
inline constexpr uint32_t kGeneralModuleMenu = 152;
inline constexpr uint32_t kNbxMenu = 153;
inline constexpr uint32_t kLcmMenu = 154;

} // namespace app
