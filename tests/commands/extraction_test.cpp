/*
 * Runs the two extraction commands through the command table against a real vault: one stores a
 * video frame sent as base64, the other stores the pictures found inside a presentation. Both fail
 * without a vault. With one, a test first ingests a source asset and passes its id to the command,
 * and the answer describes new assets rooted in that source.
 */
#include "commands/extraction.h"

#include <gtest/gtest.h>

#include "common/encoding.h"
#include "db/open.h"
#include "ingest/ingest_core.h"
#include "media/media_fixtures.h"
#include "media/zip_fixture.h"
#include "vault/command_fixture.h"

namespace brevonix::vault {
namespace {

using codec::json;

class ExtractionCommands : public testing::CommandFixture {
protected:
    ExtractionCommands() { register_extraction_commands(table); }

    std::string add_asset(const std::string& file_name, const std::string& title, const std::string& bytes) {
        auto db = db::open_vault_db(vault_);
        models::IngestAssetPayload p;
        p.provider = "midjourney";
        p.origin_type = "ai_gen";
        p.file_name = file_name;
        p.title = title;
        return ingest_asset_bytes_with_edge_override(vault_, db, p, bytes, std::nullopt).asset_id;
    }
    static std::string picture(double red) {
        return testing::png_bytes(testing::solid_image(6, 4, {red, 40, 90}));
    }
};

TEST_F(ExtractionCommands, NeedAVaultAndAReadableRequest) {
    // The frame request has its required members, so the missing vault is what fails. Further
    // down, the same request without `frame_base64` is refused by name.
    const json frame = {{"video_asset_id", "v"}, {"frame_base64", "AAAA"}};
    for (const auto& [name, args] : {std::pair{"cmd_extract_video_frame", json{{"request", frame}}},
                                     std::pair{"cmd_extract_pptx_images", json{{"assetId", "d"}}}}) {
        const auto out = call(name, args);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.text, "Vault not configured") << name;
    }
    use_vault();
    const auto out = call("cmd_extract_video_frame", {{"request", {{"video_asset_id", "v"}}}});
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.text, "invalid args `request` for command `cmd_extract_video_frame`: missing field `frame_base64`");
}

TEST_F(ExtractionCommands, FrameAnswersTheDetailAndTheDeckItsItems) {
    use_vault();
    // The title given here is the prefix of the titles that the extracted frame gets.
    const std::string video = add_asset("walk.txt", "街景", "a text asset: any asset is accepted as the source");
    // The array form of the request, members in declaration order.
    const json detail = ok("cmd_extract_video_frame",
                           {{"request", json::array({video, "data:image/png;base64," + encoding::base64_encode(picture(10)),
                                                     65432, nullptr, " 夜色 ", true})}});
    // The time is 65432 ms: 65 seconds make 01:05, and the remaining 432 ms are cut to one digit,
    // .4.
    EXPECT_EQ(detail["item"]["title"], "街景 · 关键帧 01:05.4");
    // The note was sent with spaces around it and is stored trimmed.
    EXPECT_EQ(detail["notes"], "夜色");
    EXPECT_EQ(detail["item"]["root_asset_id"], video);
    EXPECT_EQ(detail["item"]["is_cover"], true);
    // The cover change keeps no undo entry: an undo right after it finds nothing to undo.
    EXPECT_TRUE(ok("cmd_undo")[1].is_null());

    const std::string deck = add_asset("deck.pptx", "Q3", testing::zip_bytes({{"ppt/media/image2.png", picture(20)},
                                                                               {"ppt/media/image1.png", picture(30)}}));
    const json items = ok("cmd_extract_pptx_images", {{"assetId", deck}});
    // Both pictures differ in colour, so neither is folded into the other as a duplicate.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["title"], "Q3 · 内嵌图 #01");
    EXPECT_EQ(items[1]["title"], "Q3 · 内嵌图 #02");
    EXPECT_EQ(items[0]["root_asset_id"], deck);
    // The text asset from above serves again: a source that is not a .pptx is refused with a
    // message for the user.
    const auto refused = call("cmd_extract_pptx_images", {{"assetId", video}});
    EXPECT_EQ(refused.text, "仅支持从 .pptx 演示文稿中提取内嵌图片");
}

}  // namespace
}  // namespace brevonix::vault
