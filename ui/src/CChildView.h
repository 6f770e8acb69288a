// The device list: one row per module of the last scan, sorted by the list's own rules, with the
// header's sort and alignment menu, the family context menus and double-click to General. It
// follows the document: hint 1 refills it, hint 2 refreshes the settings bar and one row.
#pragma once

#include "app/device_list.h"
#include "app/net_db.h"

#include <QTableView>

#include <optional>

class CCommandActions;
class CDeviceListModel;
class CDeviceSortProxy;
class CSettingsBar;
class QMenu;

class CChildView : public QTableView, public app::DocumentObserver {
    Q_OBJECT

  public:
    explicit CChildView(QWidget* parent = nullptr);

    void setDocument(app::CNetDB* document) { document_ = document; }
    void setSettingsBar(CSettingsBar* bar) { bar_ = bar; }
    void setCommands(CCommandActions* commands) { commands_ = commands; }

    // Column set-up and the first fill.
    void initialUpdate();
    void OnDocumentUpdate(int hint, app::CNetDevice* device) override;

    // Sorts by a column in a direction (the header menu's way); a header click goes through
    // headerClicked.
    void sortBy(int column, bool ascending);
    void headerClicked(int column);
    const app::ListSortState& sortState() const { return sort_; }

    // The module shown in a row of the list as it appears now (after sorting and filtering).
    app::CNetDevice* deviceAtRow(int row) const;
    int rowCountShown() const;
    int selectedRow() const;
    void selectRow(int row);
    CDeviceListModel* listModel() const { return model_; }

    void setFilterText(const QString& text);
    // While locked the list paints but takes no input, and the selection stays on the document's
    // selected module whatever asks to move it; a filter set meanwhile applies on unlocking.
    void setLocked(bool locked);
    bool locked() const { return locked_; }
    // The menu a right click on a header section opens (built anew each time).
    QMenu* headerMenu(int column);
    // The family context menu for the selected module; null (after a warning sound for an
    // unknown family) when there is none.
    QMenu* contextMenuForSelection();
    void exportList();

  signals:
    // Printable keys typed into the list, for the filter field.
    void typed(const QString& text);

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void fill();
    void applySort();
    void onCurrentRowChanged(const QModelIndex& current);
    bool showDocumentSelection(); // false when its row is not shown

    app::CNetDB* document_ = nullptr;
    CSettingsBar* bar_ = nullptr;
    CCommandActions* commands_ = nullptr;
    CDeviceListModel* model_;
    CDeviceSortProxy* proxy_;
    app::ListSortState sort_;
    bool refilling_ = false;
    bool locked_ = false;
    std::optional<QString> filterWhileLocked_;
};
