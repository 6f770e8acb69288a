// Runs a dialog's field checks when OK is pressed: the first check that fails shows its message
// through the host, takes the focus to its field, and every later check of the same press
// fails quietly, so one press gives one message.
#pragma once

#include "app/field_checks.h"
#include "app/host.h"

#include <QString>

#include <optional>

class QLineEdit;
class QWidget;

class CFieldChecks {
  public:
    explicit CFieldChecks(app::Host& host) : host_(host) {}

    std::optional<uint32_t> unsignedInt(QLineEdit* field);
    std::optional<int16_t> int16(QLineEdit* field);
    std::optional<int32_t> int32(QLineEdit* field);
    std::optional<uint32_t> unsignedRange(QLineEdit* field, uint32_t minimum, uint32_t maximum);
    std::optional<uint8_t> byte(QLineEdit* field);
    // text as the module will hold it (its code page), refused when it has a character the
    // code page cannot hold.
    std::optional<std::string> moduleText(QWidget* field, const QString& text);
    // text is the field's text as it will be stored.
    bool maxChars(QWidget* field, const std::string& text, size_t maximum);
    // A check of the dialog's own: shows message with the given caption and icon.
    void refuse(QWidget* field, std::string_view message, std::string_view caption, app::Icon icon);

    bool failed() const { return failed_; }

  private:
    template <class T> std::optional<T> take(QWidget* field, const app::Checked<T>& checked);

    app::Host& host_;
    bool failed_ = false;
};
