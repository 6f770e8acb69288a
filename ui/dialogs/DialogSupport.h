// Small helpers every module dialog uses: text conversion, the OK/Cancel row and labelled rows.
#pragma once

#include <QString>

#include <initializer_list>
#include <vector>

#include <string>
#include <string_view>

class QDialog;
class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QPlainTextEdit;
class QWidget;

namespace dialogs {

// The application's own texts (UTF-8).
inline QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
inline std::string ss(const QString& s) {
    return s.toStdString();
}

// A module's text (bytes in its code page) for display; what the person types goes back
// through CFieldChecks::moduleText, which refuses what the code page cannot hold.
QString FromModuleText(std::string_view bytes);

// The module keeps line breaks as CR LF; a multi-line edit shows them as LF.
QString WithLfBreaks(const QString& text);
QString WithCrLfBreaks(const QString& text);
// Keeps a multi-line edit to at most maximum characters of the module's field as it is typed
// or pasted into, a line break counting two (CR LF); what does not fit is dropped at the caret.
void LimitModuleLength(QPlainTextEdit* edit, int maximum);

// The dialog's confirm and cancel buttons ("OK" or "Ok", and "Cancel"), wired to the dialog's
// accept and reject; the confirm button is the default.
QDialogButtonBox* ConfirmButtons(QDialog* dialog, const QString& okText);
// Yes and No for a dialog that asks whether to write, wired to accept and reject; No is the
// default, so nothing is written by a stray Enter.
QDialogButtonBox* YesNoButtons(QDialog* dialog);

// A label for a field: its buddy and the field's accessible name (also given to the part of
// the field that takes the keys).
QLabel* FieldLabel(const QString& text, QWidget* field);

// One label column across several forms, so that their fields line up: every label takes the
// width of the widest.
void AlignLabelColumns(std::initializer_list<QFormLayout*> forms);
void AlignLabels(const std::vector<QWidget*>& labels);

// A multi-line edit exactly lines of text high, at the font it shows.
void SetHeightInLines(QPlainTextEdit* edit, int lines);

} // namespace dialogs
