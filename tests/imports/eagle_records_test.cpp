/*
 * Pins the rules by which Eagle's root and item metadata text is read, including the exact wording
 * and position of errors. Two small wrappers turn a thrown error into its message so that a check
 * fits on one line. The cases move from field types and missing values through aliases, duplicates
 * and array forms to broken syntax and the nesting limit. Where just the start of a message is
 * compared, the rest of it is left unpinned.
 */
#include "imports/eagle_records.h"

#include <gtest/gtest.h>

#include "common/errors.h"

namespace brevonix::eagle_import {
namespace {

// The marker "<read>" stands for success. Just AppError is caught; an exception of an unrelated
// type escapes and fails the test.
std::string root_error(const std::string& text) {
    try {
        (void)read_root_metadata_text(text);
    } catch (const AppError& e) {
        return e.what();
    }
    return "<read>";
}
std::string item_error(const std::string& text) {
    try {
        (void)read_item_metadata_text(text);
    } catch (const AppError& e) {
        return e.what();
    }
    return "<read>";
}

// Folders nested `levels` deep, the deepest one with a `children` list when asked.
std::string nested_folders(int levels, bool deepest_children) {
    // Needs at least one level, since the closing brace of the deepest folder is added even for
    // none. Two levels give a folder whose children list holds one more folder.
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
        open += R"({"id":"f","name":"n")";
        if (i + 1 < levels) open += R"(,"children":[)";
        else if (deepest_children) open += R"(,"children":[])";
    }
    // Runs one time fewer than the loop above, because the deepest folder is closed by the single
    // brace in the return value.
    for (int i = 0; i + 1 < levels; ++i) close += "]}";
    return R"({"folders":[)" + open + "}" + close + "]}";
}

TEST(EagleRecords, EmptyRootAndItemRules) {
    const auto root = read_root_metadata_text("{}");
    EXPECT_TRUE(root.folders.empty() && root.tags_groups.empty() && root.smart_folders.empty());
    // Column 2 is the closing brace, the point where the reader knows the field will not come.
    EXPECT_EQ(item_error("{}"), "missing field `id` at line 1 column 2");
    EXPECT_EQ(item_error("{\n  \"id\": \"A\",\n  \"tags\": null\n}"),
              "invalid type: null, expected a sequence at line 3 column 14");
    // Null is refused for these fields, unlike the optional ones further down, and a number must
    // fit its type: 1920.0 is not taken as the integer 1920.
    for (const char* bad : {R"({"id":"A","name":null})", R"({"id":"A","isDeleted":null})",
                            R"({"id":"A","width":1920.0})", R"({"id":"A","size":-1})", R"({"id":"A","star":"5"})"})
        EXPECT_NE(item_error(bad), "<read>") << bad;
    // Column 19 is the last character of the number, not its first.
    EXPECT_EQ(item_error(R"({"id":"A","size":-1})"), "invalid value: integer `-1`, expected u64 at line 1 column 19");

    const auto item = read_item_metadata_text(
        R"({"id":"A","star":null,"width":null,"duration":12,"isProtected":null,"bpm":null,"orderValue":null,
            "comments":[{}],"unknown":{"deep":[[[{"x":[1,2,{"y":null}]}]]]},"palettes":[{"color":[1,2,3],"ratio":5}]})");
    EXPECT_FALSE(item.star || item.width || item.is_protected || item.bpm || item.order_value);
    // An integer in the text is accepted for this floating-point field.
    EXPECT_EQ(item.duration, 12.0);
    ASSERT_EQ(item.comments.size(), 1u);
    EXPECT_FALSE(item.comments[0].id || item.comments[0].x || item.comments[0].annotation);
    EXPECT_EQ(item.palettes.size(), 1u);
}

