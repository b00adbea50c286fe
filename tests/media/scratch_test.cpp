#include "media/scratch.h"

#include <gtest/gtest.h>

#include <cstring>

namespace brevonix::media {
namespace {

TEST(Scratch, BuffersLetGoInAScopeServeTheNextPictureAndGoWithTheScope) {
    const std::uint8_t* first = nullptr;
    {
        const ScratchScope scope;
        {
            ScratchBytes a(1000);
            std::memset(a.data(), 7, a.size());
            first = a.data();
        }
        ScratchBytes again(600);  // fits the kept one
        EXPECT_EQ(again.data(), first);
        EXPECT_EQ(again.size(), 600u);
        ScratchBytes larger(5000);  // nothing kept fits
        EXPECT_NE(larger.data(), first);
        ScratchBytes moved = std::move(again);
        EXPECT_EQ(moved.data(), first);
        EXPECT_EQ(again.data(), nullptr);
    }
    // Without a scope every buffer is its own; the kept ones went with the scope.
    ScratchBytes outside(600);
    ASSERT_NE(outside.data(), nullptr);
    EXPECT_EQ(outside.size(), 600u);
}

}  // namespace
}  // namespace brevonix::media
