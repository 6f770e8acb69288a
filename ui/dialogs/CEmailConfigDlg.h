// "EMail Config" of a second-generation communication module: the SMTP server, sender, copies,
// port and time-out the module's e-mail instructions use.
#pragma once

#include "CShownFields.h"

#include "app/net_device.h"

#include <QDialog>

#include <optional>
#include <string>

class CIpAddressEdit;
class QLineEdit;
class QPlainTextEdit;

class CEmailConfigDlg : public QDialog {
    Q_OBJECT
  public:
    // Reads the module's e-mail record from device during construction and keeps a reference to
    // device for accept.
    CEmailConfigDlg(app::CNetDevice& device, QWidget* parent = nullptr);

    // The widgets are created in the constructor's initializer list and reparented by its layout,
    // so these pointers are valid for the dialog's lifetime.
    CIpAddressEdit* serverField() const { return server_; }
    QLineEdit* senderNameField() const { return senderName_; }
    QLineEdit* senderAddressField() const { return senderAddress_; }
    QPlainTextEdit* ccField() const { return cc_; }
    QLineEdit* portField() const { return port_; }
    QLineEdit* timeoutField() const { return timeout_; }

    // Closes the dialog only when every edited field passes and the device accepts the edit;
    // otherwise the dialog stays open.
    void accept() override;

  private:
    std::optional<std::string> editedText(class CFieldChecks& checks, QWidget* field,
                                          const QString& text) const;

    app::CNetDevice& device_;
    CIpAddressEdit* server_;
    QLineEdit* senderName_;
    QLineEdit* senderAddress_;
    QPlainTextEdit* cc_;
    QLineEdit* port_;
    QLineEdit* timeout_;
    // The field texts as loaded, against which editedText and accept decide whether a field was
    // edited.
    CShownFields shown_;
};
