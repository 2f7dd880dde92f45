// Test support: child processes with pipes and bounded waits, and fresh
// device homes. Shared by the kernel, control and tool tests.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/device.h"

extern char** environ;

namespace testing_support {

inline long long NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A fresh device home under /tmp, made the current device of this process;
// removed again at the end. `minimumLength` pads its path with nested folders.
// Under AddressSanitizer freed memory waits in quarantine, so a process's
// resident memory tells nothing of what it keeps; the sanitizer's own leak
// checker does.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentMemoryTells = false;
#else
constexpr bool kResidentMemoryTells = true;
#endif

class TempHome {
  public:
    explicit TempHome(size_t minimumLength = 0) {
        char pattern[] = "/tmp/mirelo-test-XXXXXX";
        root_ = ::mkdtemp(pattern);
        home_ = root_;
        while (home_.string().size() < minimumLength) {
            home_ /= std::string(40, 'h');
            ::mkdir(home_.c_str(), 0700);
        }
        sim::device::Config config;
        config.home = home_;
        sim::device::SetForTesting(config);
    }
    ~TempHome() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& Path() const { return home_; }
    std::filesystem::path Run() const { return home_ / "run"; }

  private:
    std::filesystem::path root_;
    std::filesystem::path home_;
};

struct Outcome {
    bool exited = false;  // false: killed, or still running when the wait ended
    int code = -1;
};

// A child process whose standard output and error are pipes read with
// deadlines. Killed and reaped on destruction if it still runs.
class Child {
  public:
    Child(const std::string& program, const std::vector<std::string>& args,
          const std::map<std::string, std::string>& env, int stdinFd = -1) {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        if (stdinFd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
        } else {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        }
        std::vector<std::string> argStore = {program};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStore = Environment(env);
        std::vector<char*> envp;
        for (auto& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) !=
            0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(err_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid_; }

    // The next line of standard output (without its newline), or false when
    // none came before the deadline or the output ended.
    bool ReadLine(std::string* line, int timeoutMs = 20000) {
        long long deadline = NowMs() + timeoutMs;
        for (;;) {
            size_t end = outBuffer_.find('\n');
            if (end != std::string::npos) {
                *line = outBuffer_.substr(0, end);
                outBuffer_.erase(0, end + 1);
                return true;
            }
            if (!Fill(out_, &outBuffer_, deadline)) return false;
        }
    }

    // Waits for the child to end; on timeout it is killed and `exited` is false.
    Outcome Wait(int timeoutMs = 20000) {
        long long deadline = NowMs() + timeoutMs;
        Outcome outcome;
        int status = 0;
        for (;;) {
            pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) break;
            if (NowMs() >= deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                reaped_ = true;
                return outcome;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        reaped_ = true;
        outcome.exited = WIFEXITED(status);
        outcome.code = outcome.exited ? WEXITSTATUS(status) : -1;
        DrainAll();
        return outcome;
    }

    void Kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        reaped_ = true;
    }

    // All output gathered so far (after Wait: everything the child wrote).
    const std::string& Out() const { return outBuffer_; }
    const std::string& Err() const { return errBuffer_; }

  private:
    static std::vector<std::string> Environment(const std::map<std::string, std::string>& env) {
        std::map<std::string, std::string> merged;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            size_t eq = entry.find('=');
            if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        for (const auto& [key, value] : env) merged[key] = value;
        std::vector<std::string> out;
        for (const auto& [key, value] : merged) out.push_back(key + "=" + value);
        return out;
    }

    static bool Fill(int fd, std::string* buffer, long long deadline) {
        long long remaining = deadline - NowMs();
        if (remaining <= 0) return false;
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(remaining)) <= 0) return false;
        char chunk[4096];
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) return false;
        buffer->append(chunk, static_cast<size_t>(n));
        return true;
    }

    void DrainAll() {
        long long deadline = NowMs() + 2000;
        while (Fill(out_, &outBuffer_, deadline)) {
        }
        while (Fill(err_, &errBuffer_, deadline)) {
        }
    }

    pid_t pid_ = -1;
    bool reaped_ = false;
    int out_ = -1;
    int err_ = -1;
    std::string outBuffer_;
    std::string errBuffer_;
};

// Polls `condition` every few milliseconds until it holds or time runs out.
template <class Condition>
bool WaitUntil(Condition condition, int timeoutMs = 20000) {
    long long deadline = NowMs() + timeoutMs;
    while (!condition()) {
        if (NowMs() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace testing_support
