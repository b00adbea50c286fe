#include "common/errors.h"

#include <array>
#include <nlohmann/json.hpp>

#include "common/text.h"

namespace brevonix {

namespace {
constexpr std::array<std::string_view, 17> kCodeNames = {
    "VAULT_NOT_CONFIGURED",  "ASSET_NOT_FOUND",   "INVALID_INPUT",          "FFMPEG_MISSING",
    "FFMPEG_FILTER_MISSING", "WHISPER_NOT_INSTALLED", "PYTHON_MISSING",     "MEDIA_TASK_CANCELLED",
    "MEDIA_PROCESS_FAILED",  "EXTENSION_OFFLINE", "EXTENSION_BUNDLE_MISSING", "MCP_DISABLED",
    "MCP_TOOL_DISABLED",     "MCP_CONFIG_CORRUPT_JSON", "NETWORK_BLOCKED",  "IO_FAILED",
    "INTERNAL",
};

void append_object_body(std::string& out, const StructuredError& e) {
    out += "{\"code\":\"";
    out += error_code_name(e.code);
    out += "\",\"message\":";
    append_json_string(out, e.message);
    if (e.raw) {
        out += ",\"raw\":";
        append_json_string(out, *e.raw);
    }
    if (e.action) {
        out += ",\"action\":";
        append_json_string(out, *e.action);
    }
    if (e.next) {
        out += ",\"next\":";
        append_json_string(out, *e.next);
    }
    out += '}';
}
}  // namespace

std::string_view error_code_name(BrevonixErrorCode code) {
    auto i = static_cast<std::size_t>(code);
    return i < kCodeNames.size() ? kCodeNames[i] : kCodeNames.back();
}

std::optional<BrevonixErrorCode> error_code_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kCodeNames.size(); ++i) {
        if (kCodeNames[i] == name) return static_cast<BrevonixErrorCode>(i);
    }
    return std::nullopt;
}

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

StructuredError StructuredError::make(BrevonixErrorCode code, std::string message) {
    StructuredError e;
    e.code = code;
    e.message = std::move(message);
    return e;
}

StructuredError StructuredError::with_action(std::string_view a) && {
    action = std::string(a);
    return std::move(*this);
}

StructuredError StructuredError::with_next(std::string_view n) && {
    next = std::string(n);
    return std::move(*this);
}

StructuredError StructuredError::with_raw(std::string r) && {
    raw = std::move(r);
    return std::move(*this);
}

std::string StructuredError::to_ipc_string() const {
    std::string out;
    out.reserve(128);
    append_object_body(out, *this);
    return out;
}

nlohmann::json StructuredError::to_json_value() const {
    // Text that is not valid UTF-8 would make the JSON writer throw later; mend it here.
    nlohmann::json v = nlohmann::json::object();
    v["code"] = std::string(error_code_name(code));
    v["message"] = text::from_utf8_lossy(message);
    if (raw) v["raw"] = text::from_utf8_lossy(*raw);
    if (action) v["action"] = text::from_utf8_lossy(*action);
    if (next) v["next"] = text::from_utf8_lossy(*next);
    return v;
}

void write_nullable_error_member(std::string& out, std::string_view key,
                                 const std::optional<StructuredError>& error, bool first_member) {
    if (!first_member) out += ',';
    append_json_string(out, key);
    out += ':';
    if (error) {
        append_object_body(out, *error);
    } else {
        out += "null";
    }
}

namespace errors {

StructuredError err_sqlite_failed(std::string detail) {
    return StructuredError::make(BrevonixErrorCode::IoFailed,
                                 "本地资产库索引读写异常，建议一键重建本地缓存索引（原文件毫发无损）")
        .with_raw(std::move(detail))
        .with_action("rebuild_index")
        .with_next("Ask the user to trigger Rebuild Index in Brevonix Preferences -> Performance.");
}

StructuredError err_mcp_disabled() {
    return StructuredError::make(BrevonixErrorCode::McpDisabled, "翠隼 AI 助手（MCP）总开关已关闭")
        .with_action("open_agent_hub")
        .with_next("Ask the user to enable the MCP master switch in Brevonix AI Agent Hub.");
}

StructuredError err_mcp_tool_disabled(std::string_view tool) {
    std::string t(tool);
    return StructuredError::make(BrevonixErrorCode::McpToolDisabled,
                                 "工具 `" + t + "` 当前已在翠隼 AI 助手治理中心关闭")
        .with_action("open_agent_hub")
        .with_next("Ask the user to enable `" + t + "` in Brevonix -> AI Agent Hub, then retry.");
}

StructuredError err_vault_not_configured() {
    return StructuredError::make(BrevonixErrorCode::VaultNotConfigured,
                                 "当前尚未打开本地资产库（Vault），请先选择或创建资产库文件夹")
        .with_action("switch_vault")
        .with_next("Ask the user to open or select a Vault folder in Brevonix Desktop.");
}

StructuredError err_ffmpeg_missing() {
    // The install hint names the Debian package command: that is how ffmpeg arrives here.
    return StructuredError::make(BrevonixErrorCode::FfmpegMissing,
                                 "未检测到本机 ffmpeg，请通过系统软件包安装（sudo apt install ffmpeg）后重试")
        .with_action("open_ffmpeg_help")
        .with_next("Ask the user to install ffmpeg locally, then retry the media operation.");
}

StructuredError err_whisper_not_installed() {
    return StructuredError::make(BrevonixErrorCode::WhisperNotInstalled,
                                 "本地语音转字幕引擎（faster-whisper）尚未安装，点击一键按需安装即可使用")
        .with_action("install_whisper")
        .with_next("Inform the user that local faster-whisper needs one-click setup inside Brevonix.");
}

}  // namespace errors

AppError::AppError(std::string message) : std::runtime_error(std::move(message)) {}

AppError::AppError(StructuredError error)
    : std::runtime_error(error.message), structured_(std::move(error)) {}

std::string AppError::bridge_text() const {
    return structured_ ? structured_->to_ipc_string() : std::string(what());
}

}  // namespace brevonix
