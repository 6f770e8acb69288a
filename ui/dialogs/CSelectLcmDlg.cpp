/*
 * Lists every device of the database whose family is LCM, one row each, and hands back the chosen
 * row's device through chosen() on OK or a double-click. Each row carries the address of its
 * device object in column 0's user data. accept() turns that address back into the pointer, so the
 * result points at the database's own device object rather than a copy.
 */
#include "CSelectLcmDlg.h"

#include "DialogSupport.h"

#include "app/host.h"
#include "app/net_db.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

using dialogs::qs;

CSelectLcmDlg::CSelectLcmDlg(app::CNetDB& db, QWidget* parent)
    : QDialog(parent), db_(db), list_(new QTreeWidget) {
    setWindowTitle(QStringLiteral("Select LCM"));
    list_->setHeaderLabels({QStringLiteral("RX/WX Device Number"), QStringLiteral("IP Address"),
                            QStringLiteral("Ethernet Address")});
    list_->setRootIsDecorated(false);
    list_->setAllColumnsShowFocus(true);
    list_->header()->setSectionResizeMode(QHeaderView::Stretch);
    list_->setMinimumWidth(list_->fontMetrics().averageCharWidth() * 72);
    for (const auto& d : db.devices()) {
        if (d->family() != app::family::kLCM) continue;
        auto* item =
            new QTreeWidgetItem(list_, {QString::number(d->generalSettings().moduleId),
                                        qs(d->ipColumnText()), qs(d->ethernetAddressText())});
        item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<const void*>(d.get())));
    }
    // A double-click goes through the same check as OK.
    connect(list_, &QTreeWidget::itemDoubleClicked, this, &CSelectLcmDlg::accept);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Local LCMs"));
    label->setBuddy(list_);
    list_->setAccessibleName(QStringLiteral("Local LCMs"));
    layout->addWidget(label);
    layout->addWidget(list_, 1);
    layout->addWidget(dialogs::ConfirmButtons(this, QStringLiteral("OK")));
}

void CSelectLcmDlg::accept() {
    const QTreeWidgetItem* item = list_->currentItem();
    // With no current item, or a current item that is not selected, the dialog beeps and stays
    // open, and chosen() stays null.
    if (!item || !item->isSelected()) {
        db_.host().Beep(app::Sound::Exclamation);
        return;
    }
    chosen_ = static_cast<const app::CNetDevice*>(item->data(0, Qt::UserRole).value<const void*>());
    QDialog::accept();
}
