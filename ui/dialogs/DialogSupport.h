// Small helpers every module dialog uses: text conversion, the OK/Cancel row and labelled rows.
#pragma once

#include <QString>

#include <string>
#include <string_view>

class QDialog;
class QDialogButtonBox;
class QLabel;
class QWidget;

namespace dialogs {

inline QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
inline std::string ss(const QString& s) {
    return s.toStdString();
}

// The module keeps line breaks as CR LF; a multi-line edit shows them as LF.
QString FromModuleLines(std::string_view text);
std::string ToModuleLines(const QString& text);

// The dialog's confirm and cancel buttons ("OK" or "Ok", and "Cancel"), wired to the dialog's
// accept and reject; the confirm button is the default.
QDialogButtonBox* ConfirmButtons(QDialog* dialog, const QString& okText);

// A label for a field: its buddy and the field's accessible name (also given to the part of
// the field that takes the keys).
QLabel* FieldLabel(const QString& text, QWidget* field);

} // namespace dialogs
