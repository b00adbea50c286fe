/*
 * Checks a budget of bytes and time that a scope object sets for its own thread. Reads are charged
 * to the innermost scope, and the outer one applies again when the inner ends.
 */
#include "common/read_budget.h"

#include <gtest/gtest.h>

#include <thread>

namespace brevonix::media_multimodal {
namespace {

using std::chrono::milliseconds;

TEST(ReadBudget, BytesAndTimeRunOutInTheInnermostScopeOnly) {
    EXPECT_TRUE(read_budget_take(std::uint64_t{1} << 40));  // no scope: nothing is refused
    {
        ReadBudgetScope outer(milliseconds(60'000), 100);
        EXPECT_TRUE(read_budget_take(60));
        // 60 + 41 is 101, over the limit. The next 40 fits exactly, which it would not if the
        // refused 41 had been charged.
        EXPECT_FALSE(read_budget_take(41));  // refused whole, nothing taken
        EXPECT_TRUE(read_budget_take(40));
        EXPECT_EQ(outer.what_ran_out(), "bytes");
        {
            ReadBudgetScope inner(milliseconds(1), 1'000);
            std::this_thread::sleep_for(milliseconds(5));
            EXPECT_FALSE(read_budget_left());
            EXPECT_FALSE(read_budget_take(1));
            EXPECT_EQ(inner.what_ran_out(), "time");
        }
        // Time is left, so this holds although all 100 bytes are taken; the next byte is still
        // refused.
        EXPECT_TRUE(read_budget_left());
        EXPECT_FALSE(read_budget_take(1));
        EXPECT_TRUE(outer.spent());
    }
    EXPECT_TRUE(read_budget_left());
    ReadBudgetScope fresh(milliseconds(60'000), 10);
    EXPECT_FALSE(fresh.spent());
    EXPECT_EQ(fresh.what_ran_out(), "");
    // Another thread has no scope of its own.
    bool elsewhere = false;
    // 1,000 is more than the 10 bytes of fresh, so acceptance shows that the scope does not reach
    // this thread.
    std::thread([&] { elsewhere = read_budget_take(1'000); }).join();
    EXPECT_TRUE(elsewhere);
}

}  // namespace
}  // namespace brevonix::media_multimodal
