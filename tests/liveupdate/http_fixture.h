// A real HTTP server on loopback for the live update tests: Python's http.server serving a
// folder the test fills, on a port the kernel chooses; and a listener that accepts connections
// and never answers. Proxies from the environment are switched off so that nothing leaves
// loopback.
#pragma once

#include "liveupdate/container.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace lutest {

namespace fs = std::filesystem;

// Serves root (a directory of files) on 127.0.0.1; the port is chosen by the kernel and read
// back from the server, so tests never race for one.
constexpr const char* kServerScript = R"(
import functools, http.server, sys
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args): pass
handler = functools.partial(Quiet, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

inline void noProxies() {
    for (const char* v :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(v);
    setenv("no_proxy", "*", 1);
}

class PythonHttpServer {
  public:
    explicit PythonHttpServer(const fs::path& root) {
        noProxies();
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::freopen("/dev/null", "w", stderr);
            execlp("python3", "python3", "-c", kServerScript, root.c_str(), nullptr);
            _exit(127);
        }
        close(out[1]);
        FILE* f = fdopen(out[0], "r");
        int port = 0;
        if (f && std::fscanf(f, "%d", &port) == 1) port_ = port;
        if (f) std::fclose(f);
    }
    ~PythonHttpServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    PythonHttpServer(const PythonHttpServer&) = delete;
    PythonHttpServer& operator=(const PythonHttpServer&) = delete;

    bool running() const { return port_ > 0; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// A loopback listener that never accepts: the kernel completes the connection, and the request
// is never answered.
class SilentServer {
  public:
    SilentServer() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 8) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~SilentServer() { close(fd_); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    int fd_ = -1;
    int port_ = 0;
};

inline liveupdate::Bytes readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return liveupdate::Bytes((std::istreambuf_iterator<char>(in)), {});
}

inline void writeBytes(const fs::path& p, const liveupdate::Bytes& b) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline liveupdate::Bytes bytesOf(const std::string& s) {
    return liveupdate::Bytes(s.begin(), s.end());
}

// Runs the real gzip program on data (with its options) and returns its output.
inline liveupdate::Bytes gzipProgram(const liveupdate::Bytes& data, const fs::path& scratch,
                                     const std::string& options = "") {
    const fs::path in = scratch / "gzip-input";
    writeBytes(in, data);
    const fs::path out = scratch / "gzip-output.gz";
    const std::string cmd =
        "gzip -c " + options + " '" + in.string() + "' > '" + out.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    liveupdate::Bytes result = readBytes(out);
    fs::remove(in);
    fs::remove(out);
    return result;
}

// A temporary directory removed at the end of the test.
class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/tessan-lu-test-XXXXXX";
        if (mkdtemp(pattern)) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

} // namespace lutest
