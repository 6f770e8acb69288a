// An IP address field: four decimal octets. A blank octet counts as 0, typing a dot (or a third
// digit) moves on to the next octet, Backspace in an empty octet goes back, and pasting a whole
// address into any octet fills all four.
#pragma once

#include "app/records.h"

#include <QWidget>

#include <array>

class QLineEdit;

class CIpAddressEdit : public QWidget {
    Q_OBJECT
  public:
    explicit CIpAddressEdit(QWidget* parent = nullptr);

    app::Ip4 address() const;
    void setAddress(const app::Ip4& ip);
    void clear();
    QLineEdit* octet(int index) const { return octets_[static_cast<size_t>(index)]; }
    // Names the four octets for screen readers ("IP Address: octet 1", ...).
    void setFieldName(const QString& name);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void edited(int index, const QString& text);
    void fillFrom(int index, const QStringList& parts);
    void focusOctet(int index);

    std::array<QLineEdit*, 4> octets_{};
};
