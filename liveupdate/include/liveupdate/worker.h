// The live update run: reads the server's index and downloads every listed file the image store
// does not have yet, on a thread of its own.
//
// The worker talks to whoever shows it only through a StatusSink and two flags (stop requested,
// something downloaded). A window implements Status by handing the line to its own thread and
// waiting until it is shown, and Done by posting; the terminal prints.
#pragma once

#include "liveupdate/download.h"
#include "liveupdate/index.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

namespace liveupdate {

class StatusSink {
  public:
    virtual ~StatusSink() = default;
    // A status line; with log it is also kept in the log. Returns once the line has been shown.
    virtual void Status(const std::string& text, bool log) = 0;
    // The run has ended; the last call of every run.
    virtual void Done() = 0;
    // What went wrong behind the status line just sent, in plain words. Optional.
    virtual void Diagnosis(const std::string& text) { (void)text; }
    // How far the download of path is (bytes; total 0 while unknown). Optional.
    virtual void Progress(const std::string& path, size_t done, size_t total) {
        (void)path, (void)done, (void)total;
    }
};

struct LiveUpdateSettings {
    Server server;
    std::string imagesRoot; // the image store, ending with '/'
};

// What one run did, for a summary.
struct LiveUpdateSummary {
    bool indexUnreachable = false;
    bool stopped = false;
    int stored = 0;
    int upToDate = 0; // listed files already in the store
    int failed = 0;   // files that could not be stored
    int refused = 0;  // index lines refused as unsafe or malformed
};

// Index text beyond this is not an index.
constexpr size_t kMaxIndexSize = 1024 * 1024;

class LiveUpdateWorker {
  public:
    LiveUpdateWorker(LiveUpdateSettings settings, StatusSink& sink);
    ~LiveUpdateWorker(); // waits for a running worker
    LiveUpdateWorker(const LiveUpdateWorker&) = delete;
    LiveUpdateWorker& operator=(const LiveUpdateWorker&) = delete;

    // Clears stopRequested and starts a run on a new thread; false while one is running.
    bool Start();
    // Waits until a started run has ended.
    void Wait();
    // Takes effect between index lines; a file being downloaded is finished first.
    void RequestStop() { stopRequested_ = true; }

    bool stopRequested() const { return stopRequested_; }
    // Set after each stored file; accumulates over every run of this worker.
    bool anythingDownloaded() const { return anythingDownloaded_; }
    // The last run's counts; read after Wait.
    const LiveUpdateSummary& summary() const { return summary_; }

    // One run on the calling thread (the thread's body; tests and scripts may call it directly).
    void Run();

  private:
    void runLine(const IndexLine& line);
    bool ensureFolder(const std::string& folderPath);
    void fetch(const IndexLine& line, const std::string& path, const std::string& name);
    void report(const std::string& path, int result, const std::string& why);

    LiveUpdateSettings settings_;
    StatusSink& sink_;
    std::thread thread_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> anythingDownloaded_{false};
    LiveUpdateSummary summary_;
};

// Status texts.
inline constexpr const char* kReadingIndexText = "Reading file directory...";
inline constexpr const char* kUpdateCompleteText = "Update complete!";
inline constexpr const char* kAbortedText = "Download aborted by user!";
std::string UnreachableText(const Server& server); // "Unable to open firmware directory at ..."
// The failure line for a download result other than kDownloadStored.
std::string FailureText(const std::string& path, int result);

} // namespace liveupdate
