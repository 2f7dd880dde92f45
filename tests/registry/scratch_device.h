// A throw-away device for one test: its own home in a temporary folder, and
// child processes of the test that run on the same device.
#pragma once

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "core/device.h"

namespace scratch {

class Device {
  public:
    Device() {
        char pattern[] = "/tmp/mirelo-store-XXXXXX";
        home_ = mkdtemp(pattern);
        sim::device::Config config;
        config.home = home_;
        sim::device::SetForTesting(config);
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    ~Device() {
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }
    const std::filesystem::path& home() const { return home_; }

  private:
    std::filesystem::path home_;
};

// Waits at most `timeout` for the child to end; kills it if it does not.
// Returns its exit code, or -signal when a signal ended it.
inline int Wait(pid_t child, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1000;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Runs `body` in a child process of this device and returns its exit code.
inline pid_t Start(const std::function<int()>& body) {
    pid_t child = fork();
    if (child == 0) _exit(body());
    return child;
}
inline int Run(const std::function<int()>& body) {
    return Wait(Start(body));
}

// One byte through a pipe, waited for with a bound: how a child tells the
// test that it has got somewhere.
class Signal {
  public:
    Signal() {
        if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
    }
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    ~Signal() {
        close(fds_[0]);
        close(fds_[1]);
    }
    void Raise() const { (void)!write(fds_[1], "x", 1); }
    bool WaitRaised(int timeoutMs = 20000) const {
        pollfd p{fds_[0], POLLIN, 0};
        char byte;
        return poll(&p, 1, timeoutMs) == 1 && read(fds_[0], &byte, 1) == 1;
    }

  private:
    int fds_[2];
};

}  // namespace scratch
