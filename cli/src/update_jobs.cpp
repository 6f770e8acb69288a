/*
 * Runs update jobs as child processes of the running executable, at most maxJobs at once, reading
 * each child's merged standard output and error through a pipe. A poll loop with a timeout starts
 * children as slots free up, splits their output into lines and sorts each line into progress,
 * result or message. Display turns this into either one redrawn line per job on a terminal or
 * module-prefixed lines otherwise. Each running entry points into the jobs vector, which the loop
 * never resizes, and the job's index is recovered from that pointer. The file also turns a
 * discovered module record into hexadecimal text and back for --found.
 */
#include "update_jobs.h"

#include "app/progress.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cli {

namespace {

// How long the loop sleeps in poll when no child writes: the bars' rates still move.
constexpr int kRedrawIntervalMs = 500;
constexpr size_t kReadChunk = 4096;

struct Running {
    UpdateJob* job = nullptr;
    pid_t pid = -1;
    int fd = -1;
    // Bytes after the last newline wait here until the rest of their line arrives.
    std::string pending; // an unfinished line
    size_t done = 0, total = 0;
    app::ProgressUnit unit = app::ProgressUnit::Steps;
    app::ProgressMeter meter; // its phase is the child's
};

pid_t startChild(const UpdateJob& job, int& readFd) {
    int fds[2];
    // O_CLOEXEC keeps the pipe's own descriptors from passing through execv. The copies dup2 makes
    // in the child do not carry the flag, so the child's output still reaches the pipe.
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    std::string exe = SelfExecutable();
    std::vector<std::string> args = job.args;
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        // Standard input is /dev/null, so a child never waits at a prompt. Output and error share
        // the pipe, so the parent sees progress, result and messages in the order the child wrote
        // them.
        dup2(in, 0), dup2(fds[1], 1), dup2(fds[1], 2);
        std::vector<char*> argv{exe.data()};
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        // Reached only when execv fails. The message goes into the pipe, and _exit skips the
        // parent's exit handlers and stdio buffers copied by fork.
        std::fprintf(stderr, "tessan3-cli: cannot start %s: %s\n", exe.c_str(),
                     std::strerror(errno));
        _exit(127);
    }
    // The parent closes the write end so that read returns 0 once the child has exited. This is
    // done before the pid check, so it also happens when fork failed.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    readFd = fds[0];
    return pid;
}

// state_ holds one text per job, indexed like the jobs. terminal_ decides between redrawing a
// block in place and printing prefixed lines.
class Display {
  public:
    explicit Display(std::vector<UpdateJob>& jobs)
        : jobs_(jobs), terminal_(isatty(STDERR_FILENO) == 1), state_(jobs.size()) {}

    void progress(size_t index, const Running& r) {
        state_[index] = lineFor(r);
        if (!terminal_) return; // phases are printed as they change, in line()
        redraw();
    }
    void phaseChanged(size_t index, const Running& r) {
        if (terminal_) return progress(index, r);
        std::fprintf(stderr, "%s: %s...\n", jobs_[index].module.c_str(), r.meter.phase().c_str());
    }
    void message(size_t index, const std::string& line) {
        // Messages are kept in both modes. On a terminal they are not printed during the run,
        // which would break the block; end() prints them under each module's header.
        jobs_[index].output += line + "\n";
        if (!terminal_) std::fprintf(stderr, "%s: %s\n", jobs_[index].module.c_str(), line.c_str());
    }
    void finished(size_t index) {
        state_[index] = (jobs_[index].ok ? "done: " : "failed: ") + jobs_[index].result;
        if (terminal_)
            redraw();
        else
            std::fprintf(stderr, "%s: %s\n", jobs_[index].module.c_str(), state_[index].c_str());
    }
    void waiting(size_t index) { state_[index] = "waiting"; }
    void end() {
        if (!terminal_) return;
        redraw();
        for (const auto& j : jobs_) {
            if (j.output.empty()) continue;
            std::fprintf(stderr, "--- %s\n%s", j.module.c_str(), j.output.c_str());
        }
    }
    void tick(const std::vector<Running>& running) {
        if (!terminal_) return;
        for (const auto& r : running)
            state_[static_cast<size_t>(r.job - jobs_.data())] = lineFor(r);
        redraw();
    }

