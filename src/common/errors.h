#pragma once
// Classified failures: a fixed code, a user-facing message and optional recovery hints,
// written as one compact JSON text that the front end parses into a recovery card.
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace brevonix {

enum class BrevonixErrorCode {
    VaultNotConfigured,
    AssetNotFound,
    InvalidInput,
    FfmpegMissing,
    FfmpegFilterMissing,
    WhisperNotInstalled,
    PythonMissing,
    MediaTaskCancelled,
    MediaProcessFailed,
    ExtensionOffline,
    ExtensionBundleMissing,
    McpDisabled,
    McpToolDisabled,
    McpConfigCorruptJson,
    NetworkBlocked,
    IoFailed,
    Internal,
};

// The upper-case name ("VAULT_NOT_CONFIGURED"), used in every JSON form.
std::string_view error_code_name(BrevonixErrorCode code);
std::optional<BrevonixErrorCode> error_code_from_name(std::string_view name);

struct StructuredError {
    BrevonixErrorCode code = BrevonixErrorCode::Internal;
    std::string message;
    std::optional<std::string> raw;
    std::optional<std::string> action;
    std::optional<std::string> next;

    static StructuredError make(BrevonixErrorCode code, std::string message);
    StructuredError with_action(std::string_view action) &&;
    StructuredError with_next(std::string_view next) &&;
    StructuredError with_raw(std::string raw) &&;

    // Compact JSON, members in declaration order, absent optional members left out.
    std::string to_ipc_string() const;
    // The same members as a generic (key-sorted) JSON value, for embedding in larger documents.
    nlohmann::json to_json_value() const;

    bool operator==(const StructuredError&) const = default;
};

// Appends `"key":null` or `"key":{...}` to a compact JSON object being written by hand.
void write_nullable_error_member(std::string& out, std::string_view key,
                                 const std::optional<StructuredError>& error, bool first_member);

// Writes `text` as a JSON string: quotes, backslash and control characters escaped,
// everything else (non-ASCII text and "/" included) unchanged.
void append_json_string(std::string& out, std::string_view text);

namespace errors {
StructuredError err_sqlite_failed(std::string detail);
StructuredError err_mcp_disabled();
StructuredError err_mcp_tool_disabled(std::string_view tool);
StructuredError err_vault_not_configured();
StructuredError err_ffmpeg_missing();
StructuredError err_whisper_not_installed();
}  // namespace errors

// The one exception type of the core. Carries either a plain user message or a classified
// failure; the dispatcher and the HTTP handlers turn it into the bridge's error string.
class AppError : public std::runtime_error {
public:
    explicit AppError(std::string message);
    explicit AppError(StructuredError error);

    const std::optional<StructuredError>& structured() const noexcept { return structured_; }
    // The text a failed command answers: the plain message, or the structured error's JSON.
    std::string bridge_text() const;

private:
    std::optional<StructuredError> structured_;
};

}  // namespace brevonix
