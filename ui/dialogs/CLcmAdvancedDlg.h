// "LCM Advanced Settings": the RX/WX, K-sequence and Modbus time-outs and retries of a
// communication module's protocol settings record.
#pragma once

#include "CShownFields.h"

#include "app/net_device.h"

#include <QDialog>

#include <array>

class QLineEdit;

class CLcmAdvancedDlg : public QDialog {
    Q_OBJECT
  public:
    CLcmAdvancedDlg(app::CNetDevice& device, QWidget* parent = nullptr);
    // The fields in the order of app::kProtocolSettingsControls.
    QLineEdit* field(size_t index) const { return fields_[index]; }
    void accept() override;

  private:
    app::CNetDevice& device_;
    std::array<QLineEdit*, app::kProtocolSettingsControls.size()> fields_{};
    CShownFields shown_;
};
