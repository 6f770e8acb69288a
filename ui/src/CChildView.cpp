/*
 * Shows the document's modules in a sortable, filterable table: CDeviceListModel holds the rows
 * and CDeviceSortProxy sorts and filters them. View rows are proxy rows and are always mapped
 * through mapToSource before reaching a module. fill rebuilds the model from the document and
 * selects the top row. Selection flows from the view to the document through onCurrentRowChanged,
 * and back through showDocumentSelection. refilling_ suppresses that feedback while the model is
 * reset, and locked_ pins the selection to the document's and holds back filter text until
 * unlocking.
 */
#include "CChildView.h"

#include "CCommandActions.h"
#include "CDeviceListModel.h"
#include "CDeviceSortProxy.h"
#include "CSettingsBar.h"

#include "app/export_file.h"
#include "app/module_commands.h"

#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>

namespace {

using namespace app::cmd;

// Id 0 marks a separator in the family lists, so a command with id 0 could never appear in these
// menus.
constexpr uint32_t kSeparator = 0;

// The commands of each family's context menu; their captions come from the command table.
const std::vector<uint32_t>& familyMenu(uint32_t menu) {
    // Built once and reused; the separators group configuration, content and backup, and firmware
    // commands.
    static const std::vector<uint32_t> nbx = {
        kGeneral,          kSerialPort,     kIoBase,        kSeparator,
        kShowBaseContents, kSeparator,      kCompareBackup, kRestoreBackup,
        kSeparator,        kUpdateFirmware, kUpdateBooter,  kRestoreFactory,
    };
    static const std::vector<uint32_t> lcm = {
        kGeneral,        kAdvanced,     kPeerToPeer,     kEmailConfig,   kSeparator,
        kTestCpuAccess,  kSeparator,    kCompareBackup,  kRestoreBackup, kSeparator,
        kUpdateFirmware, kUpdateBooter, kRestoreFactory,
    };
    static const std::vector<uint32_t> general = {
        kGeneral,   kAdvanced,       kSeparator,    kCompareBackup,  kRestoreBackup,
        kSeparator, kUpdateFirmware, kUpdateBooter, kRestoreFactory,
    };
    // Any menu id other than the two named ones gets the general list; contextMenuForSelection has
    // already turned away id 0.
    return menu == app::kNbxMenu ? nbx : menu == app::kLcmMenu ? lcm : general;
}

} // namespace

// model_ and proxy_ are parented to the view, so Qt deletes them with it. The view is given the
// proxy, so sorting and filtering never change the model's own row order.
CChildView::CChildView(QWidget* parent)
    : QTableView(parent), model_(new CDeviceListModel(this)),
      proxy_(new CDeviceSortProxy(model_, this)) {
    setObjectName(QStringLiteral("deviceList"));
    setAccessibleName(QStringLiteral("Modules"));
    setModel(proxy_);
    // Whole-row single selection with no editing, and Tab leaves the list instead of moving
    // between cells.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(true);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    QHeaderView* header = horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(true);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::sectionClicked, this, &CChildView::headerClicked);
    // A fresh menu is built per request and deleted after exec returns; a point outside every
    // section gives column -1 and no menu.
    connect(header, &QHeaderView::customContextMenuRequested, this, [this](const QPoint& pos) {
        const int column = horizontalHeader()->logicalIndexAt(pos);
        if (column < 0) return;
        QMenu* menu = headerMenu(column);
        menu->exec(horizontalHeader()->mapToGlobal(pos));
        menu->deleteLater();
    });
    // selectionModel exists only after setModel, so this connection must come after it.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { onCurrentRowChanged(current); });
}

// Each column width is the largest of three: the table's nominal width scaled by the font, the
// caption plus room for the sort arrow, and the widest sample text the column must hold.
void CChildView::initialUpdate() {
    // Widths scale with the font, so the captions fit at any size.
    // The widest texts the address columns hold must not be cut.
    const QString widest[app::kListColumnCount] = {
        QStringLiteral("00 E0 62 00 00 00"), {}, {}, {}, {}, QStringLiteral("(255.255.255.255)")};
    const int em = fontMetrics().averageCharWidth();
    for (int k = 0; k < app::kListColumnCount; ++k) {
        // The nominal width counts units of one sixth of an average character; width 60 at a
        // 7-pixel average gives 60 * 7 / 6 = 70 pixels. The multiplication comes first so that the
        // integer division does not round the scale away.
        const int scaled = app::kListColumns[k].width * em / 6;
        const QString caption = model_->headerData(k, Qt::Horizontal, Qt::DisplayRole).toString();
        const int captionFit = horizontalHeader()->fontMetrics().horizontalAdvance(caption) +
                               3 * em + style()->pixelMetric(QStyle::PM_HeaderMarkSize);
        // Columns with no sample text still reserve two average characters here.
        const int textFit = fontMetrics().horizontalAdvance(widest[k]) + 2 * em;
        setColumnWidth(k, std::max({scaled, captionFit, textFit}));
    }
    // Starts from ListSortState's default order before the first fill.
    sort_ = app::ListSortState();
    fill();
}

