#include "models/undo_history.h"

#include <gtest/gtest.h>

namespace brevonix::vault {
namespace {

UndoEntry entry(const std::string& label) {
    return {label, {LineageCoverAction{"r", std::nullopt}}, {LineageCoverAction{"r", "c"}}};
}

TEST(UndoHistory, HoldsSixtyEntriesAndForgetsRedoOnANewChange) {
    UndoHistory h;
    for (int i = 1; i <= 61; ++i) h.push(entry("e" + std::to_string(i)));
    for (int i = 61; i >= 2; --i) ASSERT_EQ(h.pop_undo()->label, "e" + std::to_string(i));
    EXPECT_FALSE(h.pop_undo());  // the first one fell off

    h.push(entry("a"));
    h.pop_undo();
    EXPECT_EQ(h.view(), (UndoStateView{false, std::nullopt, true, "a"}));
    h.push({"nothing to do", {}, {}});
    EXPECT_TRUE(h.view().can_redo);  // an empty entry changes nothing
    EXPECT_EQ(h.pop_redo()->label, "a");
    EXPECT_EQ(h.view(), (UndoStateView{true, "a", false, std::nullopt}));
    h.clear();
    EXPECT_EQ(h.view(), UndoStateView{});
}

}  // namespace
}  // namespace brevonix::vault
