// Texts stored as assets: the payload a new artifact is ingested with, the stored result, and
// edited texts saved as new versions below their parent.
#include <gtest/gtest.h>

#include "common/json_codec.h"
#include "ingest/ingest_fixture.h"
#include "ingest/text_artifacts.h"

namespace brevonix::vault {
namespace {

using models::IngestTextArtifactRequest;
using models::UpdateTextArtifactVersionRequest;

// Sets only the required content, so the other members keep their defaults and a test names just
// the ones it varies.
IngestTextArtifactRequest artifact_request(std::string content) {
    IngestTextArtifactRequest r;
    r.content = std::move(content);
    return r;
}

// Returns a fixed text when fn does not throw, so a missing refusal fails the comparison with a
// readable message. An exception not derived from std::exception passes through and fails the test
// itself.
std::string text_artifact_error(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

TEST(TextArtifactPayload, MediaTypeCodeLanguageAndFileName) {
    // The first three members are the request's input, and the want members are what the payload
    // must hold. An unset input means the request did not name it.
    struct Case {
        std::optional<std::string> media_type, code_language, file_name;
        std::string want_media, want_file;
        std::optional<std::string> want_language;
    };
    // The media type is trimmed, lower-cased and mapped from its aliases, so " Mermaid " gives
    // diagram and "htm" gives html. The file name follows from the type, or for code from the
    // language: python gives .py, while an unknown language such as cobol is kept but gets .txt. A
    // blank language or file name counts as not given. A given file name is trimmed and wins over
    // the derived one. An image type is passed on unchanged, though the name falls back to
    // artifact.md.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, "document", "artifact.md", std::nullopt},
        {" Mermaid ", std::nullopt, std::nullopt, "diagram", "artifact.mmd", std::nullopt},
        {"csv", std::nullopt, std::nullopt, "spreadsheet", "artifact.csv", std::nullopt},
        {"srt", std::nullopt, std::nullopt, "subtitle", "artifact.srt", std::nullopt},
        {"htm", std::nullopt, std::nullopt, "html", "artifact.html", std::nullopt},
        {"svg", std::nullopt, std::nullopt, "svg", "artifact.svg", std::nullopt},
        {"text", std::nullopt, std::nullopt, "document", "artifact.md", std::nullopt},
        {"code", " Python ", std::nullopt, "code", "artifact.py", "python"},
        {"code", "bash", std::nullopt, "code", "artifact.sh", "bash"},
        {"code", "cobol", std::nullopt, "code", "artifact.txt", "cobol"},
        {"code", "   ", std::nullopt, "code", "artifact.txt", std::nullopt},
        {"image", std::nullopt, std::nullopt, "image", "artifact.md", std::nullopt},
        {std::nullopt, std::nullopt, "  notes.md  ", "document", "notes.md", std::nullopt},
        {"diagram", std::nullopt, " \t ", "diagram", "artifact.mmd", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = artifact_request("x");
        r.media_type = c.media_type;
        r.code_language = c.code_language;
        r.file_name = c.file_name;
        const auto p = text_artifact_payload(r);
        // Names the table row in failure output, since the expectations below share their line
        // numbers across all cases.
        SCOPED_TRACE(c.media_type.value_or("<none>") + " / " + c.code_language.value_or("<none>"));
        EXPECT_EQ(p.media_type, c.want_media);
        EXPECT_EQ(p.file_name, c.want_file);
        // Compares optionals, so a blank language has to end up unset; an empty string would not
        // match.
        EXPECT_EQ(p.code_language, c.want_language);
    }
}

TEST(TextArtifactPayload, ProviderOriginAndUntouchedMembers) {
    auto r = artifact_request("x");
    auto p = text_artifact_payload(r);
    EXPECT_EQ(p.provider, "manual");
    EXPECT_EQ(p.origin_type, "ai_artifact");

    r.provider = "  claude ";
    r.title = "  A title ";
    // A list that is present but empty differs from an unset one in the request, yet it must not
    // turn the artifact into an edit.
    r.parent_asset_ids = std::vector<std::string>{};
    r.tags = std::vector<std::string>{" b ", "a"};
    p = text_artifact_payload(r);
    EXPECT_EQ(p.provider, "claude");
    EXPECT_EQ(p.origin_type, "ai_artifact") << "an empty parent list names no parent";
    // Only the provider is trimmed here. Title and tags pass through with their spaces and their
    // order.
    EXPECT_EQ(p.title, "  A title ");
    EXPECT_EQ(p.tags, r.tags);
    // The payload does not carry the request's content in its text members.
    EXPECT_FALSE(p.text_content || p.extracted_text || p.asset_kind || p.project_ids || p.extra_meta);

    r.parent_asset_ids = std::vector<std::string>{"ast_p"};
    EXPECT_EQ(text_artifact_payload(r).origin_type, "local_edit");
    r.parent_asset_ids.reset();
    // Unlike an empty list, a single parent id counts as soon as it is set, even when it is empty.
    // The list is reset first so that this member alone decides the origin.
    r.parent_asset_id = "";
    EXPECT_EQ(text_artifact_payload(r).origin_type, "local_edit");
}

TEST(TextArtifactRecords, ArrayFormsNullsAndMissingMembers) {
    using codec::json;
    // In the array form a value's position decides its member, and content sits at index 5. The
    // other eleven places may be null, but they must be there.
    json twelve = json::array();
    for (int i = 0; i < 12; ++i) twelve.push_back(i == 5 ? json("body") : json(nullptr));
    EXPECT_EQ(codec::from_value<IngestTextArtifactRequest>(twelve).content, "body");
    // One element short is refused, even though the place dropped held only null.
    json eleven = twelve;
    eleven.erase(eleven.end() - 1);
    EXPECT_THROW(codec::from_value<IngestTextArtifactRequest>(eleven), codec::DecodeError);
    json fifteen = twelve;
    for (int i = 0; i < 3; ++i) fifteen.push_back(nullptr);
    EXPECT_THROW(codec::from_value<IngestTextArtifactRequest>(fifteen), codec::DecodeError);
    // Content is the one member the object form cannot do without here; a title alone does not
    // decode.
    EXPECT_THROW(codec::from_value<IngestTextArtifactRequest>(json{{"title", "t"}}), codec::DecodeError);
    // A single string is not taken as a list of one tag.
    EXPECT_THROW(codec::from_value<IngestTextArtifactRequest>(json{{"content", "c"}, {"tags", "a"}}),
                 codec::DecodeError);

    // A null title reads as no title, an unknown member is ignored, and a missing cover flag reads
    // as true.
    const auto update = codec::from_value<UpdateTextArtifactVersionRequest>(
        json{{"parent_asset_id", "p"}, {"content", "c"}, {"title", nullptr}, {"other", 1}});
    EXPECT_TRUE(update.set_as_cover);
    EXPECT_FALSE(update.title);
    // The cover flag may be absent but not null, as it has a default and is not an optional.
    EXPECT_THROW(codec::from_value<UpdateTextArtifactVersionRequest>(
                     json{{"parent_asset_id", "p"}, {"content", "c"}, {"set_as_cover", nullptr}}),
                 codec::DecodeError);
    EXPECT_THROW(codec::from_value<UpdateTextArtifactVersionRequest>(json{{"content", "c"}}), codec::DecodeError);

    // The array form: title and note hold their places (null allowed), the cover flag may be
    // left off and then reads true.
    const auto four = codec::from_value<UpdateTextArtifactVersionRequest>(json::array({"p", "c", nullptr, "n"}));
    EXPECT_EQ(four.edit_note, "n");
    EXPECT_FALSE(four.title);
    EXPECT_TRUE(four.set_as_cover);
    EXPECT_FALSE(codec::from_value<UpdateTextArtifactVersionRequest>(json::array({"p", "c", "t", "n", false}))
                     .set_as_cover);
    // Covers too few places, one too many, and a null flag in the fifth place, which is refused
    // just as in the object form.
    for (const json& refused : {json::array({"p", "c", "t"}), json::array({"p", "c"}),
                                json::array({"p", "c", "t", "n", true, 1}), json::array({"p", "c", "t", "n", nullptr})}) {
        EXPECT_THROW(codec::from_value<UpdateTextArtifactVersionRequest>(refused), codec::DecodeError) << refused;
    }
    // The loop above already requires this array to throw, so this block only looks at the
    // wording.
    try {
        (void)codec::from_value<UpdateTextArtifactVersionRequest>(json::array({"p", "c", "t"}));
    } catch (const codec::DecodeError& e) {
        // The message gives the full count of 5, although four elements are enough to decode.
        EXPECT_NE(std::string(e.what()).find("invalid length 3, expected struct UpdateTextArtifactVersionRequest with 5 "
                                             "elements"),
                  std::string::npos)
            << e.what();
    }
}

class TextArtifacts : public testing::IngestFixture {
protected:
    TextArtifacts() { organiser_rules_only(); }
    models::IngestAssetResult artifact(IngestTextArtifactRequest r) { return ingest_text_artifact(vault_, *db_, r); }
    // Saves content as a new version below parent. The edit callback runs after both are set, so
    // it can change any member of the request, and the default empty function is skipped.
    models::IngestAssetResult version(const std::string& parent, const std::string& content,
                                      std::function<void(UpdateTextArtifactVersionRequest&)> edit = {}) {
        UpdateTextArtifactVersionRequest r;
        r.parent_asset_id = parent;
        r.content = content;
        if (edit) edit(r);
        return update_text_artifact_version(vault_, *db_, r);
    }
    // Joins the ids of all covers in the chain, so a second cover would break a comparison with a
    // single id. GROUP_CONCAT over no rows gives NULL, which becomes an empty string.
    std::string cover_of(const std::string& root) {
        return value("SELECT COALESCE(GROUP_CONCAT(id), '') FROM assets WHERE is_cover = 1 AND root_asset_id = '" +
                     root + "'");
    }
    // The names are ordered in the inner query so the joined text can be compared directly. An
    // asset without tags gives an empty string.
    std::string tags_of(const std::string& id) {
        return value("SELECT COALESCE(GROUP_CONCAT(name, ','), '') FROM (SELECT t.name FROM asset_tags x JOIN tags t "
                     "ON t.id = x.tag_id WHERE x.asset_id = '" + id + "' ORDER BY t.name)");
    }

    // A code asset in a conversation, with tags and a prompt, as a capture would store it.
    models::IngestAssetResult conversation_parent() {
        auto p = payload("claude", "ai_gen");
        p.media_type = "code";
        p.file_name = "main.py";
        p.code_language = "python";
        p.title = "Main script";
        p.user_prompt = "write a greeter";
        // Listed out of order on purpose of the check in tags_of, which returns them sorted as
        // alpha,zeta.
        p.tags = std::vector<std::string>{"zeta", "alpha"};
        p.external_conv_id = "conv-1";
        p.conversation_title = "Greeter chat";
        p.canonical_url = "https://chat.example/c/conv-1";
        return ingest(p, "print('hello')\n");
    }
};

TEST_F(TextArtifacts, BlankContentIsRefusedBeforeAnythingIsStored) {
    // A new artifact needs at least one character that is not white space. Versions are held to a
    // looser rule.
    EXPECT_EQ(text_artifact_error([&] { artifact(artifact_request(" \n\t \n")); }), "文本资产内容不能为空");
    EXPECT_EQ(asset_count(), 0);
}

TEST_F(TextArtifacts, NewArtifactsAreStoredByteForByteAndDeduplicated) {
    // The blank lines at both ends would reveal any trimming when the stored file is read back.
    auto r = artifact_request("\n\nflowchart TD\n  A-->B\n\n");
    r.media_type = " Mermaid ";
    const auto first = artifact(r);
    EXPECT_FALSE(first.deduplicated);
    // An artifact without a parent starts a chain and is its own root.
    EXPECT_EQ(first.root_asset_id, first.asset_id);
    EXPECT_EQ(field(first.asset_id, "media_type"), "diagram");
    EXPECT_EQ(field(first.asset_id, "file_name"), "artifact.mmd");
    EXPECT_EQ(field(first.asset_id, "provider"), "manual");
    EXPECT_EQ(field(first.asset_id, "origin_type"), "ai_artifact");
    EXPECT_EQ(stored_file(first.asset_id).filename().extension(), ".mmd");
    EXPECT_EQ(testing::read_file(stored_file(first.asset_id)), r.content);
    EXPECT_EQ(sidecar(first.asset_id).media_type, "diagram");

    // Same bytes under another type and title: content alone decides identity, so the existing
    // asset comes back and no second row is written.
    auto again = artifact_request(r.content);
    again.media_type = "code";
    again.title = "something else";
    const auto second = artifact(again);
    EXPECT_TRUE(second.deduplicated);
    EXPECT_EQ(second.asset_id, first.asset_id);
    EXPECT_EQ(asset_count(), 1);

    auto plain = artifact_request("# Notes\n");
    const auto doc = artifact(plain);
    EXPECT_EQ(field(doc.asset_id, "media_type"), "document");
    EXPECT_EQ(field(doc.asset_id, "file_name"), "artifact.md");
}

TEST_F(TextArtifacts, AVersionInheritsFromItsParentAndBecomesTheCover) {
    const auto parent = conversation_parent();
    // A title of spaces counts as none, so the parent's title is inherited.
    const auto v = version(parent.asset_id, "print('hello, world')\n", [](auto& r) { r.title = "   "; });
    EXPECT_FALSE(v.deduplicated);
    EXPECT_EQ(v.root_asset_id, parent.asset_id);
    for (const char* col : {"media_type", "mime_type", "file_name", "code_language", "provider", "title",
                            "user_prompt", "conversation_id"})
        EXPECT_EQ(field(v.asset_id, col), field(parent.asset_id, col)) << col;
    EXPECT_EQ(field(v.asset_id, "title"), "Main script");
    // The origin is not inherited: the parent came in as ai_gen, the version is a local edit.
    EXPECT_EQ(field(v.asset_id, "origin_type"), "local_edit");
    EXPECT_EQ(tags_of(v.asset_id), "alpha,zeta");
    EXPECT_EQ(value("SELECT parent_asset_id || ':' || edge_type FROM asset_edges WHERE child_asset_id = '" +
                    v.asset_id + "'"),
              parent.asset_id + ":local_edit");
    // The version takes the cover flag from the rest of the chain, since cover_of would list both
    // ids if the parent had kept it.
    EXPECT_EQ(cover_of(parent.asset_id), v.asset_id);
    EXPECT_EQ(testing::read_file(stored_file(v.asset_id)), "print('hello, world')\n");
    EXPECT_EQ(testing::read_file(stored_file(parent.asset_id)), "print('hello')\n") << "the parent is not rewritten";

    // An edit note replaces the parent's prompt; a version told not to take the cover leaves it.
    const auto quiet = version(v.asset_id, "print('hi')\n", [](auto& r) {
        r.edit_note = " fixed typo ";
        r.title = "Shorter";
        r.set_as_cover = false;
    });
    // The note is trimmed before it is stored as the prompt.
    EXPECT_EQ(field(quiet.asset_id, "user_prompt"), "fixed typo");
    EXPECT_EQ(field(quiet.asset_id, "title"), "Shorter");
    // The parent here is itself a version, yet the root stays the first asset, so a chain has one
    // root however deep it grows.
    EXPECT_EQ(quiet.root_asset_id, parent.asset_id);
    EXPECT_EQ(cover_of(parent.asset_id), v.asset_id);
}

TEST_F(TextArtifacts, VersionsOfPlainParentsDuplicatesAndRefusals) {
    const auto parent = artifact(artifact_request("first draft"));
    // White space alone is refused for a new artifact but accepted for a version. Only fully empty
    // content is refused there.
    const auto spaces = version(parent.asset_id, "  \n ");
    EXPECT_FALSE(spaces.deduplicated) << "white space is an edit like any other";
    EXPECT_EQ(tags_of(spaces.asset_id), "");
    // The fixture reports an SQL NULL as this text; a plain artifact has no conversation to pass
    // on.
    EXPECT_EQ(field(spaces.asset_id, "conversation_id"), "<null>");
    EXPECT_EQ(cover_of(parent.asset_id), spaces.asset_id);

    // The parent's own text again is the parent: nothing stored, the cover stays.
    const int before = asset_count();
    // The text equals the root's, not that of the parent named in the call. Duplicates are
    // therefore found beyond the direct parent, and the set_as_cover default of true does not move
    // the cover to the asset found.
    const auto same = version(spaces.asset_id, "first draft");
    EXPECT_TRUE(same.deduplicated);
    EXPECT_EQ(same.asset_id, parent.asset_id);
    EXPECT_EQ(asset_count(), before);
    EXPECT_EQ(cover_of(parent.asset_id), spaces.asset_id);

    EXPECT_EQ(text_artifact_error([&] { version(parent.asset_id, ""); }), "修改后的内容不能为空");
    // The content is new, so neither an empty text nor a duplicate can hide the missing parent.
    EXPECT_EQ(text_artifact_error([&] { version("ast_missing", "new text"); }), "父版本资产不存在: ast_missing");
    EXPECT_EQ(asset_count(), before);
}

}  // namespace
}  // namespace brevonix::vault
