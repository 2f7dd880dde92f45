// A simulated device for end-to-end tests: a fresh home, the real `mirelo`
// started as a process, and the real `mirelo-device` to drive and inspect it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using Json = nlohmann::json;
using Env = std::map<std::string, std::string>;

struct RunResult {
    int exitCode = -1;  // -1: did not end in time
    std::string out;
    std::string err;
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB, top row first
    uint32_t At(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

class Device {
  public:
    // `env` shapes the device (MIRELO_DEVICE_SCREEN and the like); the home
    // is a fresh temporary folder unless `env` names one.
    explicit Device(Env env = {});
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const std::filesystem::path& Home() const { return home_; }

    // Starts a program (by default the built `mirelo`) on this device.
    pid_t Start(const std::filesystem::path& program = {}, const Env& extra = {});
    // Waits for a started process to end; its exit code, or -1 on timeout.
    // The limit only ends a wait for a process that hangs: generous, so
    // that a loaded machine is not taken for a hang.
    int WaitExit(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool Running(pid_t pid);
    void Kill(pid_t pid);

    // Runs mirelo-device with these arguments.
    RunResult Tool(const std::vector<std::string>& args,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Runs mirelo-device and expects exit code 0.
    std::string Must(const std::vector<std::string>& args);

    Json Status();
    // Waits until the program's dialog is on screen (bounded); its status.
    Json WaitForPanel(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    Image Screenshot();

    // The wave driver's state as `mirelo-device codec` prints it.
    std::string Record();
    std::string Volume();

  private:
    Env Environment(const Env& extra) const;

    Env env_;
    std::filesystem::path home_;
    bool ownHome_ = false;
    std::vector<pid_t> started_;
};

// The built executables.
std::filesystem::path MireloPath();
std::filesystem::path ToolPath();

// Runs any command with an environment; for helpers of the tests.
RunResult RunCommand(const std::vector<std::string>& argv, const Env& env,
                     std::chrono::milliseconds timeout);

Image ReadPng(const std::filesystem::path& file);

}  // namespace e2e