  private:
    static std::string lineFor(const Running& r) {
        std::string line = r.meter.phase().empty() ? "starting" : r.meter.phase();
        if (const int percent = app::ProgressPercent(r.done, r.total); percent >= 0)
            line += " " + std::to_string(percent) + "%";
        const double rate = r.unit == app::ProgressUnit::Bytes ? r.meter.Rate(r.done) : 0;
        if (const std::string count = app::ProgressCountText(r.unit, r.done, r.total, rate);
            !count.empty())
            line += " " + count;
        return line;
    }
    void redraw() {
        // After the first draw, ESC [ n A moves the cursor up one line per job. Each line is then
        // returned to column 0, cleared with ESC [ K and rewritten, so a block of 3 jobs is
        // redrawn over its own 3 lines.
        if (drawn_) std::fprintf(stderr, "\033[%zuA", jobs_.size());
        for (size_t i = 0; i < jobs_.size(); ++i)
            std::fprintf(stderr, "\r\033[K%s  %s\n", jobs_[i].module.c_str(), state_[i].c_str());
        std::fflush(stderr);
        drawn_ = true;
    }

    std::vector<UpdateJob>& jobs_;
    bool terminal_;
    std::vector<std::string> state_;
    bool drawn_ = false;
};

// One line of a child's output.
void takeLine(Display& display, size_t index, Running& r, const std::string& line) {
    // A progress line reads "DONE TOTAL UNIT PHASE": "@progress 4096 65536 bytes writing" gives
    // done 4096, total 65536, unit bytes and phase "writing". %n marks where the phase starts, a
    // line with fewer than three fields is ignored, and any unit but "bytes" counts as steps.
    if (line.rfind(kProgressPrefix, 0) == 0) {
        size_t done = 0, total = 0;
        char unit[8] = "";
        int used = 0;
        if (std::sscanf(line.c_str() + std::strlen(kProgressPrefix), "%zu %zu %7s %n", &done,
                        &total, unit, &used) < 3)
            return;
        const std::string phase =
            line.substr(std::strlen(kProgressPrefix) + static_cast<size_t>(used));
        r.done = done, r.total = total;
        r.unit =
            std::strcmp(unit, "bytes") == 0 ? app::ProgressUnit::Bytes : app::ProgressUnit::Steps;
        // A true from Step goes to phaseChanged, which off a terminal prints one line per phase.
        // Otherwise the line only updates the module's state.
        if (r.meter.Step(phase, done)) {
            display.phaseChanged(index, r);
        } else {
            display.progress(index, r);
        }
    } else if (line.rfind(kResultPrefix, 0) == 0) {
        // A result recorded here is kept by finish instead of the exit-status text.
        r.job->result = line.substr(std::strlen(kResultPrefix));
    } else {
        display.message(index, line);
    }
}

// Reads what a child wrote; false at its end.
bool drain(Display& display, size_t index, Running& r) {
    char buffer[kReadChunk];
    const ssize_t n = read(r.fd, buffer, sizeof buffer);
    // An interrupted read is not an end; the next poll tries again.
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) {
        // At end of file or on an error, an unterminated last line is still taken.
        if (!r.pending.empty()) takeLine(display, index, r, r.pending);
        return false;
    }
    r.pending.append(buffer, static_cast<size_t>(n));
    // Every complete line is passed on: "ab\ncd" takes "ab" and keeps "cd" pending.
    for (size_t nl; (nl = r.pending.find('\n')) != std::string::npos;) {
        takeLine(display, index, r, r.pending.substr(0, nl));
        r.pending.erase(0, nl + 1);
    }
    return true;
}

void finish(Display& display, size_t index, Running& r) {
    close(r.fd);
    int status = 0;
    // Retried on EINTR so that the child is reaped and status is filled.
    while (waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
    }
    UpdateJob& job = *r.job;
    // Only a normal exit with status 0 is ok. A child killed by signal 9 without an @result line
    // reads "ended by signal 9".
    job.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (job.result.empty())
        job.result = WIFEXITED(status) ? "ended with status " + std::to_string(WEXITSTATUS(status))
                                       : "ended by signal " + std::to_string(WTERMSIG(status));
    display.finished(index);
}

} // namespace

