#include "terminal_host.h"

#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>

namespace cli {

namespace {

constexpr int kBarWidth = 30; // characters of the progress bar

double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

TerminalHost::TerminalHost(std::optional<bool> answer)
    : answer_(answer), stderrIsTerminal_(isatty(STDERR_FILENO) == 1),
      stdinIsTerminal_(isatty(STDIN_FILENO) == 1) {}

TerminalHost::~TerminalHost() {
    FinishProgress();
}

void TerminalHost::FinishProgress() {
    if (!progressShown_) return;
    std::fputs("\r\033[K", stderr);
    progressShown_ = false;
}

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
    if (stderrIsTerminal_) std::fputc('\a', stderr);
}

void TerminalHost::Sleep(uint32_t milliseconds) {
    timespec t{static_cast<time_t>(milliseconds / 1000),
               static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}

// Counts of this size or more are bytes.
constexpr size_t kBytesShownFrom = 1024;

void TerminalHost::Progress(std::string_view what, size_t done, size_t total) {
    if (transfer_ != TransferProgress::Off) return transferProgress(what, done, total);
    if (!stderrIsTerminal_) return;
    std::string line = "\r\033[K" + std::string(what);
    if (total > 0)
        line += " " + std::to_string(done) + "/" + std::to_string(total);
    else
        line += "...";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    progressShown_ = true;
}

} // namespace cli

namespace cli {

void TerminalHost::transferProgress(std::string_view what, size_t done, size_t total) {
    const double now = nowSeconds();
    const bool newPhase = what != phase_;
    if (newPhase) {
        phase_ = what;
        phaseStart_ = now;
        phaseStartBytes_ = done;
        lastPercent_ = -1;
    }
    const int percent = total > 0 ? static_cast<int>(done * 100 / total) : -1;
    if (!newPhase && percent == lastPercent_) return;
    lastPercent_ = percent;
    if (transfer_ == TransferProgress::Lines) {
        std::fprintf(stderr, "@progress %zu %zu %.*s\n", done, total, static_cast<int>(what.size()),
                     what.data());
        std::fflush(stderr);
        return;
    }
    if (!stderrIsTerminal_) {
        if (newPhase) std::fprintf(stderr, "%.*s...\n", static_cast<int>(what.size()), what.data());
        return;
    }
    std::string line = "\r\033[K" + std::string(what);
    if (percent >= 0) {
        const int filled = percent * kBarWidth / 100;
        line += " [" + std::string(static_cast<size_t>(filled), '#') +
                std::string(static_cast<size_t>(kBarWidth - filled), '.') + "] " +
                std::to_string(percent) + "%";
        const double elapsed = now - phaseStart_;
        // Only byte counts have a rate; a count of steps (the probes of a restart) has none.
        if (total >= kBytesShownFrom && elapsed > 0 && done > phaseStartBytes_) {
            char rate[32];
            std::snprintf(rate, sizeof rate, " %.1f KiB/s",
                          static_cast<double>(done - phaseStartBytes_) / 1024.0 / elapsed);
            line += rate;
        }
    } else {
        line += "...";
    }
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    progressShown_ = true;
}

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

void TerminalHost::Diagnostic(std::string_view line) {
    if (!showDiagnostics_) return;
    FinishProgress();
    std::fprintf(stderr, "trace: %.*s\n", static_cast<int>(line.size()), line.data());
}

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
