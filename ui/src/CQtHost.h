// The Host of the window: real message boxes owned by the main window, the system beep, the wait
// cursor, file choosers, and progress of long work. While work runs the window keeps painting
// (events are processed without user input, so nothing starts a second operation); a firmware
// download shows a modal progress dialog (CUpdateProgressDlg, which nothing can close) instead of
// the status bar, and the main window refuses input meanwhile.
#pragma once

#include "app/host.h"

#include <QEventLoop>
#include <QPointer>
#include <QStatusBar>
#include <QString>

class CUpdateProgressDlg;
class QWidget;

class CQtHost : public app::Host {
  public:
    explicit CQtHost(QWidget* owner);
    ~CQtHost() override;

    void setStatusBar(QStatusBar* statusBar) { statusBar_ = statusBar; }

    app::Answer MessageBox(std::string_view text, std::string_view caption, app::Buttons buttons,
                           app::Icon icon) override;
    app::Answer MessageBoxWithDetails(std::string_view text, std::string_view caption,
                                      app::Buttons buttons, app::Icon icon,
                                      std::string_view details) override;
    void Beep(app::Sound sound) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void Sleep(uint32_t milliseconds) override;
    std::optional<std::string> ChooseOpenFile(const app::FileChooser& chooser) override;
    std::optional<std::string> ChooseSaveFile(const app::FileChooser& chooser) override;
    void Progress(std::string_view what, size_t done, size_t total,
                  app::ProgressUnit unit) override;

    // A modal progress dialog for the work between the two calls (a firmware download); it is
    // shown at the first progress step.
    void BeginProgressDialog(const QString& title);
    void EndProgressDialog();

    // "Filter A (*.a)|*.a|All Files (*.*)|*.*||" as Qt file-dialog filters.
    static QStringList QtFilters(const std::string& filter);

  private:
    QEventLoop::ProcessEventsFlags inputPolicy() const;
    void keepPainting();
    void showProgressDialog();
    QString progressText(std::string_view what, size_t done, size_t total, app::ProgressUnit unit);
    // The progress bar's resolution.
    static constexpr int kProgressSteps = 1000;

    QWidget* owner_;
    QPointer<QStatusBar> statusBar_;
    CUpdateProgressDlg* progressDialog_ = nullptr;
    bool progressWanted_ = false;
    QString progressTitle_;
    app::ProgressMeter progressMeter_;
};
