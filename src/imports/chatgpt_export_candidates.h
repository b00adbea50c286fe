#pragma once
// The generated images of one conversation of a chat export: the conversation is a tree of
// message nodes, and every image part of an assistant or tool message that points at a file
// of the export becomes one candidate, with the prompt the user wrote, the prompt the image
// tool used, the model, the time, and the previous image it continues. Pure: it reads the
// value and the clock, nothing else.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::chatgpt_export {

// The chat service's web origin: a conversation's address is this and "/c/{id}". Stored with
// the asset, never fetched.
inline constexpr std::string_view kChatServiceOrigin = "https://chatgpt.com";

struct ExtractedExportCandidate {
    std::string external_conv_id;
    std::string canonical_url;
    std::string external_msg_id;
    std::string external_file_id;
    std::string origin_type;  // "ai_gen" or "ai_iterate"
    std::string model;
    std::optional<std::string> conversation_title;
    std::optional<std::string> previous_external_file_id;  // only for "ai_iterate"
    std::optional<std::string> previous_external_msg_id;
    std::optional<std::string> user_prompt;
    std::optional<std::string> revised_prompt;
    std::optional<std::string> thread_context;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::int64_t source_created_at = 0;  // milliseconds
};

// The candidates in node order (time, then node key), each node's images in part order; none
// for a value that is no usable conversation (not an object, no `mapping` object, no id).
std::vector<ExtractedExportCandidate> extract_candidates_from_conversation(const codec::json& conversation);

// The texts of a message's parts (strings, and objects' `text`), joined by line feeds and
// trimmed; empty without an array.
std::string extract_text_from_parts(const codec::json* parts);

// The file id an image part's pointer names ("sediment://…", "file-service://…", or the
// "file…" run after "://"); nothing for another pointer.
std::optional<std::string> extract_file_id_from_pointer(std::string_view pointer);

// Whether the prompt's first line marks a page of a series ("P3 …", "Slide 2 …", "第2页 …").
bool prompt_marks_page(std::string_view prompt);

// Both bounds inclusive; an absent bound does not limit.
inline bool in_date_window(std::int64_t created, std::optional<std::int64_t> since_ms, std::optional<std::int64_t> until_ms) {
    return (!since_ms || created >= *since_ms) && (!until_ms || created <= *until_ms);
}

}  // namespace brevonix::chatgpt_export
