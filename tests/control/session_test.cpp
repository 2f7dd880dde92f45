// The device server's channel: messages arrive whole and in order however
// the stream cuts them, a descriptor sent along arrives with its message and
// still reaches the same memory, and a peer that goes is noticed.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "control/session.h"

namespace {

using sim::control::Request;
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

TEST(Session, MessagesArriveWholeAndInOrder) {
    Pair p = Connected();
    std::string big(100000, 'x');  // more than one read takes, less than the socket holds
    ASSERT_TRUE(p.sender.Send({{"state"}, big}));
    ASSERT_TRUE(p.sender.Send({{"damage", "16"}, {}}));
    std::vector<Request> got;
    while (got.size() < 2) {
        ASSERT_TRUE(p.receiver.Receive());
        while (auto m = p.receiver.Next()) got.push_back(*m);
    }
    EXPECT_EQ(got[0].words, std::vector<std::string>{"state"});
    EXPECT_EQ(got[0].blob, big);
    EXPECT_EQ(got[1].words, (std::vector<std::string>{"damage", "16"}));
    EXPECT_FALSE(p.receiver.TakeDescriptor().Valid());
}

TEST(Session, ADescriptorTravelsWithItsMessage) {
    Pair p = Connected();
    UniqueFd memory(::memfd_create("session-test", MFD_CLOEXEC));
    ASSERT_EQ(::ftruncate(memory.Get(), 4096), 0);
    ASSERT_EQ(::pwrite(memory.Get(), "pixels", 6, 0), 6);
    ASSERT_TRUE(p.sender.Send({{"surface", "16", "32", "32"}, {}}, memory.Get()));
    ASSERT_TRUE(p.receiver.Receive());
    std::optional<Request> m = p.receiver.Next();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->words[0], "surface");
    UniqueFd received = p.receiver.TakeDescriptor();
    ASSERT_TRUE(received.Valid());
    char text[7] = {};
    ASSERT_EQ(::pread(received.Get(), text, 6, 0), 6);
    EXPECT_STREQ(text, "pixels");
    EXPECT_FALSE(p.receiver.TakeDescriptor().Valid());
}

TEST(Session, APeerThatGoesIsNoticedAfterWhatItSent) {
    Pair p = Connected();
    ASSERT_TRUE(p.sender.Send({{"state"}, "last words"}));
    p.sender.Close();
    EXPECT_FALSE(p.receiver.Receive());
    std::optional<Request> m = p.receiver.Next();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->blob, "last words");
    EXPECT_FALSE(p.sender.Send({{"state"}, {}}));
}

}  // namespace
