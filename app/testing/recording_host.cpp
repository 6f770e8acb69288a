/*
 * Answers the host's message boxes and file choosers for tests. Each call is logged first, then
 * answered from the front of its script, with fixed defaults once the script is empty.
 */
#include "app/recording_host.h"

namespace app {

Answer RecordingHost::MessageBox(std::string_view text, std::string_view caption, Buttons buttons,
                                 Icon icon) {
    // Logged before answering, so the box is in boxes even when no answer is scripted.
    boxes.push_back({std::string(text), std::string(caption), buttons, icon, {}});
    if (!answers.empty()) {
        Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    // Defaults once the script is empty: note that OkCancel answers Cancel, not Ok.
    switch (buttons) {
    case Buttons::Ok:
        return Answer::Ok;
    case Buttons::OkCancel:
        return Answer::Cancel;
    case Buttons::YesNo:
    case Buttons::YesNoCancel:
        return Answer::No;
    }
    // Reached only for a Buttons value outside the listed cases.
    return Answer::Cancel;
}

Answer RecordingHost::MessageBoxWithDetails(std::string_view text, std::string_view caption,
                                            Buttons buttons, Icon icon, std::string_view details) {
    // Delegating shares the answer script; details then go onto the box just pushed.
    const Answer a = MessageBox(text, caption, buttons, icon);
    boxes.back().details = details;
    return a;
}

// Shared by both chooser kinds; a scripted nullopt answers as cancelled, like an empty script.
std::optional<std::string> RecordingHost::nextFile(const FileChooser& chooser) {
    choosers.push_back(chooser);
    if (files.empty()) return std::nullopt;
    auto f = files.front();
    files.pop_front();
    return f;
}

std::optional<std::string> RecordingHost::ChooseOpenFile(const FileChooser& chooser) {
    return nextFile(chooser);
}

std::optional<std::string> RecordingHost::ChooseSaveFile(const FileChooser& chooser) {
    return nextFile(chooser);
}

std::vector<std::string> RecordingHost::texts() const {
    std::vector<std::string> t;
    for (const auto& b : boxes)
        t.push_back(b.text);
    return t;
}

// Clears recorded calls only; scripts, onProgress, stopAfterProgressSteps and the wait-cursor
// counters keep their values.
void RecordingHost::clear() {
    boxes.clear(), beeps.clear(), sleeps.clear(), choosers.clear(), progress.clear();
    diagnostics.clear();
}

} // namespace app
