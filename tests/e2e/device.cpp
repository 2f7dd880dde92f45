/*
 * Runs programs as child processes for the end-to-end tests and turns what they print and draw
 * into values a test can compare. A Device keeps one environment that names its home, and both
 * Start and Tool pass it on, so the program and the tool meet in the same folder. Must goes
 * through Tool and RunCommand to Spawn, and WaitUntil then collects the exit code. Start records
 * each pid in started_; WaitExit and Kill take it out once the process is gone.
 */
#include "device.h"

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// mkdtemp replaces the six X's in place and creates the folder, so `pattern` holds the real name
// afterwards, such as /tmp/mirelo-e2e-a1B2c3.
std::filesystem::path MakeTempDir(const char* prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// The test's own environment with `overrides` laid over it. An override can replace a variable but
// not unset it.
std::vector<std::string> MergeEnvironment(const Env& overrides) {
    Env merged;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // Split at the first '=', so a value may contain more of them: "A=b=c" gives A and "b=c".
        auto eq = entry.find('=');
        if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : overrides) merged[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : merged) out.push_back(k + "=" + v);
    return out;
}

// The result points into `strings`, which must stay alive and unchanged while it is in use. The
// closing null is how exec finds the end of argv and envp.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

pid_t Spawn(const std::vector<std::string>& argv, const Env& env, int outFd, int errFd) {
    std::vector<std::string> args = argv;
    std::vector<std::string> envStrings = MergeEnvironment(env);
    auto argp = Pointers(args);
    auto envp = Pointers(envStrings);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null, so a child that reads gets end of file instead of waiting on
    // the test's terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // dup2 clears close-on-exec on the copy, so the child keeps descriptors 1 and 2 while the
    // pipe's own ends close at exec. A negative descriptor leaves the child with the test's own
    // output.
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    if (errFd >= 0) posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (rc != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    return pid;
}

// Waits for `pid`; its exit code (128 + signal when killed), or -1 when it
// has not ended by `deadline`.
int WaitUntil(pid_t pid, Clock::time_point deadline) {
    for (;;) {
        int status = 0;
        // The process is asked before the clock, so a deadline already past still gives one real
        // check.
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
        }
        // waitpid failed, for example because the child was already collected; -2 keeps this apart
        // from a timeout.
        if (r < 0) return -2;
        if (Clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

std::filesystem::path MireloPath() {
    return MIRELO_EXECUTABLE;
}
std::filesystem::path ToolPath() {
    return MIRELO_DEVICE_EXECUTABLE;
}

// Collects both outputs while the command runs, since a command that fills an unread pipe would
// block. A command that overruns is killed and reported as -1, with what it had printed until
// then.
RunResult RunCommand(const std::vector<std::string>& argv, const Env& env,
                     std::chrono::milliseconds timeout) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = Spawn(argv, env, out[1], err[1]);
    // The child now has its own copies. While the parent held a write end open, read would never
    // report end of file and the loop would run to the deadline.
    close(out[1]);
    close(err[1]);
    RunResult result;
    auto deadline = Clock::now() + timeout;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                // poll skips entries with a negative descriptor, so a finished stream no longer
                // wakes the loop while the other is still read.
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
            }
        }
    }
    close(out[0]);
    close(err[0]);
    // End of output is not the end of the process, which gets the rest of the same deadline to
    // exit.
    result.exitCode = WaitUntil(pid, deadline);
    if (result.exitCode == -1) {
        kill(pid, SIGKILL);
        // Reaps the killed child, so no zombie is left behind.
        waitpid(pid, nullptr, 0);
    }
    return result;
}

Device::Device(Env env) : env_(std::move(env)) {
    auto it = env_.find("MIRELO_DEVICE_HOME");
    if (it != env_.end()) {
        home_ = it->second;
    } else {
        home_ = MakeTempDir("mirelo-e2e-");
        ownHome_ = true;
        // A home made here goes into env_ as well, because the child processes learn it from
        // there.
        env_["MIRELO_DEVICE_HOME"] = home_.string();
    }
    // emplace keeps a value that is already there, so a test can ask for "window" and still get
    // headless by default.
    env_.emplace("MIRELO_DEVICE_VIDEO", "headless");
}

