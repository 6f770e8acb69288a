// "Select LCM": the communication modules of the last scan, to take one as a peer.
#pragma once

#include <QDialog>

namespace app {
class CNetDB;
class CNetDevice;
} // namespace app

class QTreeWidget;

class CSelectLcmDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CSelectLcmDlg(app::CNetDB& db, QWidget* parent = nullptr);
    QTreeWidget* list() const { return list_; }
    const app::CNetDevice* chosen() const { return chosen_; }
    void accept() override;

  private:
    app::CNetDB& db_;
    QTreeWidget* list_;
    const app::CNetDevice* chosen_ = nullptr;
};
