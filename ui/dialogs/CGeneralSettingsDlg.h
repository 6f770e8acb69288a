// "General Settings": the module's ID, name, description and IP configuration. First-generation
// modules have one configured address; second-generation ones choose between automatic
// addressing (showing the addresses in use) and configured address, mask and gateway.
#pragma once

#include "CShownFields.h"

#include "app/net_device.h"

#include <QDialog>

#include <optional>

class CIpAddressEdit;
class CSpinEdit;
class QFormLayout;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QVBoxLayout;

class CGeneralSettingsDlg : public QDialog {
    Q_OBJECT
  public:
    CGeneralSettingsDlg(app::CNetDevice& device, QWidget* parent = nullptr);

    CSpinEdit* moduleIdField() const { return moduleId_; }
    QLineEdit* nameField() const { return name_; }
    QPlainTextEdit* descriptionField() const { return description_; }
    QRadioButton* automaticButton() const { return automatic_; }
    QRadioButton* configuredButton() const { return configured_; }
    CIpAddressEdit* ipField() const { return ip_; }
    CIpAddressEdit* subnetField() const { return subnet_; }
    CIpAddressEdit* gatewayField() const { return gateway_; }

    void accept() override;

  private:
    QFormLayout* identityForm();
    QFormLayout* addressChoice(QVBoxLayout* layout);
    void fill();
    void fillAddresses();
    void updateWidgets();
    bool checkFields(uint32_t& moduleId);
    void radioClicked();
    std::optional<app::GeneralEdit> edit();

    app::CNetDevice& device_;
    const app::GeneralSettings shownModule_; // as read when the dialog opened
    bool secondGeneration_;
    CSpinEdit* moduleId_;
    QLineEdit* name_;
    QPlainTextEdit* description_;
    QRadioButton* automatic_ = nullptr;
    QRadioButton* configured_ = nullptr;
    CIpAddressEdit* ip_;
    CIpAddressEdit* subnet_ = nullptr;
    CIpAddressEdit* gateway_ = nullptr;
    CShownFields shown_;
};
