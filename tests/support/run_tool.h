// Runs one of the project's programs as a user would: its own process, standard input from
// /dev/null, standard output and error captured, the exit status kept. Standard error can be a
// pseudo-terminal, as when a person watches the program.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport {

struct ToolRun {
    int status = -1; // the exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

inline std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct RunOptions {
    bool stderrOnTerminal = false; // standard error is a pseudo-terminal, read as it is written
};

// args[0] is the program's path; scratch is a directory for the captured output.
inline ToolRun runTool(const std::vector<std::string>& args, const std::string& scratch,
                       RunOptions options = {}) {
    const std::string out = scratch + "/stdout", err = scratch + "/stderr";
    int terminal = -1, terminalSide = -1;
    if (options.stderrOnTerminal) {
        terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return {};
        terminalSide = open(ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminalSide < 0) return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(open("/dev/null", O_RDONLY), STDIN_FILENO);
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
        dup2(terminalSide >= 0 ? terminalSide
                               : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
             STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ToolRun r;
    if (terminal >= 0) {
        // Read while the program writes (a terminal holds little); its end reads as EIO.
        close(terminalSide);
        char buffer[4096];
        for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            r.err.append(buffer, static_cast<size_t>(n));
        }
        close(terminal);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = fileText(out);
    if (terminal < 0) r.err = fileText(err);
    return r;
}

} // namespace testsupport