Device::~Device() {
    for (pid_t pid : started_) Kill(pid);
    // A home named by the caller stays; the error_code overload reports a failed removal without
    // throwing from the destructor.
    if (ownHome_) {
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }
}

Env Device::Environment(const Env& extra) const {
    Env env = env_;
    for (const auto& [k, v] : extra) env[k] = v;
    return env;
}

pid_t Device::Start(const std::filesystem::path& program, const Env& extra) {
    std::filesystem::path exe = program.empty() ? MireloPath() : program;
    pid_t pid = Spawn({exe.string()}, Environment(extra), -1, -1);
    started_.push_back(pid);
    return pid;
}

int Device::WaitExit(pid_t pid, std::chrono::milliseconds timeout) {
    int code = WaitUntil(pid, Clock::now() + timeout);
    // After a timeout the pid stays in started_, since the process still runs.
    if (code != -1) std::erase(started_, pid);
    return code;
}

bool Device::Running(pid_t pid) {
    // A deadline of now makes WaitUntil probe once without sleeping; -1 then means still running.
    return WaitUntil(pid, Clock::now()) == -1;
}

void Device::Kill(pid_t pid) {
    // SIGKILL takes effect asynchronously; waiting here means the process is gone on return, so a
    // test can restart at once.
    if (kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
    std::erase(started_, pid);
}

RunResult Device::Tool(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
    std::vector<std::string> argv = {ToolPath().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv, Environment({}), timeout);
}

std::string Device::Must(const std::vector<std::string>& args) {
    RunResult r = Tool(args);
    if (r.exitCode != 0) {
        std::string words;
        for (const auto& a : args) words += " " + a;
        throw std::runtime_error("mirelo-device" + words + " exited " + std::to_string(r.exitCode) +
                                 ": " + r.err);
    }
    return r.out;
}

Json Device::Status() {
    return Json::parse(Must({"status"}));
}

Json Device::WaitForPanel(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        RunResult r = Tool({"status"});
        if (r.exitCode == 0) {
            // Parsing without exceptions turns incomplete output into a discarded value, and the
            // loop tries again.
            Json status = Json::parse(r.out, nullptr, false);
            if (!status.is_discarded()) {
                for (const auto& w : status["windows"])
                    if (w["title"] == "Mirelo" && w["visible"] == true) return status;
            }
        }
        if (Clock::now() >= deadline) throw std::runtime_error("the panel did not appear");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Image Device::Screenshot() {
    // The picture goes beside the home, not into it, so taking one adds nothing to the folder
    // under test.
    std::filesystem::path file = home_.parent_path() / (home_.filename().string() + "-shot.png");
    Must({"screenshot", file.string()});
    Image image = ReadPng(file);
    std::filesystem::remove(file);
    return image;
}

std::string Device::Record() {
    // "record <18 hex digits> volume <8 hex digits>"
    std::string line = Must({"codec"});
    // "record " takes 7 characters, so the 18 digits start at 7; " volume " adds 8, which puts the
    // volume at 7 + 18 + 8 = 33.
    return line.substr(7, 18);
}

std::string Device::Volume() {
    std::string line = Must({"codec"});
    return line.substr(33, 8);
}

Image ReadPng(const std::filesystem::path& file) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, file.c_str()))
        throw std::runtime_error("cannot read " + file.string());
    png.format = PNG_FORMAT_RGB;
    // The size depends on the format, so the format must be set first. RGB has libpng convert the
    // picture to three bytes a pixel.
    std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr))
        throw std::runtime_error("cannot decode " + file.string());
    Image image;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgb.resize(static_cast<size_t>(image.width) * image.height);
    for (size_t i = 0; i < image.rgb.size(); ++i)
        image.rgb[i] = (bytes[i * 3] << 16) | (bytes[i * 3 + 1] << 8) | bytes[i * 3 + 2];
    return image;
}

}  // namespace e2e
