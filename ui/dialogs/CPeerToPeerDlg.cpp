/*
 * Lists the in-use entries of the module's node map and edits a local copy of it, map_, through
 * CPeerEntryDlg and the Add, Edit, Delete and Delete All buttons. Each change rebuilds the list
 * with fill. Only accept passes the copy to the device and writes it, so Cancel discards every
 * change made in the dialog.
 */
#include "CPeerToPeerDlg.h"

#include "CPeerEntryDlg.h"
#include "DialogSupport.h"

#include "app/host.h"
#include "app/net_db.h"
#include "app/peer_map.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using dialogs::qs;

namespace {

constexpr int kDeviceColumnEighths = 1;
constexpr int kProtocolColumnEighths = 2;
constexpr int kVisibleRows = 12;

} // namespace

CPeerToPeerDlg::CPeerToPeerDlg(app::CNetDevice& device, QWidget* parent)
    : QDialog(parent), device_(device), list_(new QTreeWidget) {
    setWindowTitle(QStringLiteral("Peer to Peer Configuration"));
    list_->setHeaderLabels(
        {QStringLiteral("Device"), QStringLiteral("Protocol"), QStringLiteral("Configuration")});
    list_->setRootIsDecorated(false);
    list_->setAllColumnsShowFocus(true);
    list_->setUniformRowHeights(true);
    list_->setAccessibleName(QStringLiteral("Peer devices"));
    const int charWidth = list_->fontMetrics().averageCharWidth();
    // The list is 80 average characters wide; with a 7-pixel character that is 560 pixels, giving
    // a 70-pixel Device column and a 140-pixel Protocol column, and the rest goes to
    // Configuration.
    const int listWidth = charWidth * 80;
    list_->setMinimumSize(listWidth, list_->fontMetrics().lineSpacing() * kVisibleRows);
    list_->setColumnWidth(0, listWidth * kDeviceColumnEighths / 8);
    list_->setColumnWidth(1, listWidth * kProtocolColumnEighths / 8);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { edit(); });

    auto* buttons = new QVBoxLayout;
    const auto button = [&](const char* text, void (CPeerToPeerDlg::*slot)()) {
        auto* b = new QPushButton(QString::fromUtf8(text));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
    };
    button("Add...", &CPeerToPeerDlg::add);
    button("Edit...", &CPeerToPeerDlg::edit);
    button("Delete", &CPeerToPeerDlg::remove);
    button("Delete All", &CPeerToPeerDlg::removeAll);
    buttons->addStretch(1);
    auto* box = dialogs::ConfirmButtons(this, QStringLiteral("OK"));
    box->setOrientation(Qt::Vertical);
    buttons->addWidget(box);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);

    // Reads the map only after the widgets exist, then copies it, because fill works from map_
    // alone.
    device_.ReadLCMNodeMap();
    map_ = device_.nodeMapRecord();
    fill();
}

void CPeerToPeerDlg::fill() {
    list_->setUpdatesEnabled(false);
    list_->clear();
    for (size_t i = 0; i < app::kNodeMapEntries; ++i) {
        // Slots that are not in use get no row, so row positions do not match slot numbers; the
        // slot number is stored in each item's user data for this reason.
        if (!app::PeerEntryInUse(map_, i)) continue;
        const app::PeerEntry e = app::PeerEntryAt(map_, i);
        auto* item =
            new QTreeWidgetItem(list_, {QString::number(e[0]), qs(app::PeerProtocolText(e)),
                                        qs(app::PeerConfigurationText(e))});
        item->setData(0, Qt::UserRole, static_cast<int>(i));
    }
    // The first row is made current so that Edit and Delete work without a click.
    if (list_->topLevelItemCount() > 0) list_->setCurrentItem(list_->topLevelItem(0));
    list_->setUpdatesEnabled(true);
}

int CPeerToPeerDlg::selectedIndex() const {
    const QTreeWidgetItem* item = list_->currentItem();
    // A current item that is not selected counts as no selection, giving -1, and the callers then
    // do nothing.
    return item && item->isSelected() ? item->data(0, Qt::UserRole).toInt() : -1;
}

bool CPeerToPeerDlg::confirm(const char* question) {
    return device_.host().MessageBox(question, "Please Confirm", app::Buttons::YesNo,
                                     app::Icon::None) == app::Answer::Yes;
}

void CPeerToPeerDlg::add() {
    CPeerEntryDlg entry(device_, app::UnusedPeerEntry(), this);
    if (entry.exec() != QDialog::Accepted) return;
    // A new entry is placed wherever PutPeerEntry puts it; the list is then rebuilt from map_.
    app::PutPeerEntry(map_, entry.result());
    fill();
}

void CPeerToPeerDlg::edit() {
    const int index = selectedIndex();
    if (index < 0) return;
    CPeerEntryDlg entry(device_, app::PeerEntryAt(map_, static_cast<size_t>(index)), this);
    if (entry.exec() != QDialog::Accepted) return;
    // The old slot is marked unused before PutPeerEntry places the edited entry, so the edited
    // entry replaces the old one instead of being added alongside it.
    app::SetPeerEntry(map_, static_cast<size_t>(index), app::UnusedPeerEntry());
    app::PutPeerEntry(map_, entry.result());
    fill();
}

void CPeerToPeerDlg::remove() {
    const int index = selectedIndex();
    if (index < 0 || !confirm("Delete entry?")) return;
    app::SetPeerEntry(map_, static_cast<size_t>(index), app::UnusedPeerEntry());
    fill();
}

void CPeerToPeerDlg::removeAll() {
    if (!confirm("Delete all entries?")) return;
    // Every byte of the local copy becomes 0xFF; the module is unchanged until OK.
    map_.fill(0xFF);
    fill();
}

void CPeerToPeerDlg::accept() {
    // The edited copy is handed to the device before the write, because the write sends what the
    // device holds.
    device_.ApplyNodeMap(map_);
    device_.WriteLCMNodeMap();
    QDialog::accept();
}
