// "Serial Port Settings" of a base controller: baud rate, framing and port mode; second-
// generation modules add their three port modes and the RTS delays.
#pragma once

#include "CShownFields.h"

#include "app/net_device.h"

#include <QDialog>

#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;

class CSerialPortDlg : public QDialog {
    Q_OBJECT
  public:
    CSerialPortDlg(app::CNetDevice& device, QWidget* parent = nullptr);

    QComboBox* baudField() const { return baud_; }
    QComboBox* dataBitsField() const { return dataBits_; }
    QComboBox* stopBitsField() const { return stopBits_; }
    QComboBox* parityField() const { return parity_; }
    QButtonGroup* modeGroup() const { return mode_; }
    QCheckBox* useRtsField() const { return useRts_; }
    QLineEdit* preDelayField() const { return preDelay_; }
    QLineEdit* postDelayField() const { return postDelay_; }

    void accept() override;

  private:
    QGroupBox* asyncGroup();
    QGroupBox* modeGroupBox();
    QGroupBox* rtsGroup();
    void fill();
    std::vector<QWidget*> controls() const;
    bool modeEdited() const;
    bool complete(class CFieldChecks& checks);

    app::CNetDevice& device_;
    bool secondGeneration_;
    QComboBox* baud_;
    QComboBox* dataBits_;
    QComboBox* stopBits_;
    QComboBox* parity_;
    QButtonGroup* mode_;
    QCheckBox* useRts_ = nullptr;
    QLineEdit* preDelay_ = nullptr;
    QLineEdit* postDelay_ = nullptr;
    CShownFields shown_; // empty when the read failed: then every control counts as edited
};