void CChildView::OnDocumentUpdate(int hint, app::CNetDevice* device) {
    // A rebuild refills the list and makes the settings bar rebuild its pages for whatever is
    // selected next.
    if (hint == app::kHintDevicesRebuilt) {
        fill();
        if (bar_) {
            bar_->ForgetShownFamily();
            bar_->UpdatePages();
        }
    } else if (hint == app::kHintSelectionChanged) {
        // Cleared selection outside a refill: the document is about to delete its modules.
        if (!device && !refilling_) {
            // refilling_ is set around clear so that the current-row change caused by rows
            // vanishing is not written back to the document. If this hint comes from fill's own
            // SetSelectedDevice(nullptr), refilling_ is already true and this branch is skipped.
            refilling_ = true;
            model_->clear();
            refilling_ = false;
        }
        if (bar_) bar_->UpdatePages();
        // refreshRow does nothing for a null module or one not in the list.
        model_->refreshRow(device);
    }
    // Every hint re-evaluates which commands are enabled.
    if (commands_) commands_->updateActions();
}

void CChildView::fill() {
    if (!document_) return;
    // Painting is paused so the clear, reset, sort and reselect show as one change.
    setUpdatesEnabled(false);
    refilling_ = true;
    model_->clear();
    // The document's selection is cleared while the model is empty. The selectRow(0) below makes
    // the top row current again, and onCurrentRowChanged then selects its module in the document
    // unless the list is locked.
    document_->SetSelectedDevice(nullptr);
    std::vector<app::CNetDevice*> rows;
    // Null entries are skipped, so the list can have fewer rows than the document has entries.
    for (const auto& d : document_->devices())
        if (d) rows.push_back(d.get());
    model_->setDevices(std::move(rows));
    refilling_ = false;
    // The sort must come before selectRow(0), so that row 0 is the top of the sorted order.
    applySort();
    if (proxy_->rowCount() > 0) selectRow(0);
    setUpdatesEnabled(true);
}

void CChildView::applySort() {
    // Proxy and header indicator are both set from sort_ so they always agree; the current row is
    // then scrolled back into view after the reorder.
    proxy_->sort(sort_.column(), sort_.ascending() ? Qt::AscendingOrder : Qt::DescendingOrder);
    horizontalHeader()->setSortIndicator(sort_.column(), sort_.ascending() ? Qt::AscendingOrder
                                                                           : Qt::DescendingOrder);
    if (const QModelIndex current = currentIndex(); current.isValid()) scrollTo(current);
}

void CChildView::sortBy(int column, bool ascending) {
    sort_.SortBy(column, ascending);
    applySort();
}

void CChildView::headerClicked(int column) {
    sort_.Click(column);
    applySort();
}

app::CNetDevice* CChildView::deviceAtRow(int row) const {
    // The row is a view row. An out-of-range row gives an invalid proxy index, which maps to
    // source row -1, and deviceAt returns null.
    return model_->deviceAt(proxy_->mapToSource(proxy_->index(row, 0)).row());
}

int CChildView::rowCountShown() const {
    return proxy_->rowCount();
}

int CChildView::selectedRow() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    // Rows are proxy rows; single selection means at most one, and -1 when none.
    return rows.isEmpty() ? -1 : rows.front().row();
}

void CChildView::selectRow(int row) {
    const QModelIndex index = proxy_->index(row, 0);
    // Out-of-range rows, including -1, are ignored.
    if (!index.isValid()) return;
    // ClearAndSelect with Rows replaces the selection with the whole row and makes it current,
    // which emits currentRowChanged.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                 QItemSelectionModel::Rows);
    scrollTo(index);
}

void CChildView::onCurrentRowChanged(const QModelIndex& current) {
    // Also returns when the row already holds the document's selection, which ends the loop when
    // showDocumentSelection reselects it.
    if (refilling_ || !document_ || !current.isValid()) return;
    app::CNetDevice* d = model_->deviceAt(proxy_->mapToSource(current).row());
    if (!d || d == document_->selectedDevice()) return;
    // When locked, a move by the user or by code is undone by snapping back to the document's
    // module.
    if (locked_)
        showDocumentSelection();
    else
        document_->SetSelectedDevice(d);
}

bool CChildView::showDocumentSelection() {
    // A null selection gives source row -1 and an invalid index. So does a module the filter
    // hides, so the result is false in both cases.
    const int source = model_->rowOf(document_ ? document_->selectedDevice() : nullptr);
    const QModelIndex shown = proxy_->mapFromSource(model_->index(source, 0));
    if (shown.isValid()) selectRow(shown.row());
    return shown.isValid();
}

