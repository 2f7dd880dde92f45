// The device server's channel: messages arrive whole and in order however
// the stream cuts them, a descriptor sent along arrives with its message and
// still reaches the same memory, and a peer that goes is noticed.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstring>
#include <string>
#include <vector>

#include "control/session.h"

namespace {

using sim::control::Session;
using sim::control::UniqueFd;

struct Pair {
    Session sender;
    Session receiver;
};

Pair Connected() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    return Pair{Session(UniqueFd(fds[0])), Session(UniqueFd(fds[1]))};
}

std::string Frame(const std::string& payload) {
    std::string frame;
    sim::control::AppendFrameHeader(&frame, static_cast<uint32_t>(payload.size()));
    return frame + payload;
}

std::vector<std::string> TakeAll(Session& s) {
    std::vector<std::string> got;
    while (auto m = s.Next()) got.emplace_back(*m);
    return got;
}

TEST(Session, MessagesArriveWholeAndInOrder) {
    Pair p = Connected();
    std::string big(100000, 'x');  // more than one read takes, less than the socket holds
    ASSERT_TRUE(p.sender.Send(Frame(big)));
    ASSERT_TRUE(p.sender.Send(Frame("damage")));
    std::vector<std::string> got;
    while (got.size() < 2) {
        ASSERT_TRUE(p.receiver.Receive());
        for (std::string& m : TakeAll(p.receiver)) got.push_back(std::move(m));
    }
    EXPECT_EQ(got[0], big);
    EXPECT_EQ(got[1], "damage");
    EXPECT_FALSE(p.receiver.TakeDescriptor().Valid());
}

TEST(Session, ADescriptorTravelsWithItsMessage) {
    Pair p = Connected();
    UniqueFd memory(::memfd_create("session-test", MFD_CLOEXEC));
    ASSERT_EQ(::ftruncate(memory.Get(), 4096), 0);
    ASSERT_EQ(::pwrite(memory.Get(), "pixels", 6, 0), 6);
    ASSERT_TRUE(p.sender.Send(Frame("surface"), memory.Get()));
    ASSERT_TRUE(p.receiver.Receive());
    std::optional<std::string_view> m = p.receiver.Next();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(*m, "surface");
    UniqueFd received = p.receiver.TakeDescriptor();
    ASSERT_TRUE(received.Valid());
    char text[7] = {};
    ASSERT_EQ(::pread(received.Get(), text, 6, 0), 6);
    EXPECT_STREQ(text, "pixels");
    EXPECT_FALSE(p.receiver.TakeDescriptor().Valid());
}

TEST(Session, APeerThatGoesIsNoticedAfterWhatItSent) {
    Pair p = Connected();
    ASSERT_TRUE(p.sender.Send(Frame("last words")));
    p.sender.Close();
    EXPECT_FALSE(p.receiver.Receive());
    std::optional<std::string_view> m = p.receiver.Next();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(*m, "last words");
    EXPECT_FALSE(p.sender.Send(Frame("more")));
}

// A peer that sends without pause is read a bounded amount at a time, and
// the receiver never holds more than one whole frame beyond what it took.
TEST(Session, AFloodIsReadInBoundedParts) {
    Pair p = Connected();
    int big = 4 << 20;
    ::setsockopt(p.sender.Fd(), SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    std::string burst;
    for (int i = 0; i < 20000; ++i) burst += Frame(std::string(87, 'a' + i % 26));
    ::fcntl(p.sender.Fd(), F_SETFL, O_NONBLOCK);
    ASSERT_TRUE(p.sender.Post(burst.substr(0, sim::control::kMaxSessionBacklog)));
    size_t taken = 0;
    for (int round = 0; round < 1000 && taken < 10000; ++round) {
        ASSERT_TRUE(p.receiver.Receive(4096));
        EXPECT_LE(p.receiver.Held(), 4096u + 4 + sim::control::kMaxSessionPayload);
        taken += TakeAll(p.receiver).size();
        EXPECT_LE(p.receiver.Held(), 95u);  // at most a part of the next frame
        ASSERT_TRUE(p.sender.Flush());
    }
    EXPECT_GE(taken, 10000u);
}

// Frames larger than a session carries, and senders that never read, are
// refused before anything is allocated for them.
TEST(Session, BoundsAreKeptBothWays) {
    Pair p = Connected();
    std::string header;
    sim::control::AppendFrameHeader(&header, sim::control::kMaxSessionPayload + 1);
    ASSERT_TRUE(p.sender.Send(header));
    EXPECT_FALSE(p.receiver.Receive());
    EXPECT_FALSE(p.receiver.Next().has_value());

    Pair q = Connected();
    std::string frame = Frame(std::string(60000, 'z'));
    bool refused = false;
    for (int i = 0; i < 100 && !refused; ++i) refused = !q.sender.Post(frame);
    EXPECT_TRUE(refused) << "a peer that reads nothing is given up on";
    EXPECT_TRUE(q.sender.WantsWrite());
}

}  // namespace
