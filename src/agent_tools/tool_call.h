#pragma once
// What every agent tool body shares: the call's context as the dispatcher hands it over, the
// lenient readers of its arguments (a missing member, one of the wrong JSON type and
// arguments that are not an object all count as not given) and the errors the bodies raise.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/mcp_settings.h"
#include "common/errors.h"
#include "common/json_codec.h"

namespace brevonix::mcp_host {

struct ToolCallContext {
    const McpSettings& settings;
    const std::filesystem::path& vault_root;
    const std::filesystem::path& config_dir;
    std::uint16_t port = 0;
    const std::string& media_key;
    const codec::json& arguments;  // null when the request had none
    const std::string& client_name;
    bool& changed;  // set once the body has changed the vault

    // The member `key` of the arguments, or null when there is none.
    const codec::json* member(std::string_view key) const;

    // A string, trimmed of Unicode white space; empty after trimming counts as absent.
    std::optional<std::string> trimmed_text(std::string_view key) const;
    // A string exactly as sent; an empty one is present.
    std::optional<std::string> raw_text(std::string_view key) const;
    // An array's string elements, trimmed, blank ones and non-strings dropped, duplicates
    // kept; absent when the member is not an array.
    std::optional<std::vector<std::string>> id_list(std::string_view key) const;
    std::optional<bool> flag(std::string_view key) const;
    // A non-negative integer limited to 1..max (0 gives 1); anything else is absent.
    std::optional<std::uint32_t> bounded_count(std::string_view key, std::uint32_t max) const;
    // The trimmed text, or the call ends with "INVALID_INPUT" and `missing` as its message.
    std::string required_text(std::string_view key, std::string_view missing) const;
};

// An optional value as JSON: null when absent.
template <class T>
codec::json json_or_null(const std::optional<T>& v) {
    return v ? codec::json(*v) : codec::json(nullptr);
}
// An optional record in its key-sorted JSON form: null when absent.
template <class T>
codec::json record_or_null(const std::optional<T>& v) {
    return v ? codec::to_value(*v) : codec::json(nullptr);
}

// The tool failed: the structured error the call answers with.
class ToolError : public std::runtime_error {
public:
    explicit ToolError(StructuredError error);
    const StructuredError& error() const noexcept { return error_; }

private:
    StructuredError error_;
};

[[noreturn]] void fail_tool(BrevonixErrorCode code, std::string message);
[[noreturn]] inline void fail_invalid(std::string message) {
    fail_tool(BrevonixErrorCode::InvalidInput, std::move(message));
}

// The text of whatever a step threw: a structured error's message, else its what().
std::string error_text(const std::exception& e);

// Runs `step`; anything it throws (but a ToolError) ends the call with `code` and its text.
template <class Step>
auto tool_step(BrevonixErrorCode code, Step&& step) -> decltype(step()) {
    try {
        return step();
    } catch (const ToolError&) {
        throw;
    } catch (const std::exception& e) {
        fail_tool(code, error_text(e));
    }
}

}  // namespace brevonix::mcp_host
