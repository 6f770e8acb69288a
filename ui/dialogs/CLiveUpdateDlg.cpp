#include "CLiveUpdateDlg.h"

#include "DialogSupport.h"

#include "app/live_update_settings.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Ends with the double quote the text has always had.
constexpr const char* kIntroduction =
    "This utility will check for the latest firmware for most Qx and R1Q products and download "
    "them to the images directory.\n\nPrior to continuing please make sure your internet "
    "connection is active.\n\n When you are ready, press Go!\"";
constexpr int kLogLines = 8;
constexpr int kLogColumns = 70;

} // namespace

CLiveUpdateDlg::CLiveUpdateDlg(liveupdate::LiveUpdateSettings settings, app::Host& host,
                               QWidget* parent)
    : QDialog(parent), settings_(std::move(settings)), host_(host),
      worker_(std::make_unique<liveupdate::LiveUpdateWorker>(settings_, *this)),
      go_(new QPushButton(QStringLiteral("Go!"))), stop_(new QPushButton(QStringLiteral("Stop"))),
      ok_(new QPushButton(QStringLiteral("OK"))), log_(new QListWidget), status_(new QLabel) {
    setWindowTitle(QStringLiteral("Live Update"));
    auto* intro = new QLabel(QString::fromUtf8(kIntroduction));
    intro->setWordWrap(true);
    status_->setAccessibleName(QStringLiteral("Status"));
    status_->setTextFormat(Qt::PlainText);
    log_->setAccessibleName(QStringLiteral("Log"));
    const QFontMetrics m = log_->fontMetrics();
    log_->setMinimumSize(m.averageCharWidth() * kLogColumns, m.lineSpacing() * kLogLines);

    auto* box = new QDialogButtonBox;
    box->addButton(go_, QDialogButtonBox::ActionRole);
    box->addButton(stop_, QDialogButtonBox::ActionRole);
    box->addButton(ok_, QDialogButtonBox::AcceptRole);
    go_->setAutoDefault(false);
    stop_->setAutoDefault(false);
    ok_->setDefault(true);
    connect(go_, &QPushButton::clicked, this, &CLiveUpdateDlg::go);
    connect(stop_, &QPushButton::clicked, this, [this] { worker_->RequestStop(); });
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(status_);
    layout->addWidget(log_, 1);
    layout->addWidget(box);
    updateWidgets();
}

CLiveUpdateDlg::~CLiveUpdateDlg() {
    // The worker's status calls wait for this thread: keep serving them until it has ended.
    if (running_) worker_->RequestStop();
    while (running_)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    worker_.reset();
}

void CLiveUpdateDlg::updateWidgets() {
    go_->setEnabled(!running_);
    ok_->setEnabled(!running_);
    stop_->setEnabled(running_);
}

void CLiveUpdateDlg::go() {
    if (running_ || !app::PrepareImagesFolder(host_, settings_.imagesRoot)) return;
    if (!worker_->Start()) return;
    running_ = true;
    updateWidgets();
}

// Escape and the window's close button do nothing, running or not: the dialog closes only
// through OK, which is disabled while the worker runs, so a run is never left behind.
void CLiveUpdateDlg::reject() {}

void CLiveUpdateDlg::showStatus(const QString& text, bool log) {
    status_->setText(text);
    if (log) {
        log_->addItem(text);
        log_->scrollToBottom();
    }
}

void CLiveUpdateDlg::finished() {
    worker_->Wait(); // the thread has posted its last word; join it
    running_ = false;
    updateWidgets();
}

// Worker thread: hand the line over and wait until it is shown.
void CLiveUpdateDlg::Status(const std::string& text, bool log) {
    const QString line = dialogs::qs(text);
    QMetaObject::invokeMethod(
        this, [this, line, log] { showStatus(line, log); }, Qt::BlockingQueuedConnection);
}

void CLiveUpdateDlg::Done() {
    QMetaObject::invokeMethod(
        this, [this] { finished(); }, Qt::QueuedConnection);
}
