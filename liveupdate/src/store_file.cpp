/*
 * Writes a file so that the target path either keeps its old contents or gets all of the new
 * bytes. The bytes go into a uniquely named hidden temporary file beside the target, are flushed
 * to disk, and only then replace the target by rename. On any failure the temporary is removed and
 * error tells which step failed.
 */
#include "liveupdate/download.h"

#include "firmware/paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace liveupdate {

namespace {

constexpr int kTemporaryNameAttempts = 100;

// For example, for "fw.bin" in process 42 on the first call the name is ".fw.bin.42-0.part"; the
// atomic counter gives threads distinct names.
std::string temporaryPath(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    const std::string name = firmware::FileNamePart(path);
    return firmware::SetFileName(path, "." + name + "." + std::to_string(getpid()) + "-" +
                                           std::to_string(counter++) + ".part");
}

// Loops over partial writes and retries on EINTR; a write of zero bytes counts as a failure, so
// the loop cannot spin.
bool writeAll(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return true;
}

std::string failed(const std::string& what, const std::string& path) {
    // Reads errno when called, so it must come straight after the call that failed.
    return "cannot " + what + " " + path + ": " + std::strerror(errno);
}

} // namespace

bool StoreFile(const std::string& path, std::span<const uint8_t> bytes, std::string& error) {
    std::string temporary;
    int fd = -1;
    for (int i = 0; i < kTemporaryNameAttempts && fd < 0; ++i) {
        temporary = temporaryPath(path);
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // With O_EXCL, an existing file of the same name makes the loop try the next counter, up
        // to 100 times; any other error stops it at once.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = failed("create", temporary);
        return false;
    }
    bool ok = writeAll(fd, bytes);
    if (!ok) error = failed("write", temporary);
    // fsync comes before rename, so the contents are on disk before the target name points at
    // them.
    if (ok && fsync(fd) != 0) ok = false, error = failed("flush", temporary);
    // close is always called, but its error is reported only when nothing failed earlier, so the
    // first error is the one kept.
    if (close(fd) != 0 && ok) ok = false, error = failed("close", temporary);
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0)
        ok = false, error = failed("rename the finished file to", path);
    // Any failure removes the temporary, so no ".part" file is left behind.
    if (!ok) unlink(temporary.c_str());
    return ok;
}

} // namespace liveupdate
