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
constexpr int kPromptWalkSteps = 40;

const json* member(const json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const json* path_of(const json& object, std::initializer_list<std::string_view> keys) {
    const json* at = &object;
    for (std::string_view key : keys) {
        at = member(*at, key);
        if (!at) return nullptr;
    }
    return at;
}

const std::string* string_at(const json& object, std::initializer_list<std::string_view> keys) {
    const json* v = path_of(object, keys);
    return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

std::optional<std::string> trimmed_non_empty(const std::string* s) {
    if (!s) return std::nullopt;
    const std::string_view t = text::trim(*s);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

// Seconds below 1e10, milliseconds from there; nothing for zero, negative or no number.
std::optional<std::int64_t> time_ms(const json* v) {
    if (!v || !v->is_number()) return std::nullopt;
    const double t = v->get<double>();
    if (!(t > 0)) return std::nullopt;
    const double ms = t < 1e10 ? t * 1000.0 : t;
    if (ms >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) return std::numeric_limits<std::int64_t>::max();
    return std::llround(ms);
}

bool is_id_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::string id_run(std::string_view s) {
    std::size_t n = 0;
    while (n < s.size() && is_id_char(s[n])) ++n;
    return std::string(s.substr(0, n));
}

std::optional<std::uint32_t> pixel_size(const json* v) {
    if (!v || !(v->is_number_integer() || v->is_number_unsigned())) return std::nullopt;
    if (v->is_number_unsigned()) {
        const auto n = v->get<std::uint64_t>();
        if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        return static_cast<std::uint32_t>(n);
    }
    const auto n = v->get<std::int64_t>();
    if (n < 0 || n > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

const std::string* role_of(const json& message) { return string_at(message, {"author", "role"}); }

// The prompt member of an image tool's JSON call body, trimmed.
std::optional<std::string> tool_prompt_of(const json& message) {
    const std::string* recipient = string_at(message, {"recipient"});
    if (!recipient) return std::nullopt;
    const std::string_view r = *recipient;
    if (r.find("dalle") == std::string_view::npos && r.find("image") == std::string_view::npos &&
        r.find("t2i") == std::string_view::npos)
        return std::nullopt;
    std::string body;
    if (const std::string* t = string_at(message, {"content", "text"}))
        body = *t;
    else
        body = extract_text_from_parts(path_of(message, {"content", "parts"}));
    const std::string_view trimmed = text::trim(body);
    if (!trimmed.starts_with('{')) return std::nullopt;
    try {
        const codec::ojson call = codec::parse_text(trimmed, nullptr);
        const auto it = call.find("prompt");
        if (it == call.end() || !it->is_string()) return std::nullopt;
        return trimmed_non_empty(&it->get_ref<const std::string&>());
    } catch (const codec::DecodeError&) {
        return std::nullopt;
    }
}

struct Walked {
    std::optional<std::string> user_prompt;
    std::optional<std::string> tool_prompt;
};

Walked walk_for_prompts(const json& mapping, const json& node) {
    Walked found;
    const std::string* key = string_at(node, {"parent"});
    for (int step = 0; key && step < kPromptWalkSteps; ++step) {
        const json* current = member(mapping, *key);
        if (!current) break;
        const json* message = member(*current, "message");
        if (message && message->is_object()) {
            const std::string* role = role_of(*message);
            if (role && *role == "user") {
                std::string t = extract_text_from_parts(path_of(*message, {"content", "parts"}));
                if (t.empty())
                    if (auto body = trimmed_non_empty(string_at(*message, {"content", "text"}))) t = std::move(*body);
                if (!t.empty()) {
                    found.user_prompt = std::move(t);
                    break;
                }
            } else if (role && *role == "assistant" && !found.tool_prompt) {
                found.tool_prompt = tool_prompt_of(*message);
            }
        }
        key = string_at(*current, {"parent"});
    }
    return found;
}

struct OrderedNode {
    std::int64_t time;
    const std::string* key;
    const json* node;
};

}  // namespace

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
        } else if (const std::string* t = string_at(part, {"text"})) {
            take(*t);
        }
    }
    return std::string(text::trim(joined));
}

std::optional<std::string> extract_file_id_from_pointer(std::string_view pointer) {
    for (std::string_view prefix : {std::string_view("sediment://"), std::string_view("file-service://")}) {
        if (pointer.starts_with(prefix)) {
            std::string id = id_run(pointer.substr(prefix.size()));
            if (!id.empty()) return id;
        }
    }
    if (const auto at = pointer.find("://file"); at != std::string_view::npos) {
        std::string id = id_run(pointer.substr(at + 3));
        if (!id.empty()) return id;
    }
    return std::nullopt;
}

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
    const json* mapping = member(conversation, "mapping");
    if (!mapping || !mapping->is_object()) return out;
    // A present `conversation_id` decides, even when it is unusable.
    const json* id_value = member(conversation, "conversation_id");
    if (!id_value) id_value = member(conversation, "id");
    if (!id_value || !id_value->is_string()) return out;
    const auto conv_id = trimmed_non_empty(&id_value->get_ref<const std::string&>());
    if (!conv_id) return out;

    const auto title = trimmed_non_empty(string_at(conversation, {"title"}));
    const std::int64_t conv_time = time_ms(member(conversation, "create_time")).value_or(vault::now_ms());
    const std::string address = fmt::format("{}/c/{}", kChatServiceOrigin, *conv_id);

    std::vector<OrderedNode> nodes;
    nodes.reserve(mapping->size());
    for (auto it = mapping->begin(); it != mapping->end(); ++it)
        nodes.push_back({time_ms(path_of(it.value(), {"message", "create_time"})).value_or(0), &it.key(), &it.value()});
    std::stable_sort(nodes.begin(), nodes.end(), [](const OrderedNode& a, const OrderedNode& b) {
        if (a.time != b.time) return a.time < b.time;
        return *a.key < *b.key;
    });

    std::optional<std::string> first_user_text;
    for (const OrderedNode& n : nodes) {
        const json* message = member(*n.node, "message");
        if (!message) continue;
        const std::string* role = role_of(*message);
        if (!role || *role != "user") continue;
        std::string t = extract_text_from_parts(path_of(*message, {"content", "parts"}));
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

    std::optional<std::pair<std::string, std::string>> previous;  // (file id, message id)
    for (const OrderedNode& n : nodes) {
        const json* message = member(*n.node, "message");
        if (!message || !message->is_object()) continue;
        if (const std::string* role = role_of(*message); role && (*role == "system" || *role == "user")) continue;
        const json* parts = path_of(*message, {"content", "parts"});
        if (!parts || !parts->is_array() || parts->empty()) continue;
        const std::int64_t created = n.time >= 1 ? n.time : conv_time;

        for (const json& part : *parts) {
            if (!part.is_object()) continue;
            const std::string* pointer = string_at(part, {"asset_pointer"});
            const std::string_view pointer_text = pointer ? std::string_view(*pointer) : std::string_view();
            const std::string* content_type = string_at(part, {"content_type"});
            const bool is_image = (content_type && *content_type == "image_asset_pointer") ||
                                  pointer_text.find("://file") != std::string_view::npos;
            if (!is_image) continue;
            auto file_id = extract_file_id_from_pointer(pointer_text);
            if (!file_id) continue;

            const json* generation = nullptr;
            if (const json* meta = member(part, "metadata"); meta && meta->is_object())
                generation = meta->contains("dalle") ? member(*meta, "dalle") : member(*meta, "generation");
            if (generation && !generation->is_object()) generation = nullptr;

            Walked walked = walk_for_prompts(*mapping, *n.node);
            ExtractedExportCandidate c;
            c.external_conv_id = *conv_id;
            c.canonical_url = address;
            c.conversation_title = title;
            c.thread_context = thread_context;
            c.external_file_id = std::move(*file_id);
            c.user_prompt = walked.user_prompt ? std::move(walked.user_prompt) : first_user_text;
            c.revised_prompt = generation ? trimmed_non_empty(string_at(*generation, {"prompt"})) : std::nullopt;
            if (!c.revised_prompt) c.revised_prompt = std::move(walked.tool_prompt);
            c.width = pixel_size(member(part, "width"));
            c.height = pixel_size(member(part, "height"));
            if (const std::string* slug = string_at(*message, {"metadata", "model_slug"}))
                c.model = *slug;
            else if (const std::string* name = string_at(*message, {"author", "name"});
                     name && name->find("dalle") != std::string::npos)
                c.model = "dall-e-3";
            else
                c.model = "gpt-image-1";
            const std::string* msg_id = string_at(*message, {"id"});
            c.external_msg_id = msg_id ? *msg_id : *n.key;
            c.source_created_at = created;
            const bool page = c.user_prompt && prompt_marks_page(*c.user_prompt);
            if (!page && previous) {
                c.origin_type = "ai_iterate";
                c.previous_external_file_id = previous->first;
                c.previous_external_msg_id = previous->second;
            } else {
                c.origin_type = "ai_gen";
            }
            previous.emplace(c.external_file_id, c.external_msg_id);
            out.push_back(std::move(c));
        }
    }
    return out;
}

}  // namespace brevonix::chatgpt_export
