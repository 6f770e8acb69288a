// "COM Port Devices": which device each of COM1 to COM8 opens (a USB adapter such as
// /dev/ttyUSB0, a pseudo-terminal); empty leaves a port on its default /dev/ttyS(n-1).
#pragma once

#include "app/profile.h"

#include <QDialog>

#include <array>

class QComboBox;

class CComPortDlg : public QDialog {
    Q_OBJECT

  public:
    CComPortDlg(app::Profile& profile, QWidget* parent);
    // Writes the chosen devices to the profile.
    void save();

  private:
    app::Profile& profile_;
    std::array<QComboBox*, 8> devices_{};
};
