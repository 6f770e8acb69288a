// tessan3-sim as a process of its own, for benchmarks that measure the processor time of the
// scanning process alone.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

// Runs tessan3-sim as a child process for the object's lifetime. The constructor returns only once
// the child has printed a line starting "broadcast ", whose rest becomes the address to scan, and
// it ends the whole program on any failure.
class SimProcess {
  public:
    // args: tessan3-sim's arguments ("--generate", "500", ...).
    explicit SimProcess(const std::vector<std::string>& args) {
        int out[2];
        if (pipe(out) != 0) stop("pipe");
        pid_ = fork();
        if (pid_ < 0) stop("fork");
        if (pid_ == 0) {
            // The child's standard output goes into the pipe so the parent can read the broadcast
            // line; both original pipe ends are then closed in the child.
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv{const_cast<char*>(TESSAN3_SIM)};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(TESSAN3_SIM, argv.data());
            // Reached only if execv fails; _exit leaves the stdio buffers copied from the parent
            // unflushed.
            _exit(127);
        }
        close(out[1]);
        output_ = fdopen(out[0], "r");
        char line[256];
        // Lines before the broadcast line are skipped; if the output ends first (the child exited
        // or could not be started), the start has failed.
        while (output_ && std::fgets(line, sizeof line, output_)) {
            if (std::strncmp(line, "broadcast ", 10) != 0) continue;
            broadcast_ = line + 10;
            // Trailing carriage returns and newlines are cut, so "broadcast X\n" leaves just "X".
            broadcast_.erase(broadcast_.find_last_not_of("\r\n") + 1);
            return;
        }
        stop("tessan3-sim did not start");
    }
    // SIGTERM stops the child and waitpid reaps it, so no exited child is left behind; the pipe is
    // closed after.
    ~SimProcess() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        if (output_) std::fclose(output_);
    }
    // Copies are forbidden because each would kill and wait on the same child.
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    const std::string& broadcast() const { return broadcast_; }

  private:
    [[noreturn]] static void stop(const char* what) {
        std::fprintf(stderr, "tessan3-sim process: %s\n", what);
        std::exit(1);
    }
    pid_t pid_ = -1;
    std::FILE* output_ = nullptr;
    std::string broadcast_;
};

} // namespace bench
