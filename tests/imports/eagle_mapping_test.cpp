/*
 * Pins how Eagle records become this program's own forms: smart-folder rules turn into search
 * strings, item folders into a chosen original and thumbnail, and item metadata into a payload,
 * annotations and note text. The records are filled in by hand rather than parsed, so the metadata
 * reader plays no part in the results. Temporary folders stand in for item folders where a
 * function takes a path. Several tests change one record step by step, so the order of their
 * statements matters.
 */
#include <gtest/gtest.h>

#include "imports/eagle_items.h"
#include "imports/eagle_taxonomy.h"
#include "support/temp_dir.h"

namespace brevonix::eagle_import {
namespace {

namespace fs = std::filesystem;
using codec::json;

// Wraps a single rule in a single group, so the query depends on that rule and the group's match
// alone. The name is a placeholder that callers replace when labels matter.
EagleSmartFolderNode folder_with(const std::string& property, const std::string& method, const json& value,
                                 std::optional<std::string> match = std::nullopt) {
    EagleSmartFolderNode node;
    node.name = "F";
    EagleSmartConditionGroup group;
    group.match = std::move(match);
    group.rules.push_back(EagleSmartRule{property, method, value});
    node.conditions.push_back(group);
    return node;
}

TEST(EagleSmartFolders, RulesBecomeSearchTerms) {
    struct Case {
        const char* property;
        const char* method;
        json value;
        std::optional<std::string> match;
        // No value means the rule has no translation at all, which differs from a query that is
        // just "-".
        std::optional<std::string> query;
    };
    // Tag lists split at commas, lose empty parts and inner spaces, and skip non-strings: "a, b
    // ,,c d" gives a, b and cd. " or" with its leading space does not count as OR, and excluded
    // tags stay separate terms even under "or". Ratings clamp to 0..5, so 7 becomes 5 and "-2"
    // becomes 0, while 4.5 is refused. A duration above 12.5 becomes at least 13 s, but above 7
    // becomes at least 7 s. Colour channels clamp as well: [300,0,16] gives ff, 00, 10.
    const std::vector<Case> cases = {
        {"tags", "contain", "a, b ,,c d", {}, "#a #b #cd"},
        {"tags", "contain", "a, b ,,c d", "OR", "#a|b|cd"},
        {"tags", "contain", "a, b ,,c d", " or", "#a #b #cd"},
        {"tags", "exclude", json::parse(R"(["x", 3, " y "])"), "or", "-#x -#y"},
        {"tags", "empty", nullptr, {}, "untagged:yes"},
        {"Tags ", "NOT_EMPTY", nullptr, {}, "untagged:no"},
        {"name", "contain", "red car", {}, "\"red car\""},
        {"name", "unequal", "red car", {}, "-\"red car\""},
        {"name", "contain", "\"\"", {}, std::nullopt},
        {"name", "unequal", "\"\"", {}, "-"},
        {"rating", "gte", 7, {}, "stars:>=5"},
        {"rating", "=", "-2", {}, "stars:0"},
        {"star", "lt", "+3", {}, "stars:<3"},
        {"rating", "gte", 4.5, {}, std::nullopt},
        {"duration", "gt", 0, {}, std::nullopt},
        {"duration", "gt", 12.5, {}, "duration:>=13s"},
        {"duration", "gt", " 7 ", {}, "duration:>=7s"},
        {"ext", "equal", ".PNG", {}, "ext:png"},
        {"type", "equal", json::parse(R"(["jpg"])"), {}, "ext:jpg"},
        {"ext", "equal", "tar.gz", {}, std::nullopt},
        {"ext", "equal", json::array(), {}, std::nullopt},
        {"color", "similar", json::parse("[300,0,16]"), {}, "color:#ff0010"},
        {"color", "similar", "#ABC", {}, "color:#ABC"},
        {"color", "similar", "red", {}, std::nullopt},
        {"shape", "equal", "Portrait", {}, "ratio:portrait"},
        {"folder", "equal", "x", {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(translate_eagle_smart_folder_to_dsl(folder_with(c.property, c.method, c.value, c.match)), c.query)
            << c.property << " " << c.method << " " << c.value.dump();

    // Repeated terms are kept once; groups stand side by side.
    EagleSmartFolderNode two = folder_with("tags", "contain", "a");
    two.conditions[0].rules.push_back(EagleSmartRule{"tags", "contain", "a"});
    // Takes just the group out of the helper's folder, because nesting the folder itself would
    // make a child and not a second group.
    two.conditions.push_back(folder_with("ext", "equal", "png").conditions[0]);
    EXPECT_EQ(translate_eagle_smart_folder_to_dsl(two), "#a ext:png");
}

TEST(EagleSmartFolders, ColoursTermsAndLabels) {
    EXPECT_EQ(map_eagle_color(" Teal "), "#5eb3b8");
    EXPECT_EQ(map_eagle_color("#ABCDEF"), "#abcdef");
    // A malformed hex value and a missing colour both fall back to the colour that "Teal" maps to,
    // so the result does not tell these cases apart.
    EXPECT_EQ(map_eagle_color("#12"), "#5eb3b8");
    // Compares the two results with each other, so the shared mapping is pinned but not its value.
    EXPECT_EQ(map_eagle_color("pink"), map_eagle_color("purple"));
    EXPECT_EQ(map_eagle_color(std::nullopt), "#5eb3b8");
    EXPECT_EQ(format_dsl_term(" a\"b "), "ab");
    // The ideographic space counts as whitespace, so the term needs quotes just as one with a
    // plain space does.
    EXPECT_EQ(format_dsl_term("a\u3000b"), "\"a\u3000b\"");

    EagleSmartFolderNode photos;
    photos.name = " Photos ";
    EagleSmartFolderNode kids = folder_with("tags", "contain", "kid");
    kids.name = "Kids";
    photos.children.push_back(kids);
    EagleSmartFolderNode nameless = folder_with("tags", "contain", "x");
    nameless.name = "";
    std::vector<FlatSmartFolder> flat;
    // The folder without conditions yields no entry of its own, yet its trimmed name becomes the
    // prefix of its child. The empty name gets the fallback label.
    flatten_smart_folders({photos, nameless}, "", flat);
    ASSERT_EQ(flat.size(), 2u);
    EXPECT_EQ(flat[0].first, "Photos / Kids");
    EXPECT_EQ(flat[1].first, "Eagle 智能文件夹");
}

TEST(EagleItemFiles, OriginalAndThumbnailChoice) {
    testing::TempDir tmp;
    const fs::path dir = tmp / "A.info";
    fs::create_directories(dir / "sub");
    testing::write_file(dir / "photo.PNG", "12345");
    testing::write_file(dir / "photo_thumbnail.png", "t");
    testing::write_file(dir / "cover_thumbnail.webp", "t");
    testing::write_file(dir / "metadata.json", "{}");
    testing::write_file(dir / "other.png", "1234567890");
    testing::write_file(dir / "big.bin", std::string(100, 'x'));
    EagleItemMetadata item;
    item.name = "Photo";
    item.ext = ".PNG ";
    // The name matches without regard to case, and the extension loses its dot and trailing space.
    // This match beats other.png although that file is larger, 10 bytes against 5.
    EXPECT_EQ(find_original_asset_file(dir, item), dir / "photo.PNG");
    // The function gets no item, so the choice between the two thumbnails rests on the files
    // alone.
    EXPECT_EQ(find_thumbnail_file(dir), dir / "photo_thumbnail.png");
    item.name = " Photo";  // no longer the name; the largest file of the extension wins
    EXPECT_EQ(find_original_asset_file(dir, item), dir / "other.png");
    item.ext = "gif";
    // No file has this extension, so size decides among the remaining candidates: 100 bytes beats
    // 10.
    EXPECT_EQ(find_original_asset_file(dir, item), dir / "big.bin");

    const fs::path empty = tmp / "B.info";
    fs::create_directories(empty);
    testing::write_file(empty / "metadata.json", "{}");
    testing::write_file(empty / ".DS_Store", "x");
    testing::write_file(empty / "IMG_THUMBNAIL.PNG", "x");
    // Metadata, a dot file and a thumbnail are not accepted as an original, even when nothing else
    // is there.
    EXPECT_EQ(find_original_asset_file(empty, item), std::nullopt);
    EXPECT_EQ(find_thumbnail_file(empty), empty / "IMG_THUMBNAIL.PNG");
    // A folder that does not exist gives no value instead of an exception.
    EXPECT_EQ(find_thumbnail_file(tmp / "missing.info"), std::nullopt);
}

TEST(EagleItemMapping, PalettesMimeBookmarksAndPayload) {
    // Colours come out by falling ratio. 300 clamps to 255, so the second and third entries both
    // become #0000ff and are kept once; the two-channel colour and the bare number are dropped.
    const auto palette = extract_eagle_palettes(
        {json::parse(R"({"color":"#FF0000","ratio":10})"), json::parse(R"({"color":[0,0,300],"ratio":40})"),
         json::parse(R"({"color":"#0000ff","ratio":40})"), json::parse(R"({"color":[1,2],"ratio":5})"), json(3)});
    EXPECT_EQ(palette, (std::vector<std::string>{"#0000ff", "#ff0000"}));
    std::vector<json> nine;
    // Ratios run from 0 to 8 and eight colours are kept, so the list goes from i = 8 down to i = 1
    // and the entry with ratio 0 falls out.
    for (int i = 0; i < 9; ++i) nine.push_back(json{{"color", json::array({i, 0, 0})}, {"ratio", i}});
    const auto eight = extract_eagle_palettes(nine);
    ASSERT_EQ(eight.size(), 8u);
    EXPECT_EQ(eight.front(), "#080000");
    EXPECT_EQ(eight.back(), "#010000");

    EXPECT_EQ(eagle_mime_for_extension(".JPG"), "image/jpeg");
    EXPECT_EQ(eagle_mime_for_extension("gz"), "application/octet-stream");
    EXPECT_EQ(eagle_mime_for_extension("opus"), "audio/ogg");

    EagleItemMetadata bookmark;
    bookmark.id = "B1";
    bookmark.ext = "URL";
    // With no name the id serves as title, and a missing link gets a placeholder instead of an
    // empty line.
    EXPECT_EQ(eagle_bookmark_markdown(bookmark), "# B1\n\n- 来源链接：(无链接)\n\n");
    bookmark.url = " https://example.com ";
    bookmark.annotation = "note";
    EXPECT_EQ(eagle_bookmark_markdown(bookmark), "# B1\n\n- 来源链接：https://example.com\n\n## 备注\n\nnote\n");

    testing::TempDir tmp;
    EagleItemMetadata item;
    item.id = "X1";
    // The first id found in the map becomes the main project. Unknown ids and repeats are left out
    // of the list.
    item.folders = {"f1", "missing", "f2", "f1"};
    // Tags are trimmed and empty ones dropped, but unlike the folders, repeats stay: " a " and "a"
    // both arrive as "a".
    item.tags = {" a ", "", "b", "a"};
    item.duration = 2.5;
    // The one time set on this item, so it also serves as the source's creation time.
    item.mtime = 11;
    item.bpm = json(120);
    // The context holds a pointer to this map, so the map must live at least as long as the call
    // that reads it.
    const std::map<std::string, std::string> folders = {{"f1", "prj_1"}, {"f2", "prj_2"}};
    const auto p = eagle_item_payload(tmp.path(), item, EagleItemContext{&folders, true});
    EXPECT_EQ(p.title, "X1");
    EXPECT_EQ(p.project_id, "prj_1");
    EXPECT_EQ(p.project_ids, (std::vector<std::string>{"prj_1", "prj_2"}));
    EXPECT_EQ(p.tags, (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(p.duration_ms, 2500u);
    EXPECT_EQ(p.source_created_at, 11);
    // Compares the whole text, so a field that was not set must not appear, not even as null.
    EXPECT_EQ(p.extra_meta->dump(), R"({"eagle":{"bpm":120,"eagleId":"X1","modificationTime":11}})");
    EXPECT_FALSE(p.poster_base64);
}

TEST(EagleItemMapping, CommentsBecomeAnnotationsAndNoteLines) {
    EagleItemMetadata item;
    item.annotation = " Base note ";
    auto comment = [](std::optional<float> x, std::optional<float> y, std::optional<float> w, std::string text) {
        EagleCommentNode c;
        c.x = x;
        c.y = y;
        c.width = w;
        c.annotation = std::move(text);
        return c;
    };
    // A width of 0.005 is raised to 0.08, so that value is a minimum.
    item.comments.push_back(comment(0.5f, 0.5f, 0.005f, "small"));
    // x is capped at 0.98, and the width is then cut to the 0.02 left before the right edge, which
    // overrides the minimum of 0.08.
    item.comments.push_back(comment(0.99f, 0.2f, 0.5f, "edge"));
    // Values above 1 are taken as pixels: 300 of 600 and 200 of 400 both become 0.5 once the item
    // has a size.
    item.comments.push_back(comment(300.f, 200.f, std::nullopt, "pixels"));
    EagleCommentNode timed;
    timed.content = "hi";
    // Seconds, shown as 01:05. Without a position the comment can only become a note line.
    timed.duration = 65;
    item.comments.push_back(timed);
    EagleCommentNode blank;
    // A blank annotation does not fall back to the text field, so this comment leaves neither an
    // annotation nor a note line.
    blank.annotation = "  ";
    blank.text = "ignored";
    item.comments.push_back(blank);
    EagleCommentNode with_id = comment(0.1f, 0.1f, 0.3f, "own id");
    with_id.id = "c9";
    with_id.last_modified = 42;
    item.comments.push_back(with_id);

    // The 7 is the creation time for comments without their own; the last one keeps its 42.
    auto without_size = convert_eagle_comments(item, 7);
    // No item size: the pixel comment cannot be placed.
    ASSERT_EQ(without_size.annotations.size(), 3u);
    EXPECT_EQ(without_size.note_lines, (std::vector<std::string>{"• [批注] pixels", "• [01:05] hi"}));
    const auto& small = without_size.annotations[0];
    EXPECT_EQ(small.id, "eag_cmt_0");
    EXPECT_FLOAT_EQ(small.w, 0.08f);
    EXPECT_EQ(small.created_at, 7);
    EXPECT_EQ(small.status, "open");
    const auto& edge = without_size.annotations[1];
    EXPECT_FLOAT_EQ(edge.x, 0.98f);
    EXPECT_FLOAT_EQ(edge.w, 0.02f);
    EXPECT_EQ(without_size.annotations[2].id, "eag_c9");
    EXPECT_EQ(without_size.annotations[2].created_at, 42);

    // With a size known, the pixel comment moves from the note lines to annotation index 2, and
    // the one with its own id shifts to index 3.
    item.width = 600;
    item.height = 400;
    const auto sized = convert_eagle_comments(item, 7);
    ASSERT_EQ(sized.annotations.size(), 4u);
    EXPECT_FLOAT_EQ(sized.annotations[2].x, 0.5f);
    EXPECT_FLOAT_EQ(sized.annotations[2].y, 0.5f);
    EXPECT_EQ(eagle_notes_text(item, sized.note_lines), "Base note\n\n## Eagle 评论记录\n• [01:05] hi");

    EagleCommentNode placed_timed = comment(0.2f, 0.2f, 0.2f, "t");
    // The label drops the fraction, giving 02:05, while the timestamp keeps it as 125400 ms.
    placed_timed.duration = 125.4;
    EagleItemMetadata one;
    one.comments = {placed_timed};
    const auto t = convert_eagle_comments(one, 0);
    ASSERT_EQ(t.annotations.size(), 1u);
    EXPECT_EQ(t.annotations[0].text, "[02:05] t");
    EXPECT_EQ(t.annotations[0].timestamp_ms, 125400u);
}

}  // namespace
}  // namespace brevonix::eagle_import
