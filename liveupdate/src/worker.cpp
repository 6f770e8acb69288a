/*
 * Runs one live update on its own thread. Run fetches the index with its size capped and walks the
 * entries. For each product line it makes the folder and downloads the first file, and the second
 * when named, unless a file of that name already exists. Each step goes to the status sink,
 * outcomes are counted in summary_, and every path through Run ends with Done. The destructor
 * waits, so the worker outlives its thread.
 */
#include "liveupdate/worker.h"

#include "firmware/paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace liveupdate {

std::string UnreachableText(const Server& server) {
    return "Unable to open firmware directory at " + ServerName(server) + "!";
}

// Maps a download result code to its message; any code not listed reads as a corrupt or invalid
// file.
std::string FailureText(const std::string& path, int result) {
    switch (result) {
    case kDownloadDecodeFailed:
        return path + " failed - compression error in file";
    case kDownloadLocalFileFailed:
        return path + " failed - couldn't open local file";
    case kDownloadServerFailed:
        return path + " failed - error downloading from Veltrac";
    default:
        return path + " failed - file is corrupt or invalid";
    }
}

LiveUpdateWorker::LiveUpdateWorker(LiveUpdateSettings settings, StatusSink& sink)
    : settings_(std::move(settings)), sink_(sink) {}

// Joins a running thread so that Run never touches a destroyed worker.
LiveUpdateWorker::~LiveUpdateWorker() {
    Wait();
}

bool LiveUpdateWorker::Start() {
    // A thread that ran to its end stays joinable until Wait is called, so a second Start without
    // Wait returns false.
    if (thread_.joinable()) return false;
    stopRequested_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void LiveUpdateWorker::Wait() {
    if (thread_.joinable()) thread_.join();
}

void LiveUpdateWorker::Run() {
    summary_ = {};
    sink_.Status(kReadingIndexText, false);
    Server indexServer = settings_.server;
    // The cap applies to a copy, so image downloads in fetch still use the server's own limits.
    indexServer.http.maxBytes = kMaxIndexSize;
    const HttpResponse index = HttpGet(IndexUrl(indexServer), indexServer.http);
    if (!index.ok) {
        summary_.indexUnreachable = true;
        sink_.Status(UnreachableText(settings_.server), true);
        sink_.Diagnosis(IndexUrl(indexServer) + ": " + index.error);
        sink_.Done();
        return;
    }
    // A stop asked for while the index was loading skips every entry; the summary then reports
    // stopped.
    if (!stopRequested_) {
        const std::string_view text(reinterpret_cast<const char*>(index.body.data()),
                                    index.body.size());
        for (const IndexEntry& entry : ReadIndex(text)) {
            if (entry.kind == IndexEntry::Kind::Line) runLine(entry.line);
            if (entry.kind == IndexEntry::Kind::Refused) {
                ++summary_.refused;
                sink_.Status(entry.reason, true);
            }
            // Checked only after each entry, so a product line once begun finishes both its files.
            if (stopRequested_) break;
        }
    }
    summary_.stopped = stopRequested_;
    sink_.Status(summary_.stopped ? kAbortedText : kUpdateCompleteText, true);
    sink_.Done();
}

bool LiveUpdateWorker::ensureFolder(const std::string& folderPath) {
    if (firmware::PathExists(folderPath)) return true;
    const bool made = mkdir(folderPath.c_str(), 0777) == 0;
    // errno is read right after mkdir, before the sink calls can change it.
    const std::string error = made ? std::string() : std::strerror(errno);
    sink_.Status("Created " + folderPath, true);
    if (!made) sink_.Diagnosis("cannot create " + folderPath + ": " + error);
    return made;
}

void LiveUpdateWorker::runLine(const IndexLine& line) {
    const std::string folderPath = ProductFolderPath(settings_.imagesRoot, line.productFolder);
    ensureFolder(folderPath);
    const std::string first = firmware::SetFileName(folderPath, line.firstFile);
    sink_.Status("Checking for " + first, false);
    // A file of that name being present counts as up to date; its contents are not compared.
    if (firmware::PathExists(first)) {
        ++summary_.upToDate;
        sink_.Status(first + " is up to date", false);
    } else {
        fetch(line, first, line.firstFile);
    }
    // An empty second name means the line has only one file.
    if (line.secondFile.empty()) return;
    const std::string second = firmware::SetFileName(folderPath, line.secondFile);
    if (firmware::PathExists(second))
        ++summary_.upToDate;
    else
        fetch(line, second, line.secondFile);
}

void LiveUpdateWorker::fetch(const IndexLine& line, const std::string& path,
                             const std::string& name) {
    sink_.Status("Downloading " + path, false);
    std::string why;
    // The progress callback tags each report with the local path; why receives detail text on
    // failure.
    const int result =
        DownloadImageFile(settings_.server, settings_.imagesRoot, line.productFolder, name, &why,
                          [&](size_t done, size_t total) { sink_.Progress(path, done, total); });
    report(path, result, why);
}

void LiveUpdateWorker::report(const std::string& path, int result, const std::string& why) {
    // Only kDownloadStored counts as success and sets anythingDownloaded_; every other code counts
    // as failed.
    if (result == kDownloadStored) {
        ++summary_.stored;
        anythingDownloaded_ = true;
        sink_.Status(path + " update complete!", true);
        return;
    }
    ++summary_.failed;
    sink_.Status(FailureText(path, result), true);
    if (!why.empty()) sink_.Diagnosis(why);
}

} // namespace liveupdate
