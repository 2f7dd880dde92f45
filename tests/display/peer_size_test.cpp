// Screen sizes from other processes of the device, this test process being the
// hostile peer: a rotation notice or a display owner's answer with a size the
// device cannot have is refused, and the process goes on at its own size.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "control/control.h"
#include "tests/control/child_process.h"

namespace {

using sim::control::Reply;
using sim::control::Request;
using testing_support::Child;
using testing_support::NowMs;
using testing_support::TempHome;

// Sizes that no screen of the device has, each as its two words.
const std::vector<std::string> kUnusable[] = {
    {"17", "640"},  // the bar's ok button would lie left of the screen
    {"1", "640"},
    {"10", "640"},
    {"63", "640"},
    {"480", "4097"},
    {"0", "0"},
    {"-480", "640"},
    {"+480", "640"},
    {"4294967360", "640"},  // 64 once cut to 32 bits
    {"2147483647", "2147483647"},
};

class PeerSizeTest : public ::testing::Test {
  protected:
    void SetUp() override { sim::control::StartServer(); }
    void TearDown() override { sim::control::StopServer(); }

    std::map<std::string, std::string> Env(const std::string& mode) const {
        return {{"MIRELO_DEVICE_HOME", home_.Path().string()},
                {"MIRELO_DEVICE_VIDEO", "headless"},
                {"MIRELO_DEVICE_SCREEN", "480x640"},
                {"PROBE_MODE", mode}};
    }

    static Reply Ask(pid_t pid, std::vector<std::string> words) {
        Reply reply{-1, "no reply", {}};
        sim::control::Call(pid, Request{std::move(words), {}}, &reply, 5000);
        return reply;
    }

    // The next line of the child, serving this process's requests meanwhile.
    static bool ReadServing(Child& child, std::string* line) {
        long long deadline = NowMs() + 10000;
        while (NowMs() < deadline) {
            if (child.ReadLine(line, 5)) return true;
            sim::control::Pump(5);
        }
        return false;
    }

    TempHome home_;
};

// The probe's windows are shown by the device's server: what the probe took
// of a notice is seen in the place the server lists for its window.
TEST_F(PeerSizeTest, ARotationNoticeWithAnUnusableSizeIsRefused) {
    Child probe(DEVICE_PROBE, {}, Env("panel"));
    std::string line;
    ASSERT_TRUE(probe.ReadLine(&line)) << probe.Err();
    ASSERT_EQ(line, "activate 1");
    auto probeClient = [&] {
        pid_t server = sim::control::DisplayOwner();
        Reply status = server ? Ask(server, {"status"}) : Reply{-1, "no screen yet", {}};
        nlohmann::json screen = nlohmann::json::parse(status.text, nullptr, false);
        if (status.status != 0 || !screen.is_object()) return nlohmann::json();
        for (const auto& w : screen["windows"]) {
            if (w["pid"] == probe.Pid() && w["visible"] == true) return w["client"];
        }
        return nlohmann::json();
    };
    const nlohmann::json before = nlohmann::json::array({0, 52, 480, 588});
    ASSERT_TRUE(testing_support::WaitUntil([&] { return probeClient() == before; }))
        << probeClient();
    for (const auto& size : kUnusable) {
        SCOPED_TRACE(size[0] + " " + size[1]);
        Reply reply = Ask(probe.Pid(), {"rotate-notify", size[0], size[1]});
        EXPECT_EQ(reply.status, 2) << reply.text;
        ASSERT_EQ(Ask(probe.Pid(), {"ping"}).status, 0) << "the program is gone: " << probe.Err();
        EXPECT_EQ(probeClient(), before);
    }
    for (const auto& words : {std::vector<std::string>{"rotate-notify"},
                              std::vector<std::string>{"rotate-notify", "480"},
                              std::vector<std::string>{"rotate-notify", "480", "640", "1"}}) {
        EXPECT_EQ(Ask(probe.Pid(), words).status, 2);
    }

    // The range's ends are real screens, bar and all.
    for (const auto& size :
         {std::vector<std::string>{"64", "4096"}, std::vector<std::string>{"4096", "64"}}) {
        Reply reply = Ask(probe.Pid(), {"rotate-notify", size[0], size[1]});
        EXPECT_EQ(reply.status, 0) << reply.text;
        EXPECT_EQ(reply.text, size[0] + " " + size[1]);
        ASSERT_EQ(Ask(probe.Pid(), {"ping"}).status, 0) << "the program is gone: " << probe.Err();
        const int width = std::stoi(size[0]), height = std::stoi(size[1]);
        EXPECT_EQ(probeClient(), nlohmann::json::array({0, 26, width, height - 26}));
        EXPECT_EQ(Ask(sim::control::DisplayOwner(), {"screenshot"}).blob.size(), 480u * 640 * 2);
    }
}

// This process shows the screen and answers "screen-size" as told; a process
// joining the device asks it for the size it starts with.
TEST_F(PeerSizeTest, AJoiningProcessKeepsItsSizeWhenTheOwnerGivesAnUnusableOne) {
    ASSERT_TRUE(sim::control::ClaimDisplay());
    std::string answer;
    sim::control::RegisterHandler("screen-size", [&](const Request&, sim::control::PendingId p) {
        sim::control::Complete(p, Reply{0, answer, {}});
    });
    std::vector<std::string> answers = {"640 480 1", "640", "abc", " 640 480"};
    for (const auto& size : kUnusable) answers.push_back(size[0] + " " + size[1]);
    for (const std::string& given : answers) {
        SCOPED_TRACE("'" + given + "'");
        answer = given;
        Child finder(DEVICE_PROBE, {}, Env("finder"));
        std::string line;
        ASSERT_TRUE(ReadServing(finder, &line)) << finder.Err();
        EXPECT_EQ(line, "screen 480 640");
        while (ReadServing(finder, &line) && line != "done") {
        }
        testing_support::Outcome outcome = finder.Wait();
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.code, 0);
        std::string err = finder.Err();
        EXPECT_NE(err.find("no usable size"), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    // A turned screen is taken as it is.
    answer = "640 480";
    Child finder(DEVICE_PROBE, {}, Env("finder"));
    std::string line;
    ASSERT_TRUE(ReadServing(finder, &line)) << finder.Err();
    EXPECT_EQ(line, "screen 640 480");
}

}  // namespace