std::string SelfExecutable() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "tessan3-cli";
    // readlink adds no terminating null, so n gives the path's length.
    return std::string(path, static_cast<size_t>(n));
}

// The address area (address and ipNotSet), the Ethernet address and the route, in hexadecimal.
constexpr size_t kAddressArea = sizeof(NLIDevice::address) + 1;
// The text holds the address area, then the Ethernet address, then the route byte, as two
// hexadecimal digits per byte, so it is always 2 * kFoundBytes long.
constexpr size_t kFoundBytes = kAddressArea + sizeof(NLIDevice::ethernetAddress) + 1;

std::string FoundModuleText(const NLIDevice& record) {
    uint8_t bytes[kFoundBytes];
    std::memcpy(bytes, record.address, kAddressArea);
    std::memcpy(bytes + kAddressArea, record.ethernetAddress, sizeof record.ethernetAddress);
    bytes[kFoundBytes - 1] = record.route;
    std::string text;
    for (uint8_t b : bytes) {
        char pair[3];
        // Uppercase digits, the only letters ReadFoundModule accepts.
        std::snprintf(pair, sizeof pair, "%02X", b);
        text += pair;
    }
    return text;
}

std::optional<NLIDevice> ReadFoundModule(std::string_view text) {
    // A wrong length, or any character other than 0-9 and A-F, gives nothing.
    if (text.size() != 2 * kFoundBytes) return std::nullopt;
    uint8_t bytes[kFoundBytes];
    for (size_t i = 0; i < kFoundBytes; ++i) {
        unsigned value = 0;
        for (char c : text.substr(2 * i, 2)) {
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) return std::nullopt;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        bytes[i] = static_cast<uint8_t>(value);
    }
    // Zero-initialised, so fields the text does not carry are zero.
    NLIDevice record{};
    std::memcpy(record.address, bytes, kAddressArea);
    std::memcpy(record.ethernetAddress, bytes + kAddressArea, sizeof record.ethernetAddress);
    record.route = bytes[kFoundBytes - 1];
    return record;
}

void RunUpdateJobs(std::vector<UpdateJob>& jobs, int maxJobs) {
    Display display(jobs);
    for (size_t i = 0; i < jobs.size(); ++i)
        display.waiting(i);
    std::vector<Running> running;
    size_t next = 0;
    while (next < jobs.size() || !running.empty()) {
        // Starts children while slots and jobs remain. A failed start marks its job finished with
        // the errno text and takes no slot.
        while (next < jobs.size() && running.size() < static_cast<size_t>(maxJobs)) {
            Running r;
            r.job = &jobs[next];
            r.pid = startChild(jobs[next], r.fd);
            if (r.pid < 0) {
                jobs[next].result = std::string("cannot start a process: ") + std::strerror(errno);
                display.finished(next++);
                continue;
            }
            display.progress(next++, r);
            running.push_back(std::move(r));
        }
        // running can be empty here only once every job has been started or failed to start, so
        // continue ends the loop.
        if (running.empty()) continue;
        std::vector<pollfd> fds;
        for (const auto& r : running)
            fds.push_back({r.fd, POLLIN, 0});
        // The timeout lets tick redraw the bars, so rates keep moving even when no child writes.
        const int n = poll(fds.data(), fds.size(), kRedrawIntervalMs);
        if (n < 0 && errno != EINTR) break;
        // On a timeout or an interruption, the loop only redraws.
        if (n <= 0) {
            display.tick(running);
            continue;
        }
        // Goes backwards so that erasing running[k] does not move the unvisited entries, which
        // stay aligned with fds. A hang-up also sets revents, and its read returns 0, which
        // finishes the job.
        for (size_t k = running.size(); k-- > 0;) {
            if (fds[k].revents == 0) continue;
            const size_t index = static_cast<size_t>(running[k].job - jobs.data());
            if (drain(display, index, running[k])) continue;
            finish(display, index, running[k]);
            running.erase(running.begin() + static_cast<long>(k));
        }
    }
    // On a terminal, draws the final block and then each module's messages.
    display.end();
}

} // namespace cli
