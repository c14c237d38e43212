// A network namespace of the test's own: a device address that never
// answers, a daemon and its peer on private addresses, a program on loopback
// ports nothing else uses. Made with `ip netns` (root only) and deleted with
// everything in it at the end of its scope. When it cannot be made,
// `failure()` says what failed (the command and what it printed) for the
// test's skip message.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

class NetNamespace {
public:
    // "korvo-<tag>-<process id>", its loopback up.
    explicit NetNamespace(const std::string& tag) : name_("korvo-" + tag + "-" + std::to_string(getpid())) {
        if (geteuid() != 0) {
            failure_ = "needs root for a network namespace (ip netns); running as uid " + std::to_string(geteuid());
            return;
        }
        made_ = run("ip netns add " + name_);
        ip("link set lo up");
    }
    ~NetNamespace() {
        leave();
        if (made_)
            std::system(("ip netns del " + name_ + " >/dev/null 2>&1").c_str());
    }
    NetNamespace(const NetNamespace&) = delete;
    NetNamespace& operator=(const NetNamespace&) = delete;

    const std::string& name() const { return name_; }
    bool ready() const { return failure_.empty(); }
    // What failed first, "" while everything worked.
    const std::string& failure() const { return failure_; }

    // `ip -n <name> <args>`; false when it fails (failure() says why) or when
    // an earlier step did.
    bool ip(const std::string& args) { return run("ip -n " + name_ + " " + args); }
    // A set-up command run outside (`ip link add ... netns <name> ...`), as a
    // step of this namespace.
    bool run(const std::string& command) {
        if (!failure_.empty())
            return false;
        std::string said;
        std::FILE* p = popen((command + " 2>&1").c_str(), "r");
        if (!p) {
            failure_ = "`" + command + "` could not be started: " + std::strerror(errno);
            return false;
        }
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            said.append(buffer, n);
        const int status = pclose(p);
        if (status == 0)
            return true;
        while (!said.empty() && (said.back() == '\n' || said.back() == ' '))
            said.pop_back();
        failure_ = "`" + command + "` failed (" +
                   (WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status)) : std::string("killed")) + ")" +
                   (said.empty() ? "" : ": " + said);
        return false;
    }

    // Moves the calling thread into the namespace until leave() or the end of
    // the scope: the sockets it makes meanwhile are the namespace's.
    bool enter() {
        if (!ready())
            return false;
        home_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        if (home_ < 0)
            return fail("/proc/self/ns/net");
        if (!join(&failure_)) {
            close(home_);
            home_ = -1;
            return false;
        }
        return true;
    }
    void leave() {
        if (home_ < 0)
            return;
        setns(home_, CLONE_NEWNET);
        close(home_);
        home_ = -1;
    }

    // Runs `fn` on a thread of its own inside the namespace (a socket stays in
    // the namespace it was made in, whichever thread uses it later); false,
    // without running it, when the thread could not enter.
    bool inside(const std::function<void()>& fn) {
        if (!ready())
            return false;
        std::string failed;
        std::thread t([&] {
            if (join(&failed))
                fn();
        });
        t.join();
        if (!failed.empty())
            failure_ = failed;
        return failed.empty();
    }

private:
    // The calling thread into the namespace; false with `why` set.
    bool join(std::string* why) const {
        const std::string path = "/var/run/netns/" + name_;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            *why = "open " + path + ": " + std::strerror(errno);
            return false;
        }
        const bool joined = setns(fd, CLONE_NEWNET) == 0;
        if (!joined)
            *why = "setns into " + name_ + ": " + std::strerror(errno);
        close(fd);
        return joined;
    }
    bool fail(const std::string& what) {
        failure_ = what + ": " + std::strerror(errno);
        return false;
    }

    std::string name_;
    std::string failure_;
    bool made_ = false;
    int home_ = -1;
};
