#include "agent_tools/tool_call.h"

#include <algorithm>

#include "common/text.h"

namespace brevonix::mcp_host {

const codec::json* ToolCallContext::member(std::string_view key) const {
    if (!arguments.is_object()) return nullptr;
    const auto it = arguments.find(key);
    return it == arguments.end() ? nullptr : &*it;
}

std::optional<std::string> ToolCallContext::trimmed_text(std::string_view key) const {
    const codec::json* v = member(key);
    if (!v || !v->is_string()) return std::nullopt;
    const std::string_view t = text::trim(v->get_ref<const std::string&>());
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

std::optional<std::string> ToolCallContext::raw_text(std::string_view key) const {
    const codec::json* v = member(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<std::vector<std::string>> ToolCallContext::id_list(std::string_view key) const {
    const codec::json* v = member(key);
    if (!v || !v->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& e : *v) {
        if (!e.is_string()) continue;
        const std::string_view t = text::trim(e.get_ref<const std::string&>());
        if (!t.empty()) out.emplace_back(t);
    }
    return out;
}

std::optional<bool> ToolCallContext::flag(std::string_view key) const {
    const codec::json* v = member(key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<std::uint32_t> ToolCallContext::bounded_count(std::string_view key, std::uint32_t max) const {
    const codec::json* v = member(key);
    if (!v) return std::nullopt;
    std::uint64_t n = 0;
    if (v->is_number_unsigned()) {
        n = v->get<std::uint64_t>();
    } else if (v->is_number_integer()) {
        const auto i = v->get<std::int64_t>();
        if (i < 0) return std::nullopt;
        n = static_cast<std::uint64_t>(i);
    } else {
        // Fractions, and numbers written with a fraction or exponent, are not counts.
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(n, 1, max));
}

std::string ToolCallContext::required_text(std::string_view key, std::string_view missing) const {
    auto v = trimmed_text(key);
    if (!v) fail_invalid(std::string(missing));
    return std::move(*v);
}

ToolError::ToolError(StructuredError error) : std::runtime_error(error.message), error_(std::move(error)) {}

void fail_tool(BrevonixErrorCode code, std::string message) {
    throw ToolError(StructuredError::make(code, std::move(message)));
}

std::string error_text(const std::exception& e) {
    if (const auto* app = dynamic_cast<const AppError*>(&e); app && app->structured())
        return app->structured()->message;
    return e.what();
}

}  // namespace brevonix::mcp_host
