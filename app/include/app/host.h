// The person at the other end: everything the core shows, asks or waits for goes through a Host.
// The window implements it with real dialogs, the terminal with standard error and prompts, the
// tests with RecordingHost (recording_host.h), which records each call with its exact text.
#pragma once

#include "app/progress.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
enum class Icon { None, Exclamation, Information, Question, Stop };
enum class Answer { Ok, Cancel, Yes, No };
enum class Sound { Exclamation, Information, Warning };

// A file chooser's set-up. filter is in the "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||" form.
struct FileChooser {
    std::string defaultExtension; // without the dot
    std::string initialName;
    std::string filter;
    bool overwritePrompt = false; // save: ask before replacing an existing file
};

class Host {
  public:
    virtual ~Host() = default;

    // A message box owned by the main window; returns the button chosen.
    virtual Answer MessageBox(std::string_view text, std::string_view caption, Buttons buttons,
                              Icon icon) = 0;
    // The same box with details in plain words under its text (a window offers them behind a
    // button, a terminal prints them below). The default shows the box without them.
    virtual Answer MessageBoxWithDetails(std::string_view text, std::string_view caption,
                                         Buttons buttons, Icon icon, std::string_view details) {
        (void)details;
        return MessageBox(text, caption, buttons, icon);
    }
    virtual void Beep(Sound sound) = 0;
    // Nested calls are allowed; the cursor is restored when the outermost scope ends.
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;
    // A path, or nothing when the person cancelled.
    virtual std::optional<std::string> ChooseOpenFile(const FileChooser& chooser) = 0;
    virtual std::optional<std::string> ChooseSaveFile(const FileChooser& chooser) = 0;

    // Progress of long work: what is being done, and how far (done of total, counted in unit;
    // total 0 when unknown). The default shows nothing.
    virtual void Progress(std::string_view what, size_t done, size_t total, ProgressUnit unit) {
        (void)what, (void)done, (void)total, (void)unit;
    }
    // A diagnostic line of long work (what a download did, step by step), for a log or a
    // details pane. The default drops it.
    virtual void Diagnostic(std::string_view line) { (void)line; }
    // Asked by long work at the points where it can stop safely.
    virtual bool StopRequested() { return false; }
};

// Shows the wait cursor for the life of the scope.
class WaitCursor {
  public:
    explicit WaitCursor(Host& host) : host_(host) { host_.BeginWaitCursor(); }
    ~WaitCursor() { host_.EndWaitCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

  private:
    Host& host_;
};

// The application title, the caption of boxes that name no caption of their own.
inline constexpr std::string_view kAppTitle = "Tessan 3";

} // namespace app
