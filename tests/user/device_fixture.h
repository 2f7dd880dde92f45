// A fresh simulated device for the tests of the window manager: its own
// temporary home and server, a headless screen of a chosen size, the test's
// process one of its programs, and a dialog whose procedure records what it
// receives.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/ce_api.h"
#include "tests/user/real_device.h"
#include "user/user_internal.h"

namespace usertest {

// Ends the test process when a test outlives its time: a wait that never
// returns must fail, not hang.
class Watchdog {
  public:
    explicit Watchdog(std::chrono::seconds limit) {
        thread_ = std::thread([this, limit] {
            std::unique_lock lock(mutex_);
            if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
                std::fprintf(stderr, "watchdog: the test did not finish in time\n");
                std::fflush(nullptr);
                _exit(3);
            }
        });
    }
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_all();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread thread_;
};

struct Received {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// The recording dialog procedure: every message is logged; a handler may
// be set per message number, whose result is the procedure's.
struct Recorder {
    std::vector<Received> log;
    std::map<UINT, std::function<INT_PTR(HWND, WPARAM, LPARAM)>> handlers;

    std::vector<Received> Of(UINT message) const {
        std::vector<Received> out;
        for (const Received& r : log) {
            if (r.message == message) out.push_back(r);
        }
        return out;
    }
    size_t Count(UINT message) const { return Of(message).size(); }
    void Clear() { log.clear(); }
};

inline Recorder*& CurrentRecorder() {
    static Recorder* recorder = nullptr;
    return recorder;
}

inline INT_PTR CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Recorder* r = CurrentRecorder();
    if (r == nullptr) return FALSE;
    r->log.push_back(Received{window, message, wParam, lParam});
    auto it = r->handlers.find(message);
    return it == r->handlers.end() ? FALSE : it->second(window, wParam, lParam);
}

// A plain dialog template as a resource compiler writes it.
inline std::vector<uint8_t> DialogTemplate(const std::u16string& title, DWORD style, DWORD exStyle,
                                           bool withFont = true) {
    std::vector<uint8_t> bytes;
    auto word = [&](uint16_t w) {
        bytes.push_back(static_cast<uint8_t>(w & 0xFF));
        bytes.push_back(static_cast<uint8_t>(w >> 8));
    };
    auto dword = [&](uint32_t d) {
        word(static_cast<uint16_t>(d & 0xFFFF));
        word(static_cast<uint16_t>(d >> 16));
    };
    auto string = [&](const std::u16string& s) {
        for (char16_t c : s) word(static_cast<uint16_t>(c));
        word(0);
    };
    if (withFont) style |= DS_SETFONT;
    dword(style);
    dword(exStyle);
    word(0);               // no controls
    word(0), word(0);      // x, y
    word(360), word(396);  // cx, cy in dialog units
    word(0);               // no menu
    word(0);               // the default class
    string(title);
    if (withFont) {
        word(8);
        string(u"System");
    }
    return bytes;
}

constexpr DWORD kPanelStyle = 0x10C80440;  // visible, caption, system menu, control, font
constexpr DWORD kPanelExStyle = WS_EX_CAPTIONOKBTN;

// A dialog of that template whose procedure records what it receives.
inline HWND CreateRecordingDialog(const std::u16string& title, DWORD style, DWORD exStyle,
                                  HWND parent, LPARAM init) {
    std::vector<uint8_t> bytes = DialogTemplate(title, style, exStyle);
    return CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()),
                                      parent, RecordingProc, init);
}

class DeviceTest : public ::testing::Test {
  protected:
    void SetUp() override { StartDevice(480, 640); }

    void StartDevice(int width, int height) {
        char pattern[] = "/tmp/mirelo-user-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        sim::user::ResetForTesting();
        testdevice::Start(home_, width, height);
        // Started once the server has been forked from this process.
        watchdog_.emplace(std::chrono::seconds(20));
        CurrentRecorder() = &recorder_;
    }

    void TearDown() override {
        sim::user::ResetForTesting();
        testdevice::Leave();
        CurrentRecorder() = nullptr;
        watchdog_.reset();
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }

    HWND CreatePanel(const std::u16string& title = u"Mirelo", DWORD style = kPanelStyle,
                     DWORD exStyle = kPanelExStyle, HWND parent = nullptr, LPARAM init = 0) {
        return CreateRecordingDialog(title, style, exStyle, parent, init);
    }

    void Pump() { testdevice::Pump(); }

    std::optional<Watchdog> watchdog_;
    std::filesystem::path home_;
    Recorder recorder_;
};

}  // namespace usertest
