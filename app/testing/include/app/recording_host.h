// A Host for tests: records every call with its exact text, answers from a script and makes
// sleeps instant (their lengths are recorded and summed).
#pragma once

#include "app/host.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace app {

class RecordingHost : public Host {
  public:
    struct Box {
        std::string text;
        std::string caption;
        Buttons buttons;
        Icon icon;
        std::string details; // empty for a box without details
    };
    struct ProgressStep {
        std::string what;
        size_t done;
        size_t total;
        ProgressUnit unit;
    };

    // Answers for the next message boxes, in order. Without a scripted answer a box with an
    // Ok button answers Ok, a question answers No (Cancel when No is not offered).
    std::deque<Answer> answers;
    // Answers of the next file choosers (nothing = cancelled); an empty script cancels.
    std::deque<std::optional<std::string>> files;
    // Stop is requested once this many progress steps were seen (never when negative).
    long stopAfterProgressSteps = -1;
    // Called with each progress step once it is recorded: a test acts in the middle of long
    // work, as a person could while a window keeps painting.
    std::function<void(const ProgressStep&)> onProgress;

    std::vector<Box> boxes;
    std::vector<Sound> beeps;
    std::vector<uint32_t> sleeps;
    std::vector<FileChooser> choosers;
    std::vector<ProgressStep> progress;
    std::vector<std::string> diagnostics;
    int waitDepth = 0;   // wait-cursor scopes now open
    int waitCursors = 0; // scopes opened so far

    Answer MessageBox(std::string_view text, std::string_view caption, Buttons buttons,
                      Icon icon) override;
    Answer MessageBoxWithDetails(std::string_view text, std::string_view caption, Buttons buttons,
                                 Icon icon, std::string_view details) override;
    void Beep(Sound sound) override { beeps.push_back(sound); }
    void BeginWaitCursor() override { ++waitDepth, ++waitCursors; }
    void EndWaitCursor() override { --waitDepth; }
    void Sleep(uint32_t milliseconds) override { sleeps.push_back(milliseconds); }
    std::optional<std::string> ChooseOpenFile(const FileChooser& chooser) override;
    std::optional<std::string> ChooseSaveFile(const FileChooser& chooser) override;
    void Progress(std::string_view what, size_t done, size_t total, ProgressUnit unit) override {
        progress.push_back({std::string(what), done, total, unit});
        if (onProgress) onProgress(ProgressStep(progress.back()));
    }
    void Diagnostic(std::string_view line) override { diagnostics.emplace_back(line); }
    bool StopRequested() override {
        return stopAfterProgressSteps >= 0 &&
               progress.size() >= static_cast<size_t>(stopAfterProgressSteps);
    }

    // The texts of the boxes shown so far, in order.
    std::vector<std::string> texts() const;
    void clear();

  private:
    std::optional<std::string> nextFile(const FileChooser& chooser);
};

} // namespace app
