// "Add Device Address" / "Edit Device Address": one node map entry, either an LCM peer
// (Ethernet and IP address) or a Modbus/TCP server (IP address, port, unit ID).
#pragma once

#include "CShownFields.h"

#include "app/net_device.h"
#include "app/peer_map.h"

#include <QDialog>

#include <vector>

class CIpAddressEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CPeerEntryDlg : public QDialog {
    Q_OBJECT
  public:
    CPeerEntryDlg(app::CNetDevice& device, const app::PeerEntry& entry, QWidget* parent = nullptr);

    const app::PeerEntry& result() const { return entry_; }
    QLineEdit* deviceNumberField() const { return number_; }
    QRadioButton* lcmButton() const { return lcm_; }
    QRadioButton* modbusButton() const { return modbus_; }
    QPushButton* findButton() const { return find_; }
    CIpAddressEdit* lcmIpField() const { return lcmIp_; }
    QLineEdit* ethernetField() const { return ethernet_; }
    CIpAddressEdit* modbusIpField() const { return modbusIp_; }
    QLineEdit* portField() const { return port_; }
    QLineEdit* unitIdField() const { return unitId_; }

    void findLcm();
    // Takes a module's number and addresses, as "Find Qx-LCM..." does.
    void takeModule(const app::CNetDevice& module);
    void accept() override;

  private:
    void layOut();
    void fill(const app::PeerEntryFields& f);
    std::vector<QWidget*> fields() const;
    void updateWidgets();
    bool anyEdited() const;

    app::CNetDevice& device_;
    app::PeerEntry entry_;
    QLineEdit* number_;
    QRadioButton* lcm_;
    QRadioButton* modbus_;
    QPushButton* find_;
    CIpAddressEdit* lcmIp_;
    QLineEdit* ethernet_;
    CIpAddressEdit* modbusIp_;
    QLineEdit* port_;
    QLineEdit* unitId_;
    bool isNew_ = true;
    CShownFields shown_;
};
