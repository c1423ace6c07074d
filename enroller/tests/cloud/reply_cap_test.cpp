// The reply collector's cap: a hostile cloud center cannot make the enroller hold more than
// kMaxReplyBytes of a reply (plus its conversion buffer); the piece that would pass it ends the
// transfer, and what was collected stays as it was.
#include <gtest/gtest.h>

#include <string>

#include "cloud/transport.h"

TEST(ReplyCap, CollectsUpToTheCapAndRefusesThePieceBeyond) {
    std::string body(kMaxReplyBytes - 4, 'x');
    char piece[] = "abcd";
    EXPECT_EQ(OnReplyData(piece, 2, 2, &body), 4u);  // size times count, exactly to the cap
    EXPECT_EQ(body.size(), kMaxReplyBytes);
    EXPECT_EQ(body.substr(body.size() - 4), "abcd");
    EXPECT_EQ(OnReplyData(piece, 1, 1, &body), 0u);  // 0 makes libcurl fail the transfer
    EXPECT_EQ(body.size(), kMaxReplyBytes);
}

TEST(ReplyCap, OnePieceLargerThanTheCapIsRefusedWhole) {
    std::string body;
    std::string huge(kMaxReplyBytes + 1, 'y');
    EXPECT_EQ(OnReplyData(&huge[0], 1, huge.size(), &body), 0u);
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(OnReplyData(&huge[0], 1, 16, &body), 16u);  // small pieces still collect
}
