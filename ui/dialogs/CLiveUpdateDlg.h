// "Live Update": fetches the newest image files into the image store on the worker's thread,
// showing its status line and log; the dialog closes only through OK, which waits for the run.
#pragma once

#include "app/host.h"
#include "liveupdate/worker.h"

#include <QDialog>

#include <memory>

class QLabel;
class QListWidget;
class QPushButton;

class CLiveUpdateDlg : public QDialog, public liveupdate::StatusSink {
    Q_OBJECT
  public:
    CLiveUpdateDlg(liveupdate::LiveUpdateSettings settings, app::Host& host,
                   QWidget* parent = nullptr);
    ~CLiveUpdateDlg() override;

    QPushButton* goButton() const { return go_; }
    QPushButton* stopButton() const { return stop_; }
    QPushButton* okButton() const { return ok_; }
    QListWidget* log() const { return log_; }
    QLabel* statusLine() const { return status_; }
    bool running() const { return running_; }
    bool anythingDownloaded() const { return worker_->anythingDownloaded(); }

    void go();
    void reject() override; // Escape and the window's close button: nothing

  private:
    void Status(const std::string& text, bool log) override;
    void Done() override;
    void showStatus(const QString& text, bool log);
    void finished();
    void updateWidgets();

    liveupdate::LiveUpdateSettings settings_;
    app::Host& host_;
    std::unique_ptr<liveupdate::LiveUpdateWorker> worker_;
    bool running_ = false;
    QPushButton* go_;
    QPushButton* stop_;
    QPushButton* ok_;
    QListWidget* log_;
    QLabel* status_;
};
