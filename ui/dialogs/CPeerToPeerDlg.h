// "Peer to Peer Configuration": the node map of a communication module, one row per RX/WX
// device number in use, edited on a working copy that OK writes back.
#pragma once

#include "app/net_device.h"

#include <QDialog>

class QTreeWidget;
class QPushButton;

class CPeerToPeerDlg : public QDialog {
    Q_OBJECT
  public:
    CPeerToPeerDlg(app::CNetDevice& device, QWidget* parent = nullptr);

    QTreeWidget* list() const { return list_; }
    const app::NodeMap& workingCopy() const { return map_; }
    void add();
    void edit();
    void remove();
    void removeAll();
    void accept() override;

  private:
    void fill();
    int selectedIndex() const;
    bool confirm(const char* question);

    app::CNetDevice& device_;
    app::NodeMap map_;
    QTreeWidget* list_;
};
