#include "CSearchAddressesDlg.h"

#include "CFieldChecks.h"
#include "DialogSupport.h"

#include "app/link_choices.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

using dialogs::qs;

namespace {

constexpr const char* kCaption = "Search Addresses";
// The field opens wide enough for a few ranges side by side and a handful of lines high, in
// average characters and lines of its font.
constexpr int kFieldWidthChars = 48;
constexpr int kFieldHeightLines = 6;

std::string joined(const std::vector<std::string>& ranges, std::string_view separator) {
    std::string text;
    for (const std::string& range : ranges)
        text += (text.empty() ? "" : std::string(separator)) + range;
    return text;
}

} // namespace

CSearchAddressesDlg::CSearchAddressesDlg(app::Profile& profile, app::Host& host, QWidget* parent)
    : QDialog(parent), profile_(profile), host_(host), ranges_(new QPlainTextEdit(this)) {
    setWindowTitle(QString::fromUtf8(kCaption));
    auto* note = new QLabel(
        QStringLiteral("Modules behind routers or in other subnets do not hear the broadcast. "
                       "They are found by asking each address of these ranges.\n"
                       "Write a range as a.b.c.d, a.b.c.d-a.b.c.e or a.b.c.d/nn (a /16 at most), "
                       "one per line or separated by commas. Leave it empty to search no "
                       "addresses."),
        this);
    note->setWordWrap(true);
    note->setTextFormat(Qt::PlainText);
    ranges_->setTabChangesFocus(true);
    ranges_->setLineWrapMode(QPlainTextEdit::NoWrap);
    ranges_->setMinimumWidth(fontMetrics().averageCharWidth() * kFieldWidthChars);
    dialogs::SetHeightInLines(ranges_, kFieldHeightLines);
    const std::string stored =
        profile_.GetString(app::kSettingsSection, app::kSearchValue).value_or("");
    ranges_->setPlainText(qs(joined(app::SearchRangeWords(stored), "\n")));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addWidget(dialogs::FieldLabel(QStringLiteral("&Address ranges:"), ranges_));
    layout->addWidget(ranges_);
    layout->addWidget(dialogs::ConfirmButtons(this, QStringLiteral("OK")));
}

void CSearchAddressesDlg::accept() {
    const std::string text = dialogs::ss(ranges_->toPlainText());
    if (const auto problem = app::SearchRangesProblem(text)) {
        CFieldChecks(host_).refuse(ranges_, *problem + ".", kCaption, app::Icon::Exclamation);
        return;
    }
    const std::string ranges = joined(app::SearchRangeWords(text), ", ");
    const std::string stored =
        profile_.GetString(app::kSettingsSection, app::kSearchValue).value_or("");
    // The ranges as they were: nothing to store and no reason to search again.
    if (ranges == joined(app::SearchRangeWords(stored), ", ")) {
        QDialog::reject();
        return;
    }
    profile_.WriteString(app::kSettingsSection, app::kSearchValue, ranges);
    QDialog::accept();
}

// The window opens at its preferred size, or narrower on a small screen, and then the wrapped
// note needs more lines than the preferred height holds: the height follows the width it got.
void CSearchAddressesDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    resize(width(), std::max(height(), layout()->totalHeightForWidth(width())));
}
