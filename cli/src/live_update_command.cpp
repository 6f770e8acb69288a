/*
 * Runs the live update from the command line: the settings come from the profile, an optional
 * --server replaces the base URL, the image folder is prepared, and a LiveUpdateWorker is started
 * and waited on while TerminalSink turns its callbacks into terminal output. For the duration of
 * the run a SIGINT handler reaches the worker through the interruptible pointer, which is set
 * before the handler is installed and cleared after the previous handler is restored. summarize
 * then prints one closing line from the worker's summary and maps it to the exit status.
 */
#include "live_update_command.h"

#include "exit_status.h"
#include "terminal_host.h"

#include "app/live_update_settings.h"
#include "app/progress.h"

#include "liveupdate/worker.h"

#include <atomic>
#include <csignal>
#include <cstdio>

namespace cli {

namespace {

// The worker that Ctrl-C asks to stop; a second Ctrl-C ends the program.
std::atomic<liveupdate::LiveUpdateWorker*> interruptible{nullptr};

// Restoring the default disposition here is what makes the next SIGINT terminate the process
// instead of calling this handler again.
void onInterrupt(int) {
    // The pointer is null outside a run; then only the default disposition is reinstated.
    if (liveupdate::LiveUpdateWorker* w = interruptible.load()) w->RequestStop();
    std::signal(SIGINT, SIG_DFL);
}

// Logged lines are kept on standard output; the others, and progress, are drawn on the status
// line when standard error is a terminal, and printed otherwise.
class TerminalSink : public liveupdate::StatusSink {
  public:
    explicit TerminalSink(StatusLine& line) : line_(line) {}
    // Clearing on destruction leaves no drawn status line on the terminal once the command
    // returns.
    ~TerminalSink() override { line_.Clear(); }

    void Status(const std::string& text, bool log) override {
        // Off a terminal the status line cannot be redrawn, so every status is printed as a kept
        // line instead.
        if (log || !line_.onTerminal()) return keep(text);
        line_.Show(text);
    }
    void Done() override { line_.Clear(); }
    // Diagnoses are always kept on standard output, indented by two spaces.
    void Diagnosis(const std::string& text) override { keep("  " + text); }
    void Progress(const std::string& path, size_t done, size_t total) override {
        // Progress is dropped entirely when standard error is not a terminal, so a redirected run
        // gets no per-step lines.
        if (!line_.onTerminal()) return;
        // The meter has to record each step before Rate(done) is asked for the transfer rate.
        meter_.Step(path, done);
        line_.Show(
            "Downloading " + path + ": " +
            app::ProgressCountText(app::ProgressUnit::Bytes, done, total, meter_.Rate(done)));
    }

  private:
    void keep(const std::string& text) {
        // Clearing first keeps the printed line from landing on the end of a drawn status line.
        line_.Clear();
        std::fprintf(stdout, "%s\n", text.c_str());
        std::fflush(stdout);
    }
    StatusLine& line_;
    app::ProgressMeter meter_;
};

// Example: plural(1, "file") is "1 file" and plural(0, "file") is "0 files".
std::string plural(int n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

int summarize(const liveupdate::LiveUpdateSummary& s) {
    // An unreachable index ends the command with failure before any count is printed.
    if (s.indexUnreachable) {
        std::printf("Nothing downloaded: the index could not be read.\n");
        return kExitFailed;
    }
    // With nothing stored, failed or refused, only the already-present count is reported.
    if (s.stored == 0 && s.failed == 0 && s.refused == 0)
        std::printf("Nothing downloaded: the image store is up to date (%s already present).\n",
                    plural(s.upToDate, "listed file").c_str());
    else
        std::printf("%s stored, %s failed, %s refused, %s already present%s.\n",
                    plural(s.stored, "file").c_str(), plural(s.failed, "file").c_str(),
                    plural(s.refused, "index line").c_str(), plural(s.upToDate, "file").c_str(),
                    s.stopped ? "; stopped before the end of the index" : "");
    // Example: 3 stored and 1 refused prints the counts line but still exits with kExitFailed.
    return s.failed > 0 || s.refused > 0 || s.stopped ? kExitFailed : kExitDone;
}

bool isHttpUrl(const std::string& url) {
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

} // namespace

int LiveUpdateCommand(Context& context, const CommandArguments& arguments) {
    liveupdate::LiveUpdateSettings settings =
        app::LiveUpdateSettingsFromProfile(context.db.profile());
    // settings is a local copy, so --server affects this run only and leaves the profile as it
    // was.
    if (const auto server = arguments.flags.find("--server"); server != arguments.flags.end())
        settings.server.baseUrl = server->second;
    // The check runs after the override, so a URL from the profile is refused with kExitUsage as
    // well.
    if (!isHttpUrl(settings.server.baseUrl)) {
        std::fprintf(stderr, "tessan3-cli: live-update: \"%s\" is not an http:// or https:// URL\n",
                     settings.server.baseUrl.c_str());
        return kExitUsage;
    }
    // When the folder cannot be prepared the command ends with kExitFailed and prints nothing
    // here.
    if (!app::PrepareImagesFolder(context.host, settings.imagesRoot)) return kExitFailed;
    TerminalSink sink(context.host.statusLine());
    liveupdate::LiveUpdateWorker worker(settings, sink);
    interruptible = &worker;
    auto previous = std::signal(SIGINT, onInterrupt);
    worker.Start();
    worker.Wait();
    // Restoring the previous handler first, then clearing the pointer, closes the window in which
    // SIGINT could reach this worker before it goes out of scope.
    std::signal(SIGINT, previous);
    interruptible = nullptr;
    return summarize(worker.summary());
}

} // namespace cli
