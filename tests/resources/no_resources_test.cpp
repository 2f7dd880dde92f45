// An executable linked without resources: the blob is empty and nothing is
// found, rather than a link error or a crash.
#include <gtest/gtest.h>

#include "kernel/resources.h"

namespace {

TEST(NoResources, NothingIsFound) {
    EXPECT_TRUE(sim::res::LinkedBlob().empty());
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(101), RT_DIALOG), nullptr);
    EXPECT_EQ(FindResourceW(nullptr, L"HI_RES_AWARE", L"CEUX"), nullptr);
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(109)), nullptr);
}

}  // namespace