TEST(EagleRecords, TagGroupAliasDuplicatesAndNestedFailures) {
    const auto a = read_root_metadata_text(R"({"tagsGroups":[{"id":"1","name":"G","tags":["a"]}]})");
    const auto b = read_root_metadata_text(R"({"tagGroups":[{"id":"1","name":"G","tags":["a"]}]})");
    ASSERT_EQ(a.tags_groups.size(), 1u);
    ASSERT_EQ(b.tags_groups.size(), 1u);
    EXPECT_EQ(b.tags_groups[0].name, "G");
    EXPECT_EQ(b.tags_groups[0].tags, a.tags_groups[0].tags);
    // The message names `tagsGroups` even though the alias came first, so both spellings fill one
    // field and count as a repeat of it.
    EXPECT_TRUE(root_error(R"({"tagGroups":[],"tagsGroups":[]})").starts_with("duplicate field `tagsGroups` at line 1"));
    EXPECT_TRUE(root_error(R"({"folders":[],"folders":[]})").starts_with("duplicate field `folders`"));
    // A nameless folder deep in the tree fails the whole file; nameless groups and smart folders read.
    EXPECT_TRUE(root_error(R"({"folders":[{"id":"a","name":"A","children":[{"id":"b"}]}]})")
                    .starts_with("missing field `name` at line 1"));
    const auto loose = read_root_metadata_text(
        R"({"tagsGroups":[{}],"smartFolders":[{"conditions":[{"rules":[{"property":"tags","value":[1,"a",{"b":2}]}],
            "$$hashKey":"object:12"}]}]})");
    EXPECT_EQ(loose.tags_groups[0].id, "");
    // The rule's value is kept as raw JSON with its mixed types, and the unknown key beside the
    // rules is skipped.
    EXPECT_EQ(loose.smart_folders[0].conditions[0].rules[0].value, codec::json::parse(R"([1,"a",{"b":2}])"));
    // Array form by position; a required element missing, or one too many.
    const auto positional = read_root_metadata_text(R"({"folders":[["f1","Folder"]]})");
    // The elements after the first two may be left out; id and name may not, as the next check
    // shows.
    EXPECT_EQ(positional.folders[0].name, "Folder");
    EXPECT_TRUE(root_error(R"({"folders":[["f1"]]})")
                    .starts_with("invalid length 1, expected struct EagleFolderNode with 8 elements"));
    // Nine elements where eight are known: the surplus is reported as a syntax error, not as a
    // wrong length.
    EXPECT_TRUE(root_error(R"({"folders":[["f","n",null,null,null,[],null,[],"x"]]})").starts_with("trailing characters"));
    EXPECT_EQ(root_error("1"), "invalid type: integer `1`, expected struct EagleRootMetadata at line 1 column 1");
    EXPECT_TRUE(root_error("[1]").starts_with("invalid type: integer `1`, expected a sequence"));  // by position
}

TEST(EagleRecords, SyntaxErrorsAndNestingLimit) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"folders":[)", "EOF while parsing a list"},
        {R"({"folders":)", "EOF while parsing a value"},
        {R"({"folders")", "EOF while parsing an object"},
        {R"({"folders":[{"id":"a)", "EOF while parsing a string"},
        {R"({"folders":x})", "expected value"},
        {R"({} x)", "trailing characters"},
    };
    for (const auto& [text, message] : cases) EXPECT_TRUE(root_error(text).starts_with(message)) << text << " → " << root_error(text);
    EXPECT_NE(root_error("{\n\n}x").find(" at line 3 column"), std::string::npos);

    // Each folder level takes two nesting levels: 62 with a children list on the deepest read,
    // 63 pass the 127 levels with that list.
    EXPECT_NO_THROW((void)read_root_metadata_text(nested_folders(62, true)));
    // The root object and its list take levels 1 and 2, so folder n opens level 2n + 1 and its
    // children list 2n + 2. Folder 63 sits at 127 and still reads; its list would be level 128.
    EXPECT_NO_THROW((void)read_root_metadata_text(nested_folders(63, false)));
    EXPECT_TRUE(root_error(nested_folders(63, true)).starts_with("recursion limit exceeded at line 1 column"));
    // An unknown key's value does not count, however deep.
    EXPECT_NO_THROW((void)read_root_metadata_text(R"({"x":)" + std::string(200, '[') + std::string(200, ']') + "}"));
    // A rule's value counts with its own nesting.
    const std::string deep_value = std::string(130, '[') + std::string(130, ']');
    // Seven levels are open before the value starts, and its 130 brackets come on top of them. The
    // value is kept, so unlike an unknown key it cannot be skipped without counting.
    EXPECT_TRUE(root_error(R"({"smartFolders":[{"conditions":[{"rules":[{"value":)" + deep_value + "}]}]}]}")
                    .starts_with("recursion limit exceeded"));
}

}  // namespace
}  // namespace brevonix::eagle_import
