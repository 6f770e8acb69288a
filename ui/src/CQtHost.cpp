#include "CQtHost.h"

#include "CUpdateProgressDlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>

namespace {

QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QMessageBox::Icon qtIcon(app::Icon icon) {
    switch (icon) {
    case app::Icon::Exclamation:
        return QMessageBox::Warning;
    case app::Icon::Information:
        return QMessageBox::Information;
    case app::Icon::Question:
        return QMessageBox::Question;
    case app::Icon::Stop:
        return QMessageBox::Critical;
    case app::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons qtButtons(app::Buttons buttons) {
    switch (buttons) {
    case app::Buttons::Ok:
        return QMessageBox::Ok;
    case app::Buttons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case app::Buttons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case app::Buttons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

app::Answer answerOf(int button, app::Buttons buttons) {
    switch (button) {
    case QMessageBox::Ok:
        return app::Answer::Ok;
    case QMessageBox::Yes:
        return app::Answer::Yes;
    case QMessageBox::No:
        return app::Answer::No;
    case QMessageBox::Cancel:
        return app::Answer::Cancel;
    default: // closed with Escape or the title bar: the box's way out
        return buttons == app::Buttons::Ok      ? app::Answer::Ok
               : buttons == app::Buttons::YesNo ? app::Answer::No
                                                : app::Answer::Cancel;
    }
}

} // namespace

CQtHost::CQtHost(QWidget* owner) : owner_(owner) {}

CQtHost::~CQtHost() {
    EndProgressDialog();
}

app::Answer CQtHost::MessageBox(std::string_view text, std::string_view caption,
                                app::Buttons buttons, app::Icon icon) {
    return MessageBoxWithDetails(text, caption, buttons, icon, {});
}

app::Answer CQtHost::MessageBoxWithDetails(std::string_view text, std::string_view caption,
                                           app::Buttons buttons, app::Icon icon,
                                           std::string_view details) {
    QWidget* parent = progressDialog_ ? static_cast<QWidget*>(progressDialog_) : owner_;
    QMessageBox box(qtIcon(icon), qs(caption.empty() ? app::kAppTitle : caption), qs(text),
                    qtButtons(buttons), parent);
    box.setTextFormat(Qt::PlainText);
    if (!details.empty()) box.setDetailedText(qs(details));
    // The wait cursor of the work that asks must not hide the arrow over the box.
    const bool waiting = QApplication::overrideCursor() != nullptr;
    if (waiting) QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int button = box.exec();
    if (waiting) QApplication::restoreOverrideCursor();
    return answerOf(button, buttons);
}

void CQtHost::Beep(app::Sound) {
    QApplication::beep();
}

void CQtHost::BeginWaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CQtHost::EndWaitCursor() {
    QApplication::restoreOverrideCursor();
}

void CQtHost::Sleep(uint32_t milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds(milliseconds), &loop, &QEventLoop::quit);
    loop.exec(inputPolicy());
}

QStringList CQtHost::QtFilters(const std::string& filter) {
    // Pairs of description and pattern; the description already names the pattern.
    const QStringList parts = qs(filter).split('|');
    QStringList filters;
    for (qsizetype k = 0; k + 1 < parts.size(); k += 2)
        if (!parts[k].isEmpty()) filters << parts[k];
    return filters;
}

namespace {

std::optional<std::string> runChooser(QWidget* owner, const app::FileChooser& c, bool save) {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(CQtHost::QtFilters(c.filter));
    dialog.setDefaultSuffix(qs(c.defaultExtension));
    if (!c.initialName.empty()) dialog.selectFile(qs(c.initialName));
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !c.overwritePrompt);
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

} // namespace

std::optional<std::string> CQtHost::ChooseOpenFile(const app::FileChooser& chooser) {
    return runChooser(owner_, chooser, false);
}

std::optional<std::string> CQtHost::ChooseSaveFile(const app::FileChooser& chooser) {
    return runChooser(owner_, chooser, true);
}

void CQtHost::Progress(std::string_view what, size_t done, size_t total, app::ProgressUnit unit) {
    if (progressWanted_ && !progressDialog_) showProgressDialog();
    if (progressDialog_) {
        // Byte counts can pass what an int holds; the bar needs only the proportion.
        const int scale = total > 0 ? static_cast<int>(kProgressSteps * done / total) : 0;
        progressDialog_->setProgress(progressText(what, done, total, unit), scale,
                                     total > 0 ? kProgressSteps : 0);
    } else if (statusBar_) {
        QString text = qs(what);
        const std::string count = app::ProgressCountText(unit, done, total, 0);
        if (!count.empty()) text += QStringLiteral(" (%1)").arg(qs(count));
        statusBar_->showMessage(text + QStringLiteral("..."));
    }
    keepPainting();
}

// The phase, and how far: byte counts on a line of their own with the phase's rate.
QString CQtHost::progressText(std::string_view what, size_t done, size_t total,
                              app::ProgressUnit unit) {
    progressMeter_.Step(what, done);
    const bool bytes = unit == app::ProgressUnit::Bytes;
    const std::string count =
        app::ProgressCountText(unit, done, total, bytes ? progressMeter_.Rate(done) : 0);
    if (count.empty()) return qs(what);
    return qs(what) + (bytes ? QStringLiteral("\n%1") : QStringLiteral(" (%1)")).arg(qs(count));
}

void CQtHost::BeginProgressDialog(const QString& title) {
    EndProgressDialog();
    progressWanted_ = true;
    progressTitle_ = title;
    progressMeter_ = {};
}

// Shown at the first progress step, so the questions asked before the work starts stand alone.
void CQtHost::showProgressDialog() {
    progressDialog_ = new CUpdateProgressDlg(progressTitle_, owner_);
    progressDialog_->show();
}

void CQtHost::EndProgressDialog() {
    progressWanted_ = false;
    delete progressDialog_;
    progressDialog_ = nullptr;
}

// Without the progress dialog input waits until the work is done. With it, input is taken
// and dropped: the dialog is modal and has nothing to press, and the window refuses input while
// a module is written, so no click is left to act once the update has ended.
QEventLoop::ProcessEventsFlags CQtHost::inputPolicy() const {
    return progressDialog_ ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents;
}

void CQtHost::keepPainting() {
    QApplication::processEvents(inputPolicy());
}
