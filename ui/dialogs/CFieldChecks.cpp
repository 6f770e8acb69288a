/*
 * Each check passes the field's text to the matching app check and hands the result to take, which
 * reports a failure through refuse. refuse sets failed_, so after the first failure take returns
 * nothing and later refusals are ignored for the rest of that object's life.
 */
#include "CFieldChecks.h"

#include "DialogSupport.h"

#include "app/module_text.h"

#include <QLineEdit>

namespace {

std::string textOf(QLineEdit* field) {
    return dialogs::ss(field->text());
}

} // namespace

template <class T>
std::optional<T> CFieldChecks::take(QWidget* field, const app::Checked<T>& checked) {
    // Once a check has failed, the later ones return nothing without checking, so no second
    // message appears.
    if (failed_) return std::nullopt;
    if (!checked.ok()) refuse(field, checked.message, app::kAppTitle, app::Icon::Exclamation);
    return checked.value;
}

std::optional<uint32_t> CFieldChecks::unsignedInt(QLineEdit* field) {
    return take(field, app::CheckUnsigned(textOf(field)));
}

std::optional<int16_t> CFieldChecks::int16(QLineEdit* field) {
    return take(field, app::CheckInt16(textOf(field)));
}

std::optional<int32_t> CFieldChecks::int32(QLineEdit* field) {
    return take(field, app::CheckInt32(textOf(field)));
}

std::optional<uint32_t> CFieldChecks::unsignedRange(QLineEdit* field, uint32_t minimum,
                                                    uint32_t maximum) {
    return take(field, app::CheckUnsignedRange(textOf(field), minimum, maximum));
}

std::optional<uint8_t> CFieldChecks::byte(QLineEdit* field) {
    return take(field, app::CheckByte(textOf(field)));
}

std::optional<std::string> CFieldChecks::moduleText(QWidget* field, const QString& text) {
    return take(field, app::EncodeModuleText(dialogs::ss(text)));
}

bool CFieldChecks::maxChars(QWidget* field, const std::string& text, size_t maximum) {
    if (failed_) return false;
    const std::string message = app::CheckMaxChars(text, maximum);
    if (!message.empty()) refuse(field, message, app::kAppTitle, app::Icon::Exclamation);
    // True only when the text fits. False both after an earlier failure and when the text is too
    // long.
    return message.empty();
}

void CFieldChecks::refuse(QWidget* field, std::string_view message, std::string_view caption,
                          app::Icon icon) {
    if (failed_) return;
    failed_ = true;
    host_.MessageBox(message, caption, app::Buttons::Ok, icon);
    // A null field still counts as a failure and still shows the message; only the focus change is
    // skipped.
    if (!field) return;
    field->setFocus(Qt::OtherFocusReason);
    // Line edits also get all their text selected, so typing replaces the refused value.
    if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
}
