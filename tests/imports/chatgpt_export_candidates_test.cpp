// The generated images of one conversation: ids and times, the image tools' messages, the
// pointer forms, branches, the prompt walk and its limit, page markers and iterations.
#include "imports/chatgpt_export_candidates.h"

#include <gtest/gtest.h>

#include "chat_export_fixture.h"
#include "common/ids.h"

namespace brevonix::chatgpt_export {
namespace {

using testing::ChatNode;
using testing::conversation;
using testing::image_part;
using testing::json;

// Builds conversations as JSON values with the fixture helpers, passes them to
// extract_candidates_from_conversation and compares the returned candidates field by field. No
// vault, database or file takes part. The order of the result is part of what is checked: the
// tests index into it, and file_ids reduces a result to its ids so that one comparison covers
// count, ids and order. The pointer, text, page marker and date window functions are also called
// directly, on inputs a whole conversation would make hard to isolate.
std::vector<std::string> file_ids(const std::vector<ExtractedExportCandidate>& cs) {
    std::vector<std::string> out;
    for (const auto& c : cs) out.push_back(c.external_file_id);
    return out;
}

TEST(ChatExportCandidates, ConversationIdAndTimes) {
    const std::vector<ChatNode> one_image{{"a", "", "assistant", json::array({image_part("file-service://file-A1")}), 0}};
    json c = conversation("conv-1", "Title", 0.5, one_image);
    auto cs = extract_candidates_from_conversation(c);
    ASSERT_EQ(cs.size(), 1u);
    EXPECT_EQ(cs[0].source_created_at, 500);  // no node time: the conversation's, 0.5 s
    EXPECT_EQ(cs[0].external_conv_id, "conv-1");
    EXPECT_EQ(cs[0].canonical_url, "https://chatgpt.com/c/conv-1");
    EXPECT_EQ(cs[0].conversation_title, "Title");
    EXPECT_EQ(cs[0].external_msg_id, "msg-a");
    EXPECT_EQ(cs[0].model, "gpt-image-1");

    c["create_time"] = 1.7e12;  // milliseconds already
    EXPECT_EQ(extract_candidates_from_conversation(c)[0].source_created_at, 1'700'000'000'000);
    c["create_time"] = 0;
    // Neither the node nor the conversation has a usable time now, so the current clock is the
    // last resort. The reading taken just before the call can serve only as a lower bound.
    const std::int64_t before = vault::now_ms();
    EXPECT_GE(extract_candidates_from_conversation(c)[0].source_created_at, before);

    // A present `conversation_id` decides even when unusable; without it `id` serves.
    json null_id = conversation("x", "T", 1, one_image);
    null_id["conversation_id"] = nullptr;
    null_id["id"] = "valid";
    EXPECT_TRUE(extract_candidates_from_conversation(null_id).empty());
    // The key has to be erased, not just set to null, before `id` is looked at.
    null_id.erase("conversation_id");
    EXPECT_EQ(extract_candidates_from_conversation(null_id).at(0).external_conv_id, "valid");
    // Three inputs that must give an empty result instead of an error: a value that is no object,
    // a conversation without `mapping`, and an id made of a single blank.
    for (const json& bad : {json::array(), json{{"conversation_id", "c"}}, json{{"conversation_id", " "}, {"mapping", json::object()}}})
        EXPECT_TRUE(extract_candidates_from_conversation(bad).empty()) << bad.dump();
}

// The four nodes form one chain: user prompt, assistant call, tool reply, assistant reply. They
// hold four image parts but give three candidates, because "attachment:42" yields no file id. The
// part whose content_type is overwritten with "other" still counts, so a part is not rejected for
// its content type when its pointer can be read.
TEST(ChatExportCandidates, ImageToolRepliesAndPointerForms) {
    // The older image tool: one tool message with two images, answered to a user prompt.
    const std::vector<ChatNode> nodes{
        {"u", "", "user", json::array({"a lighthouse at dusk"}), 100},
        {"call", "u", "assistant", json::array({R"({"prompt": " a red fox "})"}), 101, {{"recipient", "t2i"}}},
        {"t", "call", "tool",
         json::array({"here", image_part("file-service://file-AbC123", {{"width", 1024}, {"height", 1024.0}}),
                      image_part("sediment://file_00000000abcd#x",
                                 {{"metadata", {{"dalle", {{"prompt", "  the tool's own prompt "}}}}}})}),
         102, {{"author", {{"name", "dalle.text2im"}}}}},
        {"n", "t", "assistant",
         json::array({image_part("custom://file-xyz.png", {{"content_type", "other"}}), image_part("attachment:42")}), 103,
         {{"metadata", {{"model_slug", "gpt-4o"}}}}},
    };
    auto cs = extract_candidates_from_conversation(conversation("c", nullptr, 99, nodes));
    ASSERT_EQ(file_ids(cs), (std::vector<std::string>{"file-AbC123", "file_00000000abcd", "file-xyz"}));
    EXPECT_EQ(cs[0].origin_type, "ai_gen");
    // The version chain runs through single images, not messages: the second image of the tool
    // reply already follows the first, so both its own message and its predecessor's are msg-t.
    // The third image continues the chain from the next message.
    EXPECT_EQ(cs[1].origin_type, "ai_iterate");
    EXPECT_EQ(cs[1].previous_external_file_id, "file-AbC123");
    EXPECT_EQ(cs[1].previous_external_msg_id, "msg-t");
    EXPECT_EQ(cs[2].previous_external_file_id, "file_00000000abcd");
    EXPECT_EQ(cs[0].user_prompt, "a lighthouse at dusk");
    EXPECT_EQ(cs[0].revised_prompt, "a red fox");              // from the tool call, trimmed
    EXPECT_EQ(cs[1].revised_prompt, "the tool's own prompt");  // the generation record comes first
    EXPECT_EQ(cs[0].width, 1024u);
    EXPECT_FALSE(cs[0].height);  // 1024.0 is no integer
    // The model depends on the message: the tool reply gives "dall-e-3", a `model_slug` is taken
    // as it stands, and the plain assistant message of the test above falls back to "gpt-image-1".
    EXPECT_EQ(cs[0].model, "dall-e-3");
    EXPECT_EQ(cs[2].model, "gpt-4o");
    EXPECT_EQ(cs[0].source_created_at, 102'000);
    EXPECT_FALSE(cs[0].conversation_title);
    // Without a title the context is the prompt alone; with one, the two are joined by a dash, as
    // the branches test shows.
    EXPECT_EQ(cs[0].thread_context, "a lighthouse at dusk");

    // The id ends before a fragment or a file extension, so "#x" and ".png" are cut off. A scheme
    // with nothing behind it gives no id, not an empty one.
    for (const auto& [pointer, id] : std::vector<std::pair<std::string, std::optional<std::string>>>{
             {"file-service://file-AbC123", "file-AbC123"},
             {"sediment://file_00000000abcd#x", "file_00000000abcd"},
             {"custom://file-xyz.png", "file-xyz"},
             {"attachment:42", std::nullopt},
             {"sediment://", std::nullopt}}) {
        EXPECT_EQ(extract_file_id_from_pointer(pointer), id) << pointer;
    }
}

TEST(ChatExportCandidates, BranchesNodeOrderAndThreadContext) {
    // A regenerated reply: two children of one user node. Both images count; nodes of equal
    // time go by key, a node without time first.
    const std::vector<ChatNode> nodes{
        {"root", "", "system", json::array({"sys"}), 0},
        {"u", "root", "user", json::array({json{{"text", "  first  "}}, "  ", "second"}), 10},
        {"b", "u", "assistant", json::array({image_part("file-service://file-BBBBBBBB")}), 20},
        {"a", "u", "assistant", json::array({image_part("file-service://file-AAAAAAAA")}), 20},
        {"z", "", "assistant", json::array({image_part("file-service://file-ZZZZZZZZ")}), 0},
    };
    auto cs = extract_candidates_from_conversation(conversation("c", " Trip ", 5, nodes));
    // `z` has no time and comes first although it is last in the list; `a` and `b` share time 20
    // and are ordered by key, again against the order in which they were written.
    EXPECT_EQ(file_ids(cs), (std::vector<std::string>{"file-ZZZZZZZZ", "file-AAAAAAAA", "file-BBBBBBBB"}));
    // `z` carries no time of its own, so the conversation's 5 s are used, in milliseconds.
    EXPECT_EQ(cs[0].source_created_at, 5000);
    // Parts are joined with a newline and only the joined text is trimmed: the blanks after
    // "first" survive because they stand before the newline. The part made of blanks adds no empty
    // line.
    EXPECT_EQ(cs[1].user_prompt, "first  \nsecond");
    EXPECT_EQ(cs[0].user_prompt, "first  \nsecond");  // no user above it: the conversation's first
    EXPECT_EQ(cs[1].thread_context, "Trip — first  \nsecond");
    EXPECT_EQ(extract_text_from_parts(nullptr), "");
}

TEST(ChatExportCandidates, PromptWalkStopsAfterFortyNodes) {
    // Runs the same conversation on both sides of the limit, so that moving the limit by one in
    // either direction fails one of the two rounds.
    for (const int steps : {40, 41}) {
        std::vector<ChatNode> nodes{{"u0", "", "user", json::array({"early words"}), 1},
                                    {"u1", "u0", "user", json::array({"the prompt"}), 2}};
        std::string parent = "u1";
        // Adds steps - 1 replies between `u1` and the image. For 40 that is m100 to m138, which
        // makes `u1` the 40th ancestor of the image and still within reach; for 41 it is the 41st
        // and the walk ends one node short.
        for (int i = 0; i < steps - 1; ++i) {
            const std::string key = "m" + std::to_string(100 + i);
            nodes.push_back({key, parent, "assistant", json::array({"thinking"}), 3.0 + i});
            parent = key;
        }
        nodes.push_back({"img", parent, "assistant", json::array({image_part("file-service://file-IMGIMGIMG")}), 500});
        auto cs = extract_candidates_from_conversation(conversation("c", "t", 1, nodes));
        ASSERT_EQ(cs.size(), 1u);
        // When the walk gives up, the first user message of the conversation is used. `u0` and
        // `u1` have different texts so that this fallback can be told from a prompt that was
        // really reached.
        EXPECT_EQ(cs[0].user_prompt, steps == 40 ? "the prompt" : "early words") << steps;
    }
}

TEST(ChatExportCandidates, PageMarkersKeepEveryPageAFirstVersion) {
    // Leading blanks, heading signs and a lower-case letter do not prevent a match. A marker needs
    // both a number and some text after it: "Page 2" has no text, and "p", "第" and "slide" have no
    // number.
    const std::pair<const char*, bool> cases[] = {
        {"# P2: back cover", true}, {"Slide 3 – agenda", true}, {"第2页 标题", true}, {"  ## p3 cover\nmore", true},
        {"Page 2", false},          {"p", false},                {"第", false},         {"slide", false},
    };
    for (const auto& [prompt, marks] : cases) EXPECT_EQ(prompt_marks_page(prompt), marks) << prompt;

    // Two pages of one series: the second stays "ai_gen" however late it comes.
    const std::vector<ChatNode> nodes{
        {"u1", "", "user", json::array({"# P1: front cover"}), 1},
        {"a1", "u1", "assistant", json::array({image_part("file-service://file-PAGE0001")}), 2},
        {"u2", "a1", "user", json::array({"# P2: back cover"}), 3},
        {"a2", "u2", "assistant", json::array({image_part("file-service://file-PAGE0002")}), 4},
        {"u3", "a2", "user", json::array({"Page 2 again"}), 5},
        {"a3", "u3", "assistant", json::array({image_part("file-service://file-PAGE0003")}), 6},
    };
    auto cs = extract_candidates_from_conversation(conversation("c", "t", 1, nodes));
    ASSERT_EQ(cs.size(), 3u);
    EXPECT_EQ(cs[1].origin_type, "ai_gen");
    EXPECT_FALSE(cs[1].previous_external_file_id);
    // The third prompt names page 2 again, so its image is a later version of file-PAGE0002 and is
    // not tied to the front cover.
    EXPECT_EQ(cs[2].origin_type, "ai_iterate");
    EXPECT_EQ(cs[2].previous_external_file_id, "file-PAGE0002");
}

// Arguments are the time, the lower bound and the upper bound. A bound equal to the time still
// admits it, and a missing bound leaves that side open.
TEST(ChatExportCandidates, DateWindowIsInclusive) {
    EXPECT_TRUE(in_date_window(10, 10, 10));
    EXPECT_FALSE(in_date_window(9, 10, std::nullopt));
    EXPECT_FALSE(in_date_window(11, std::nullopt, 10));
    EXPECT_TRUE(in_date_window(11, std::nullopt, std::nullopt));
}

}  // namespace
}  // namespace brevonix::chatgpt_export
