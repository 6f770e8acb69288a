// "Q4-NBX Base Configuration": which analog module sits in which slot of a 4-series base
// controller's four bases, chosen on a matrix of slot buttons by left-click cycling or from a
// context menu, and written back as a new base definition.
#pragma once

#include "app/base_config_matrix.h"
#include "app/net_device.h"

#include <QDialog>

#include <array>

class QGridLayout;
class QGroupBox;
class QMenu;
class QPushButton;

class CBaseConfigDlg : public QDialog {
    Q_OBJECT
  public:
    CBaseConfigDlg(app::CNetDevice& device, QWidget* parent = nullptr);

    QPushButton* slotButton(int base, int slot) const {
        return buttons_[static_cast<size_t>(base * app::kSlotsPerBase + slot)];
    }
    const app::BaseConfigStates& states() const { return states_; }
    // The context menu of a slot (built once; its actions carry the commands 1..15).
    QMenu* slotMenu() const { return menu_; }
    void chooseFromMenu(size_t index, int command);
    void accept() override;

  private:
    QGroupBox* introduction();
    QGridLayout* slotGrid();
    QPushButton* makeSlotButton(int base, int slot);
    void fillMenu();
    void load();
    void draw(size_t index);
    void clicked(size_t index);
    void contextMenu(size_t index, const QPoint& at);

    app::CNetDevice& device_;
    app::BaseConfigStates states_{};
    app::BaseConfigStates shownStates_{}; // as loaded: OK writes only when a slot differs
    std::array<QPushButton*, app::kBaseConfigSlots> buttons_{};
    QMenu* menu_;
    bool menuOpen_ = false;
};
