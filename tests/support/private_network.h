// A network namespace of the test's own, with only loopback up, so that a test may pull the
// cable: cut() adds a routing rule that makes loopback unreachable, so every send after it
// fails with "network unreachable", as when the link to a module goes away. (Taking loopback
// down is not enough: datagrams to a local address are then dropped without an error.)
//
// The calling thread enters the namespace; threads it starts afterwards (the simulator's) and
// processes it spawns (a tool under test) share it. The destructor returns the thread to the
// namespace it came from. Where no namespace can be made (no privilege), ok() is false and
// skipReason() says why: the test skips.
#pragma once

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

class PrivateNetwork {
  public:
    PrivateNetwork() {
        home_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (home_ < 0) {
            why_ =
                std::string("cannot note this thread's network namespace: ") + std::strerror(errno);
            return;
        }
        if (unshare(CLONE_NEWNET) != 0) {
            why_ = std::string("cannot make a network namespace: ") + std::strerror(errno);
            return;
        }
        entered_ = true;
        control_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (control_ < 0 || !bringLoopbackUp()) {
            why_ = std::string("cannot bring loopback up: ") + std::strerror(errno);
            return;
        }
        // The rule that cuts must be looked at before the local table: move that table's rule
        // from priority 0 to behind the cut's.
        if (!ip({"rule", "add", "pref", "100", "lookup", "local"}) ||
            !ip({"rule", "del", "pref", "0"})) {
            why_ = "cannot change the routing rules (is iproute2's ip installed?)";
            return;
        }
        ok_ = true;
    }
    ~PrivateNetwork() {
        if (control_ >= 0) close(control_);
        if (entered_) setns(home_, CLONE_NEWNET);
        if (home_ >= 0) close(home_);
    }
    PrivateNetwork(const PrivateNetwork&) = delete;
    PrivateNetwork& operator=(const PrivateNetwork&) = delete;

    bool ok() const { return ok_; }
    const std::string& skipReason() const { return why_; }

    // Any thread inside the namespace may call these (the simulator's, say).
    bool cut() { return ip({"rule", "add", "pref", "10", "to", "127.0.0.0/8", "unreachable"}); }
    bool restore() {
        while (ip({"rule", "del", "pref", "10"})) {
        }
        return true;
    }

  private:
    // Runs iproute2's ip in the calling thread's namespace; true when it succeeded.
    static bool ip(std::vector<std::string> args) {
        args.insert(args.begin(), "ip");
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, "ip", &quiet, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&quiet);
        if (rc != 0) return false;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    bool bringLoopbackUp() {
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        if (ioctl(control_, SIOCGIFFLAGS, &request) != 0) return false;
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        return ioctl(control_, SIOCSIFFLAGS, &request) == 0;
    }

    int home_ = -1;
    int control_ = -1;
    bool entered_ = false;
    bool ok_ = false;
    std::string why_;
};

} // namespace testsupport