void CChildView::setLocked(bool locked) {
    locked_ = locked;
    // A disabled widget takes neither mouse nor keys but still paints.
    setEnabled(!locked);
    if (locked || !filterWhileLocked_) return;
    // The text is copied out before reset destroys the stored string; since locked_ is already
    // false, setFilterText applies it instead of storing it again.
    const QString text = *filterWhileLocked_;
    filterWhileLocked_.reset();
    setFilterText(text);
}

void CChildView::setFilterText(const QString& text) {
    if (locked_) {
        // Only the latest text is kept while locked.
        filterWhileLocked_ = text;
        return;
    }
    proxy_->setFilterText(text);
    // The selected module stays selected while it matches; otherwise the top match is.
    if (!showDocumentSelection() && proxy_->rowCount() > 0) selectRow(0);
}

QMenu* CChildView::headerMenu(int column) {
    // The caller owns the returned menu and deletes it after showing it.
    auto* menu = new QMenu(this);
    const bool sorted = sort_.column() == column;
    QAction* up = menu->addAction(QStringLiteral("Sort &Ascending"));
    QAction* down = menu->addAction(QStringLiteral("Sort &Descending"));
    up->setCheckable(true);
    down->setCheckable(true);
    // Neither item is checked when the list is sorted by another column.
    up->setChecked(sorted && sort_.ascending());
    down->setChecked(sorted && !sort_.ascending());
    connect(up, &QAction::triggered, this, [this, column] { sortBy(column, true); });
    connect(down, &QAction::triggered, this, [this, column] { sortBy(column, false); });
    QMenu* align = menu->addMenu(QStringLiteral("A&lignment"));
    // A QActionGroup is exclusive by default, so only one alignment shows as checked.
    auto* group = new QActionGroup(align);
    const std::pair<const char*, app::Alignment> choices[] = {
        {"Align &Left", app::Alignment::Left},
        {"Align &Center", app::Alignment::Center},
        {"Align &Right", app::Alignment::Right},
    };
    for (const auto& [text, alignment] : choices) {
        QAction* a = align->addAction(QString::fromUtf8(text));
        a->setCheckable(true);
        a->setChecked(model_->alignment(column) == alignment);
        group->addAction(a);
        connect(a, &QAction::triggered, this,
                [this, column, alignment = alignment] { model_->setAlignment(column, alignment); });
    }
    return menu;
}

QMenu* CChildView::contextMenuForSelection() {
    app::CNetDevice* d = document_ ? document_->selectedDevice() : nullptr;
    if (!d || !commands_) return nullptr;
    const uint32_t which = app::ContextMenuFor(d->family());
    // ContextMenuFor returns 0 for a family with no menu; the beep is the only feedback.
    if (which == 0) {
        QApplication::beep();
        return nullptr;
    }
    auto* menu = new QMenu(this);
    for (const uint32_t id : familyMenu(which)) {
        if (id == kSeparator)
            menu->addSeparator();
        else
            menu->addAction(commands_->contextAction(id, menu));
    }
    return menu;
}

void CChildView::contextMenuEvent(QContextMenuEvent* event) {
    // A mouse request uses the row under the pointer and selects it first, so the menu's commands
    // act on that row. A keyboard request uses the current row and opens at the bottom-left of its
    // cell.
    const bool byMouse = event->reason() == QContextMenuEvent::Mouse;
    const QModelIndex index = byMouse ? indexAt(event->pos()) : currentIndex();
    if (!index.isValid()) return;
    if (byMouse) selectRow(index.row());
    QMenu* menu = contextMenuForSelection();
    if (!menu) return;
    const QPoint at =
        byMouse ? event->globalPos() : viewport()->mapToGlobal(visualRect(index).bottomLeft());
    menu->exec(at);
    menu->deleteLater();
}

void CChildView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Runs General past its enable rule wherever the double-click lands, empty area included; the
    // base handler still runs afterwards.
    if (commands_) commands_->runUnchecked(app::cmd::kGeneral);
    QTableView::mouseDoubleClickEvent(event);
}

void CChildView::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    // A key is printable when its first character is printable and not white space and neither
    // Ctrl nor Alt is held. Such keys go to the filter field instead of the view's own key search,
    // and Space keeps its default behaviour.
    const bool printable = !text.isEmpty() && text.at(0).isPrint() && !text.at(0).isSpace() &&
                           !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (printable) {
        emit typed(text);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter runs General the same way a double-click does, and is not passed on.
        if (commands_) commands_->runUnchecked(app::cmd::kGeneral);
        return;
    }
    QTableView::keyPressEvent(event);
}

void CChildView::exportList() {
    // Does nothing when no document is set.
    if (document_) app::ExportDeviceList(*document_);
}
