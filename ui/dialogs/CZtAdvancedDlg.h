// "ZT Ethernet Advanced Settings": the subnet mask of a panel adapter.
#pragma once

#include "app/net_device.h"

#include <QDialog>

class CIpAddressEdit;

class CZtAdvancedDlg : public QDialog {
    Q_OBJECT
  public:
    CZtAdvancedDlg(app::CNetDevice& device, QWidget* parent = nullptr);
    CIpAddressEdit* maskField() const { return mask_; }
    void accept() override;

  private:
    app::CNetDevice& device_;
    CIpAddressEdit* mask_;
};
