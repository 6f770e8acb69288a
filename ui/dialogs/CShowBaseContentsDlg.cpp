/*
 * Reads a base controller's base contents once, turns them into the I/O map text kept in text_,
 * and shows that text read-only. Save writes text_ byte for byte to a chosen file. Print sends
 * text_ through a print dialog when the build has printing. Font changes only the view's font and
 * tab stops.
 */
#include "CShowBaseContentsDlg.h"

#include "DialogSupport.h"

#include "app/base_def.h"
#include "app/net_db.h"
#include "app/report_error.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QFontDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#ifdef TESSAN_HAVE_PRINTING
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>
#endif

#include <cerrno>
#include <cstring>
#include <fstream>

using dialogs::qs;

namespace {

constexpr int kViewColumns = 80;
constexpr int kViewLines = 25;
constexpr qreal kMarginInches = 1.0; // every side of a printed page
constexpr int kTabStopColumns = 8;
constexpr int kFontPoints = 10;

} // namespace

CShowBaseContentsDlg::CShowBaseContentsDlg(app::CNetDevice& device, QWidget* parent)
    : QDialog(parent), device_(device), view_(new QPlainTextEdit),
      print_(new QPushButton(QStringLiteral("Print..."))) {
    setWindowTitle(QStringLiteral("Show Base Contents"));
    std::array<app::BaseContentsEntry, app::kMaxBaseContents> entries{};
    // The array holds at most kMaxBaseContents entries; a count of 0 or less leaves text_ empty,
    // so the view is blank and Save writes an empty file.
    const int count = device_.ReadBaseContents(entries);
    if (count > 0)
        text_ = app::IoMapText(std::span(entries.data(), static_cast<size_t>(count)),
                               device_.platform(), device_.secondGeneration());

    view_->setReadOnly(true);
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    view_->setAccessibleName(QStringLiteral("Base contents"));
    view_->setFont(QFont(QStringLiteral("Arial"), kFontPoints));
    // Only the view gets LF breaks; text_ keeps whatever breaks IoMapText produced, and those are
    // what Save writes.
    view_->setPlainText(dialogs::WithLfBreaks(dialogs::qs(text_)));
    const QFontMetrics m = view_->fontMetrics();
    // A tab stop is eight widths of a space in the view's font, which is why chooseFont() has to
    // set it again.
    view_->setTabStopDistance(m.horizontalAdvance(QLatin1Char(' ')) * kTabStopColumns);
    view_->setMinimumSize(m.averageCharWidth() * kViewColumns, m.lineSpacing() * kViewLines);

    auto* save = new QPushButton(QStringLiteral("Save..."));
    auto* font = new QPushButton(QStringLiteral("Font..."));
    auto* box = new QDialogButtonBox;
    box->addButton(save, QDialogButtonBox::ActionRole);
    box->addButton(print_, QDialogButtonBox::ActionRole);
    box->addButton(font, QDialogButtonBox::ActionRole);
    QPushButton* close = box->addButton(QStringLiteral("Close"), QDialogButtonBox::AcceptRole);
    close->setDefault(true);
    connect(save, &QPushButton::clicked, this, &CShowBaseContentsDlg::save);
    connect(print_, &QPushButton::clicked, this, &CShowBaseContentsDlg::print);
    connect(font, &QPushButton::clicked, this, &CShowBaseContentsDlg::chooseFont);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
#ifndef TESSAN_HAVE_PRINTING
    // Without printing support the button is still shown but disabled, and print() and printTo()
    // do nothing.
    print_->setEnabled(false);
    print_->setToolTip(QStringLiteral("Printing is not available in this build."));
#endif

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view_, 1);
    layout->addWidget(box);
}

void CShowBaseContentsDlg::save() {
    app::FileChooser chooser;
    chooser.defaultExtension = "txt";
    chooser.initialName = std::string(app::kIoMapFileName);
    chooser.filter = "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||";
    chooser.overwritePrompt = true;
    if (const auto path = device_.host().ChooseSaveFile(chooser)) saveTo(*path);
}

bool CShowBaseContentsDlg::saveTo(const std::string& path) {
    // Binary mode writes text_ without newline translation, and trunc drops any older content. If
    // the file cannot be opened, the write is skipped and the flush fails too, so both cases end
    // in the message with errno's text.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(text_.data(), static_cast<std::streamsize>(text_.size()));
    if (out.flush()) return true;
    device_.host().MessageBox("Could not write " + path + ": " + std::strerror(errno),
                              app::kErrorCaption, app::Buttons::Ok, app::Icon::Exclamation);
    return false;
}

void CShowBaseContentsDlg::print() {
#ifdef TESSAN_HAVE_PRINTING
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted) printTo(printer);
    setEnabled(true);
#endif
}

void CShowBaseContentsDlg::printTo(QPrinter& printer) {
#ifdef TESSAN_HAVE_PRINTING
    // One inch on each side, replacing the printer's own margins.
    printer.setPageMargins(QMarginsF(kMarginInches, kMarginInches, kMarginInches, kMarginInches),
                           QPageLayout::Inch);
    QTextDocument document;
    document.setDefaultFont(view_->font());
    // The map as it was built, as Save writes it: not whatever the view may hold.
    document.setPlainText(dialogs::WithLfBreaks(dialogs::qs(text_)));
    document.print(&printer);
#else
    (void)printer;
#endif
}

void CShowBaseContentsDlg::chooseFont() {
    bool ok = false;
    // The dialog starts from the view's current font; Cancel leaves that font as it is.
    const QFont font = QFontDialog::getFont(&ok, view_->font(), this, QStringLiteral("Font"));
    if (!ok) return;
    view_->setFont(font);
    // The tab stop depends on a space's width, so it must follow the new font.
    view_->setTabStopDistance(QFontMetrics(font).horizontalAdvance(QLatin1Char(' ')) *
                              kTabStopColumns);
}
