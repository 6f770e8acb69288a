// The core's Host on a terminal: boxes become lines on standard error with their exact texts,
// questions are answered by --yes/--no or a prompt when standard input is a terminal, and the
// progress of a scan is drawn on standard error when that is a terminal.
#pragma once

#include "status_line.h"

#include "app/host.h"

#include <optional>
#include <string>
#include <utility>

namespace cli {

class TerminalHost : public app::Host {
  public:
    // answer: the answer to every question (--yes, --no), or nothing to ask on a terminal.
    explicit TerminalHost(std::optional<bool> answer);
    ~TerminalHost() override;

    app::Answer MessageBox(std::string_view text, std::string_view caption, app::Buttons buttons,
                           app::Icon icon) override;
    void Beep(app::Sound sound) override;
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void Sleep(uint32_t milliseconds) override;
    // The file SetOpenFile named, else nothing (cancelled).
    std::optional<std::string> ChooseOpenFile(const app::FileChooser& chooser) override;
    std::optional<std::string> ChooseSaveFile(const app::FileChooser&) override { return {}; }
    void Progress(std::string_view what, size_t done, size_t total,
                  app::ProgressUnit unit) override;
    app::Answer MessageBoxWithDetails(std::string_view text, std::string_view caption,
                                      app::Buttons buttons, app::Icon icon,
                                      std::string_view details) override;
    void Diagnostic(std::string_view line) override;

    // What the next open-file choosers answer: the path given, or the proposed file when the
    // path is empty. A path that does not exist is refused with a message, as a file dialog
    // that takes only existing files would.
    void SetOpenFile(std::string path) { openFile_ = std::move(path), openFileSet_ = true; }
    // Progress is drawn on the status line when standard error is a terminal (a bar, percent,
    // and the counts: KiB with their rate for bytes). Otherwise Off shows nothing, Shown one
    // line per phase, and Lines writes "@progress" lines for a parent process.
    enum class TransferProgress { Off, Shown, Lines };
    void SetTransferProgress(TransferProgress mode) { transfer_ = mode; }
    // Shows diagnostic lines (the download's trace) on standard error.
    void SetShowDiagnostics(bool on) { showDiagnostics_ = on; }
    // Ends a progress line, if one is showing.
    void FinishProgress() { statusLine_.Clear(); }
    // Where progress is drawn; other long work (the live update) draws its own status there.
    StatusLine& statusLine() { return statusLine_; }

  private:
    app::Answer ask(std::string_view text, app::Buttons buttons);
    std::optional<bool> answer_;
    std::string openFile_;
    bool openFileSet_ = false;
    TransferProgress transfer_ = TransferProgress::Off;
    bool showDiagnostics_ = false;
    StatusLine statusLine_;
    app::ProgressMeter meter_;
    int lastPercent_ = -1;
    size_t lastDone_ = 0;
    bool stdinIsTerminal_ = false;
};

} // namespace cli
