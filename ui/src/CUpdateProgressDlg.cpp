/*
 * Builds a fixed-size, application-modal dialog holding a status label, a progress bar and a fixed
 * note. Escape and the window's close are both ignored, so only its owner ends it.
 */
#include "CUpdateProgressDlg.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

// Room for the longest phase with its byte counts and rate (two lines), at any font size, so
// the dialog does not change size as the text changes.
constexpr int kWidthChars = 60;
constexpr int kTextLines = 2;

} // namespace

CUpdateProgressDlg::CUpdateProgressDlg(const QString& title, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      text_(new QLabel(title)), bar_(new QProgressBar) {
    setObjectName(QStringLiteral("updateProgress"));
    setWindowTitle(title);
    setWindowModality(Qt::ApplicationModal);
    text_->setTextFormat(Qt::PlainText);
    // With an average character width of 7 pixels and a line spacing of 16, the label reserves 420
    // by 32 pixels.
    text_->setMinimumSize(text_->fontMetrics().averageCharWidth() * kWidthChars,
                          text_->fontMetrics().lineSpacing() * kTextLines);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* note = new QLabel(QStringLiteral(
        "The module is being written. This cannot be stopped: leave the module switched on and "
        "connected until the update has ended."));
    note->setWordWrap(true);
    bar_->setAccessibleName(QStringLiteral("Update progress"));
    // A range of 0 to 0 shows a busy bar until the first setProgress gives a total.
    bar_->setRange(0, 0);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(bar_);
    layout->addWidget(note);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void CUpdateProgressDlg::setProgress(const QString& text, int done, int total) {
    text_->setText(text);
    bar_->setRange(0, total);
    bar_->setValue(done);
}

QString CUpdateProgressDlg::text() const {
    return text_->text();
}

void CUpdateProgressDlg::reject() {}

void CUpdateProgressDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
}
