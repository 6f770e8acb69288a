/*
 * Serves the app's host calls from a terminal: messages, questions, beeps, sleeps, progress,
 * diagnostics and file choice use standard error and standard input instead of dialogs. A question
 * is answered by --yes or --no when one was given, with no when standard input is not a terminal,
 * and otherwise by a y/N prompt. Progress is printed as prefixed count lines when transfer_ asks
 * for lines, as phase names when standard error is not a terminal, and otherwise as a bar on the
 * status line. Messages, diagnostics and file errors call FinishProgress before they write.
 */
#include "terminal_host.h"

#include "update_jobs.h"

#include <unistd.h>

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>

namespace cli {

namespace {

constexpr int kBarWidth = 30; // characters of the progress bar

} // namespace

// Whether standard input is a terminal is checked once, at construction.
TerminalHost::TerminalHost(std::optional<bool> answer)
    : answer_(answer), stdinIsTerminal_(isatty(STDIN_FILENO) == 1) {}

TerminalHost::~TerminalHost() {
    FinishProgress();
}

// caption and icon are ignored, and the text always ends with a newline. A message with only an OK
// button returns Ok without asking.
app::Answer TerminalHost::MessageBox(std::string_view text, std::string_view caption,
                                     app::Buttons buttons, app::Icon icon) {
    (void)caption, (void)icon;
    FinishProgress();
    std::string line(text);
    if (line.empty() || line.back() != '\n') line += '\n';
    std::fputs(line.c_str(), stderr);
    if (buttons == app::Buttons::Ok) return app::Answer::Ok;
    return ask(text, buttons);
}

// With OK and Cancel buttons, agreement is Ok and refusal is Cancel; otherwise they are Yes and
// No. End of input counts as no, and only "y", "Y" or "yes" agree, so "YES" gives no.
app::Answer TerminalHost::ask(std::string_view text, app::Buttons buttons) {
    (void)text;
    const app::Answer no =
        buttons == app::Buttons::OkCancel ? app::Answer::Cancel : app::Answer::No;
    const app::Answer yes = buttons == app::Buttons::OkCancel ? app::Answer::Ok : app::Answer::Yes;
    if (answer_) return *answer_ ? yes : no;
    if (!stdinIsTerminal_) {
        std::fputs("(answered no: standard input is not a terminal; pass --yes to agree)\n",
                   stderr);
        return no;
    }
    std::fputs("[y/N] ", stderr);
    std::string reply;
    if (!std::getline(std::cin, reply)) return no;
    return (reply == "y" || reply == "Y" || reply == "yes") ? yes : no;
}

void TerminalHost::Beep(app::Sound sound) {
    (void)sound;
    if (statusLine_.onTerminal()) std::fputc('\a', stderr);
}

// nanosleep writes the remaining time back into t when it is interrupted, so the loop sleeps only
// what is left; 1500 ms becomes 1 s and 500000000 ns.
void TerminalHost::Sleep(uint32_t milliseconds) {
    timespec t{static_cast<time_t>(milliseconds / 1000),
               static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}

// meter_.Step reports a new phase. Byte progress is redrawn only when the whole percent changes,
// while step progress is redrawn at each new done count.
void TerminalHost::Progress(std::string_view what, size_t done, size_t total,
                            app::ProgressUnit unit) {
    const bool newPhase = meter_.Step(what, done);
    const int percent = app::ProgressPercent(done, total);
    // Byte counts come in small steps: a redraw for each percent is enough.
    const bool moved =
        unit == app::ProgressUnit::Bytes ? percent != lastPercent_ : done != lastDone_;
    if (!newPhase && !moved) return;
    lastPercent_ = percent, lastDone_ = done;
    if (transfer_ == TransferProgress::Lines) {
        std::fprintf(stderr, "%s%zu %zu %s %.*s\n", kProgressPrefix, done, total,
                     unit == app::ProgressUnit::Bytes ? "bytes" : "steps",
                     static_cast<int>(what.size()), what.data());
        std::fflush(stderr);
        return;
    }
    if (!statusLine_.onTerminal()) {
        if (transfer_ == TransferProgress::Shown && newPhase)
            std::fprintf(stderr, "%.*s...\n", static_cast<int>(what.size()), what.data());
        return;
    }
    std::string line(what);
    if (percent >= 0) {
        // Integer division rounds down: at 45% the bar gets 45*30/100 = 13 hashes and 17 dots. A
        // negative percent gets dots after the text instead of a bar.
        const int filled = percent * kBarWidth / 100;
        line += " [" + std::string(static_cast<size_t>(filled), '#') +
                std::string(static_cast<size_t>(kBarWidth - filled), '.') + "] " +
                std::to_string(percent) + "%";
    } else {
        line += "...";
    }
    // A rate is computed only for byte counts; steps pass 0.
    const double rate = unit == app::ProgressUnit::Bytes ? meter_.Rate(done) : 0;
    if (const std::string count = app::ProgressCountText(unit, done, total, rate); !count.empty())
        line += " " + count;
    statusLine_.Show(line);
}

// Every line of the details is indented by two spaces, including each line after a newline.
app::Answer TerminalHost::MessageBoxWithDetails(std::string_view text, std::string_view caption,
                                                app::Buttons buttons, app::Icon icon,
                                                std::string_view details) {
    // The details go below the text, indented, before any question is asked.
    std::string withDetails(text);
    if (withDetails.empty() || withDetails.back() != '\n') withDetails += '\n';
    withDetails += "  ";
    for (char c : details) {
        withDetails += c;
        if (c == '\n') withDetails += "  ";
    }
    return MessageBox(withDetails, caption, buttons, icon);
}

// Only when showDiagnostics_ is set.
void TerminalHost::Diagnostic(std::string_view line) {
    if (!showDiagnostics_) return;
    FinishProgress();
    std::fprintf(stderr, "trace: %.*s\n", static_cast<int>(line.size()), line.data());
}

// No file set gives no choice. An empty openFile_ falls back to the chooser's initial name, and
// the path must name an existing regular file.
std::optional<std::string> TerminalHost::ChooseOpenFile(const app::FileChooser& chooser) {
    if (!openFileSet_) return std::nullopt;
    const std::string path = openFile_.empty() ? chooser.initialName : openFile_;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        FinishProgress();
        std::fprintf(stderr, "tessan3-cli: %s: no such file\n", path.c_str());
        return std::nullopt;
    }
    return path;
}

} // namespace cli
