// The screen's claim while others look at it: queries of mirelo-device and a
// second copy that loses the start race must never keep a start from
// showing, nor hide the one that shows from the tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "device.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr int kStartsAtOnce = 4;
constexpr int kLookers = 3;

std::vector<pid_t> PanelOwners(const Json& status) {
    std::vector<pid_t> owners;
    for (const auto& w : status["windows"])
        if (w["title"] == "Mirelo" && w["visible"] == true) owners.push_back(w["pid"]);
    return owners;
}

// Waits, with a generous bound, until the tool finds a program showing the
// panel (the status then comes from that program itself); its status, or
// null when none ever showed.
Json WaitForShownPanel(Device& device) {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    do {
        RunResult r = device.Tool({"status"});
        Json status = Json::parse(r.out, nullptr, false);
        if (r.exitCode == 0 && !status.is_discarded() && !PanelOwners(status).empty()) {
            return status;
        }
        std::this_thread::sleep_for(5ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return Json();
}

TEST(ScreenClaim, EveryStartShowsOrFindsTheOwnerWhileQueriesRace) {
    Device device;
    std::atomic<bool> stop{false};
    std::atomic<int> queries{0};
    std::vector<std::thread> lookers;
    for (int i = 0; i < kLookers; ++i) {
        lookers.emplace_back([&] {
            while (!stop) {
                device.Tool({"status"});
                ++queries;
            }
        });
    }
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<pid_t> starts;
        for (int i = 0; i < kStartsAtOnce; ++i) starts.push_back(device.Start());
        Json status = WaitForShownPanel(device);
        ASSERT_FALSE(status.is_null()) << "no start showed its panel to the tool";
        std::vector<pid_t> owners = PanelOwners(status);
        ASSERT_EQ(owners.size(), 1u);
        pid_t shown = owners[0];
        ASSERT_NE(std::find(starts.begin(), starts.end(), shown), starts.end()) << shown;
        // The others found the one that runs, brought it forward and ended.
        for (pid_t other : starts) {
            if (other != shown) {
                ASSERT_EQ(device.WaitExit(other, 5s), 0) << "a start neither showed nor ended";
            }
        }
        device.Kill(shown);
    }
    stop = true;
    for (std::thread& t : lookers) t.join();
    EXPECT_GT(queries.load(), 100);
}

}  // namespace
}  // namespace e2e
