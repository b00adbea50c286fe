/*
 * Turns one parsed conversation into a list of image candidates. The conversation's nodes are
 * flattened and sorted by time, the first user text is kept as a fallback prompt, and then each
 * image part found outside system and user messages yields a file id, prompts, a model and an
 * origin. Prompts come from climbing the parent links of the tree, while the link to the previous
 * image follows the sorted order, so the two can cross branches differently. The small lookup
 * helpers return pointers into the caller's JSON value, which must stay alive and unchanged while
 * they are in use.
 */
#include "imports/chatgpt_export_candidates.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/ids.h"
#include "common/text.h"

namespace brevonix::chatgpt_export {

namespace {

using codec::json;

// How far up the tree an image looks for the message that asked for it.
constexpr int kImagePromptWalkSteps = 40;

// Null means "not an object" as well as "no such key", which lets lookups chain without type
// checks. A key that holds JSON null still gives a non-null pointer, so callers must test the
// value's type themselves.
const json* conv_member(const json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Stops at the first missing step. With no keys at all it returns the object itself.
const json* conv_path(const json& object, std::initializer_list<std::string_view> keys) {
    const json* at = &object;
    for (std::string_view key : keys) {
        at = conv_member(*at, key);
        if (!at) return nullptr;
    }
    return at;
}

// The string may be empty; callers that need real text pass the result on to conv_trimmed, which
// accepts the null as well.
const std::string* conv_string(const json& object, std::initializer_list<std::string_view> keys) {
    const json* v = conv_path(object, keys);
    return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// Absent and blank text both become nullopt, so a title of only spaces counts as no title.
std::optional<std::string> conv_trimmed(const std::string* s) {
    if (!s) return std::nullopt;
    const std::string_view t = text::trim(*s);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

// Seconds below 1e10, milliseconds from there; nothing for zero, negative or no number.
std::optional<std::int64_t> conv_time_ms(const json* v) {
    if (!v || !v->is_number()) return std::nullopt;
    const double t = v->get<double>();
    // Written as a negation so that NaN is rejected too.
    if (!(t > 0)) return std::nullopt;
    // 1700000000.5 is taken as seconds and gives 1700000000500, while 1700000000000 is already in
    // milliseconds and stays as it is.
    const double ms = t < 1e10 ? t * 1000.0 : t;
    // The int64 maximum rounds up to 2^63 as a double, so this catches each value that llround
    // could not represent.
    if (ms >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) return std::numeric_limits<std::int64_t>::max();
    return std::llround(ms);
}

bool is_pointer_id_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Takes the leading run of id characters and stops at the first other one: "file-abc?x=1" gives
// "file-abc". The result is empty when the first character already does not fit.
std::string pointer_id_run(std::string_view s) {
    std::size_t n = 0;
    while (n < s.size() && is_pointer_id_char(s[n])) ++n;
    return std::string(s.substr(0, n));
}

// Only JSON integers count, so 1024.0 gives nothing. A negative number or one above 4294967295
// also gives nothing instead of wrapping around; zero passes.
std::optional<std::uint32_t> part_pixel_size(const json* v) {
    if (!v || !(v->is_number_integer() || v->is_number_unsigned())) return std::nullopt;
    // Unsigned values are read as such first, because one above the int64 maximum would not
    // survive the signed read below.
    if (v->is_number_unsigned()) {
        const auto n = v->get<std::uint64_t>();
        if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        return static_cast<std::uint32_t>(n);
    }
    const auto n = v->get<std::int64_t>();
    if (n < 0 || n > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

const std::string* author_role(const json& message) { return conv_string(message, {"author", "role"}); }

// The prompt member of an image tool's JSON call body, trimmed.
std::optional<std::string> image_tool_prompt(const json& message) {
    const std::string* recipient = conv_string(message, {"recipient"});
    if (!recipient) return std::nullopt;
    const std::string_view r = *recipient;
    // The match is a case-sensitive substring test, so any recipient containing one of these words
    // qualifies.
    if (r.find("dalle") == std::string_view::npos && r.find("image") == std::string_view::npos &&
        r.find("t2i") == std::string_view::npos)
        return std::nullopt;
    std::string body;
    // A string in `text` decides even when it is empty; the parts are read only when there is no
    // such string.
    if (const std::string* t = conv_string(message, {"content", "text"}))
        body = *t;
    else
        body = extract_text_from_parts(conv_path(message, {"content", "parts"}));
    const std::string_view trimmed = text::trim(body);
    // Ordinary prose is turned away before parsing, and a body that does parse is then an object,
    // which the lookup of "prompt" relies on.
    if (!trimmed.starts_with('{')) return std::nullopt;
    try {
        const codec::ojson call = codec::parse_text(trimmed, nullptr);
        const auto it = call.find("prompt");
        if (it == call.end() || !it->is_string()) return std::nullopt;
        return conv_trimmed(&it->get_ref<const std::string&>());
    } catch (const codec::DecodeError&) {
        // A body that is not valid JSON is treated like one without a prompt, so the walk goes on
        // looking in higher nodes.
        return std::nullopt;
    }
}

// The two are found independently: a tool prompt can be present although the walk ended without
// reaching a user text.
struct WalkedPrompts {
    std::optional<std::string> user_prompt;
    std::optional<std::string> tool_prompt;
};

// Starts at the parent, so the image's own message is not examined. It keeps the tool prompt
// nearest to the image and ends at the first user message with text. For user "a cat", then an
// assistant call with prompt "A tabby cat", then the image, it returns both texts.
WalkedPrompts walk_up_for_prompts(const json& mapping, const json& node) {
    WalkedPrompts found;
    const std::string* key = conv_string(node, {"parent"});
    // The step limit also ends the walk if parent links form a loop.
    for (int step = 0; key && step < kImagePromptWalkSteps; ++step) {
        const json* current = conv_member(mapping, *key);
        if (!current) break;
        const json* message = conv_member(*current, "message");
        if (message && message->is_object()) {
            const std::string* role = author_role(*message);
            if (role && *role == "user") {
                std::string t = extract_text_from_parts(conv_path(*message, {"content", "parts"}));
                // Only user messages without usable parts fall back to `content.text`; if that is
                // blank too, the walk continues upwards.
                if (t.empty())
                    if (auto body = conv_trimmed(conv_string(*message, {"content", "text"}))) t = std::move(*body);
                if (!t.empty()) {
                    found.user_prompt = std::move(t);
                    break;
                }
            } else if (role && *role == "assistant" && !found.tool_prompt) {
                found.tool_prompt = image_tool_prompt(*message);
            }
        }
        // Nodes without a message are passed through; a missing parent ends the loop.
        key = conv_string(*current, {"parent"});
    }
    return found;
}

// Key and node point into the conversation's mapping. A time of 0 stands for a message without a
// usable time.
struct ConversationNode {
    std::int64_t time;
    const std::string* key;
    const json* node;
};

}  // namespace

// Blank parts are skipped, so they leave no empty lines. Whitespace inside the joined text is
// kept: "a ", " " and an object with text "b" give "a ", a line feed and "b".
std::string extract_text_from_parts(const json* parts) {
    if (!parts || !parts->is_array()) return {};
    std::string joined;
    bool first = true;
    auto take = [&](const std::string& s) {
        if (text::trim(s).empty()) return;
        if (!first) joined += '\n';
        joined += s;
        first = false;
    };
    for (const json& part : *parts) {
        if (part.is_string()) {
            take(part.get_ref<const std::string&>());
        } else if (const std::string* t = conv_string(part, {"text"})) {
            take(*t);
        }
    }
    return std::string(text::trim(joined));
}

std::optional<std::string> extract_file_id_from_pointer(std::string_view pointer) {
    // When nothing usable follows one of these prefixes, the search falls through to the general
    // form below.
    for (std::string_view prefix : {std::string_view("sediment://"), std::string_view("file-service://")}) {
        if (pointer.starts_with(prefix)) {
            std::string id = pointer_id_run(pointer.substr(prefix.size()));
            if (!id.empty()) return id;
        }
    }
    if (const auto at = pointer.find("://file"); at != std::string_view::npos) {
        std::string id = pointer_id_run(pointer.substr(at + 3));
        if (!id.empty()) return id;
    }
    return std::nullopt;
}

// Only the first line counts, stripped of spaces and leading "#" marks: "## P3 Cover" and "slide
// 2" match, while a prompt whose first line is blank does not.
bool prompt_marks_page(std::string_view prompt) {
    std::string_view line = prompt.substr(0, prompt.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim(line);
    while (line.starts_with('#')) line.remove_prefix(1);
    line = text::trim(line);
    if (line.size() > 1 && (line[0] == 'P' || line[0] == 'p') && line[1] >= '0' && line[1] <= '9') return true;
    if (text::to_lower(line).starts_with("slide ")) return true;
    return line.size() > 2 && line.starts_with("第") && line.find("页") != std::string_view::npos;
}

std::vector<ExtractedExportCandidate> extract_candidates_from_conversation(const json& conversation) {
    std::vector<ExtractedExportCandidate> out;
    if (!conversation.is_object()) return out;
    const json* mapping = conv_member(conversation, "mapping");
    if (!mapping || !mapping->is_object()) return out;
    // A present `conversation_id` decides, even when it is unusable.
    const json* id_value = conv_member(conversation, "conversation_id");
    if (!id_value) id_value = conv_member(conversation, "id");
    if (!id_value || !id_value->is_string()) return out;
    const auto conv_id = conv_trimmed(&id_value->get_ref<const std::string&>());
    if (!conv_id) return out;

    const auto title = conv_trimmed(conv_string(conversation, {"title"}));
    // A conversation without a usable time gets the current clock, so such results differ from run
    // to run.
    const std::int64_t conv_time = conv_time_ms(conv_member(conversation, "create_time")).value_or(vault::now_ms());
    const std::string address = fmt::format("{}/c/{}", kChatServiceOrigin, *conv_id);

    std::vector<ConversationNode> nodes;
    nodes.reserve(mapping->size());
    for (auto it = mapping->begin(); it != mapping->end(); ++it)
        nodes.push_back({conv_time_ms(conv_path(it.value(), {"message", "create_time"})).value_or(0), &it.key(), &it.value()});
    // Keys are unique within the mapping, so breaking ties by key gives a fixed order. Nodes
    // without a time come first.
    std::stable_sort(nodes.begin(), nodes.end(), [](const ConversationNode& a, const ConversationNode& b) {
        if (a.time != b.time) return a.time < b.time;
        return *a.key < *b.key;
    });

    // Serves as the prompt of images whose own walk finds no user text, and as part of the thread
    // context shared by the conversation's images.
    std::optional<std::string> first_user_text;
    for (const ConversationNode& n : nodes) {
        const json* message = conv_member(*n.node, "message");
        if (!message) continue;
        const std::string* role = author_role(*message);
        if (!role || *role != "user") continue;
        std::string t = extract_text_from_parts(conv_path(*message, {"content", "parts"}));
        if (!t.empty()) {
            first_user_text = std::move(t);
            break;
        }
    }
    std::optional<std::string> thread_context;
    if (title && first_user_text)
        thread_context = fmt::format("{} — {}", *title, *first_user_text);
    else if (title)
        thread_context = title;
    else if (first_user_text)
        thread_context = first_user_text;

    // Carried across nodes as well as across the parts of one node. For images A, B, C and D where
    // only C's prompt marks a page, A is "ai_gen", B continues A, C is "ai_gen" again and D
    // continues C.
    std::optional<std::pair<std::string, std::string>> previous;  // (file id, message id)
    for (const ConversationNode& n : nodes) {
        const json* message = conv_member(*n.node, "message");
        if (!message || !message->is_object()) continue;
        // Images in user messages are uploads rather than results. A message without a role is
        // still examined.
        if (const std::string* role = author_role(*message); role && (*role == "system" || *role == "user")) continue;
        const json* parts = conv_path(*message, {"content", "parts"});
        if (!parts || !parts->is_array() || parts->empty()) continue;
        // The time used for sorting stays 0 for an undated node; only the candidate takes over the
        // conversation's time.
        const std::int64_t created = n.time >= 1 ? n.time : conv_time;

        for (const json& part : *parts) {
            if (!part.is_object()) continue;
            const std::string* pointer = conv_string(part, {"asset_pointer"});
            const std::string_view pointer_text = pointer ? std::string_view(*pointer) : std::string_view();
            const std::string* content_type = conv_string(part, {"content_type"});
            // Either sign is enough, but a part whose pointer yields no file id is dropped below
            // and does not become the previous image.
            const bool is_image = (content_type && *content_type == "image_asset_pointer") ||
                                  pointer_text.find("://file") != std::string_view::npos;
            if (!is_image) continue;
            auto file_id = extract_file_id_from_pointer(pointer_text);
            if (!file_id) continue;

            const json* generation = nullptr;
            // A present `dalle` member hides `generation` even when it is null; without an object
            // here, the tool prompt from the walk is used.
            if (const json* meta = conv_member(part, "metadata"); meta && meta->is_object())
                generation = meta->contains("dalle") ? conv_member(*meta, "dalle") : conv_member(*meta, "generation");
            if (generation && !generation->is_object()) generation = nullptr;

            // Walked anew for each part, because the prompts are moved into the candidate below
            // and would be gone for the message's next image.
            WalkedPrompts walked = walk_up_for_prompts(*mapping, *n.node);
            ExtractedExportCandidate c;
            c.external_conv_id = *conv_id;
            c.canonical_url = address;
            c.conversation_title = title;
            c.thread_context = thread_context;
            c.external_file_id = std::move(*file_id);
            c.user_prompt = walked.user_prompt ? std::move(walked.user_prompt) : first_user_text;
            // The prompt stored with the image itself wins over the one read from the assistant's
            // tool call.
            c.revised_prompt = generation ? conv_trimmed(conv_string(*generation, {"prompt"})) : std::nullopt;
            if (!c.revised_prompt) c.revised_prompt = std::move(walked.tool_prompt);
            c.width = part_pixel_size(conv_member(part, "width"));
            c.height = part_pixel_size(conv_member(part, "height"));
            if (const std::string* slug = conv_string(*message, {"metadata", "model_slug"}))
                c.model = *slug;
            else if (const std::string* name = conv_string(*message, {"author", "name"});
                     name && name->find("dalle") != std::string::npos)
                c.model = "dall-e-3";
            else
                c.model = "gpt-image-1";
            const std::string* msg_id = conv_string(*message, {"id"});
            // Without a message id the node's key identifies the message.
            c.external_msg_id = msg_id ? *msg_id : *n.key;
            c.source_created_at = created;
            // The test sees the fallback prompt too. An image on a page prompt starts afresh, so
            // several images under one such prompt are each "ai_gen".
            const bool page = c.user_prompt && prompt_marks_page(*c.user_prompt);
            if (!page && previous) {
                c.origin_type = "ai_iterate";
                c.previous_external_file_id = previous->first;
                c.previous_external_msg_id = previous->second;
            } else {
                c.origin_type = "ai_gen";
            }
            // Must run before the candidate is moved into the list. Page images are recorded as
            // well, so that a later image can continue them.
            previous.emplace(c.external_file_id, c.external_msg_id);
            out.push_back(std::move(c));
        }
    }
    return out;
}

}  // namespace brevonix::chatgpt_export
