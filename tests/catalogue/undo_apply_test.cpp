#include "commands/undo_apply.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "catalogue/catalogue_fixture.h"
#include "common/atomic_write.h"
#include "common/file_io.h"
#include "db/cache_dir.h"

namespace brevonix::vault {
namespace {

namespace fs = std::filesystem;

class UndoActions : public testing::CatalogueFixture {
protected:
    void SetUp() override {
        use_vault();
        write_and_index({testing::image_meta("ast_a")});
        snapshots_ = db::local_cache_dir(vault_) / "undo-snapshots";
        fs::create_directories(snapshots_);
    }
    void push(UndoEntry entry) {
        state.write([&](SharedCoreState& s) { s.undo_history.push(std::move(entry)); });
    }
    fs::path snapshots_;
};

TEST_F(UndoActions, AStoredFileComesBackFromItsSnapshot) {
    const std::string earlier = testing::small_png(3, 2);
    media::write_atomic_impl(snapshots_ / "a.png", earlier, false);
    push({"裁剪图片", {AssetFileSnapshotAction{"ast_a", snapshots_ / "a.png"}}, {}});
    EXPECT_EQ(undo(), "裁剪图片");
    EXPECT_EQ(read_file_bytes(dirs_["ast_a"] / "picture.png"), earlier);
    EXPECT_EQ(meta("ast_a").file_size, earlier.size());
    EXPECT_EQ(meta("ast_a").stored_sha256, media::compute_sha256_hex(earlier));
    expect_rebuild_matches("after the file came back");
}

TEST_F(UndoActions, TheFirstFailingActionStopsTheListAndTheEntryStaysForRedo) {
    push({"两步",
          {OrgPatchAction{{.asset_id = "ast_a", .rating = 3}}, OrgPatchAction{{.asset_id = "ast_gone", .rating = 2}},
           OrgPatchAction{{.asset_id = "ast_a", .rating = 4}}},
          {OrgPatchAction{{.asset_id = "ast_a", .rating = 1}}}});
    EXPECT_EQ(call("cmd_undo").text, "Asset not found: ast_gone");
    EXPECT_EQ(meta("ast_a").organization.rating, 3);
    EXPECT_EQ(facts_about("ast_a|")[0].substr(0, 48), "ast_a|ast_a|ai_gen|<null>|<null>|<null>|3|0|0|0|");
    EXPECT_EQ(undo_view(), (UndoStateView{false, std::nullopt, true, "两步"}));
    EXPECT_EQ(redo(), "两步");
    EXPECT_EQ(meta("ast_a").organization.rating, 1);

    const fs::path gone = snapshots_ / "gone.png";
    push({"裁剪图片", {AssetFileSnapshotAction{"ast_a", gone}}, {}});
    const auto out = call("cmd_undo");
    EXPECT_EQ(out.text.rfind(fmt::format("撤销快照文件已不可用 ({}): ", gone.string()), 0), 0u) << out.text;
}

}  // namespace
}  // namespace brevonix::vault
