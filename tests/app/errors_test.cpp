#include "common/errors.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace brevonix {
namespace {

using namespace errors;

struct ConstructorCase {
    const char* name;
    StructuredError error;
    const char* expected;
};

TEST(StructuredErrors, ConstructorsWriteTheirExactTexts) {
    const ConstructorCase cases[] = {
        {"vault not configured", err_vault_not_configured(),
         R"({"code":"VAULT_NOT_CONFIGURED","message":"当前尚未打开本地资产库（Vault），请先选择或创建资产库文件夹","action":"switch_vault","next":"Ask the user to open or select a Vault folder in Brevonix Desktop."})"},
        {"sqlite failed", err_sqlite_failed("disk I/O error"),
         R"({"code":"IO_FAILED","message":"本地资产库索引读写异常，建议一键重建本地缓存索引（原文件毫发无损）","raw":"disk I/O error","action":"rebuild_index","next":"Ask the user to trigger Rebuild Index in Brevonix Preferences -> Performance."})"},
        {"tool disabled", err_mcp_tool_disabled("search_assets"),
         R"({"code":"MCP_TOOL_DISABLED","message":"工具 `search_assets` 当前已在翠隼 AI 助手治理中心关闭","action":"open_agent_hub","next":"Ask the user to enable `search_assets` in Brevonix -> AI Agent Hub, then retry."})"},
        {"ffmpeg missing", err_ffmpeg_missing(),
         R"({"code":"FFMPEG_MISSING","message":"未检测到本机 ffmpeg，请通过系统软件包安装（sudo apt install ffmpeg）后重试","action":"open_ffmpeg_help","next":"Ask the user to install ffmpeg locally, then retry the media operation."})"},
        {"whisper missing", err_whisper_not_installed(),
         R"({"code":"WHISPER_NOT_INSTALLED","message":"本地语音转字幕引擎（faster-whisper）尚未安装，点击一键按需安装即可使用","action":"install_whisper","next":"Inform the user that local faster-whisper needs one-click setup inside Brevonix."})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.to_ipc_string(), c.expected) << c.name;
}

TEST(StructuredErrors, OptionalMembersAreLeftOutAndKeepTheirOrder) {
    auto bare = StructuredError::make(BrevonixErrorCode::AssetNotFound, "");
    EXPECT_EQ(bare.to_ipc_string(), R"({"code":"ASSET_NOT_FOUND","message":""})");

    auto next_only = StructuredError::make(BrevonixErrorCode::Internal, "m").with_next("n");
    EXPECT_EQ(next_only.to_ipc_string(), R"({"code":"INTERNAL","message":"m","next":"n"})");

    auto twice = StructuredError::make(BrevonixErrorCode::Internal, "m").with_action("retry").with_action("switch_vault");
    EXPECT_EQ(twice.action, "switch_vault");
}

TEST(StructuredErrors, EscapesOnlyWhatJsonRequires) {
    auto e = StructuredError::make(BrevonixErrorCode::InvalidInput,
                                   std::string("say \"hi\" \\ a/b\nline") + '\x01' + "\t中文\b\f\r");
    EXPECT_EQ(e.to_ipc_string(),
              R"({"code":"INVALID_INPUT","message":"say \"hi\" \\ a/b\nline\u0001\t中文\b\f\r"})");
    // The text is real JSON that reads back to the same message.
    EXPECT_EQ(nlohmann::json::parse(e.to_ipc_string())["message"], e.message);
}

TEST(StructuredErrors, ToolNameIsInsertedUnchangedAndEscapedOnlyInJson) {
    auto e = err_mcp_tool_disabled(R"(we"ird\tool)");
    EXPECT_EQ(e.message, "工具 `we\"ird\\tool` 当前已在翠隼 AI 助手治理中心关闭");
    auto parsed = nlohmann::json::parse(e.to_ipc_string());
    EXPECT_EQ(parsed["next"], "Ask the user to enable `we\"ird\\tool` in Brevonix -> AI Agent Hub, then retry.");
}

TEST(StructuredErrors, CodeNamesRoundTripInDeclarationOrder) {
    const char* names[] = {"VAULT_NOT_CONFIGURED", "ASSET_NOT_FOUND", "INVALID_INPUT", "FFMPEG_MISSING",
                           "FFMPEG_FILTER_MISSING", "WHISPER_NOT_INSTALLED", "PYTHON_MISSING",
                           "MEDIA_TASK_CANCELLED", "MEDIA_PROCESS_FAILED", "EXTENSION_OFFLINE",
                           "EXTENSION_BUNDLE_MISSING", "MCP_DISABLED", "MCP_TOOL_DISABLED",
                           "MCP_CONFIG_CORRUPT_JSON", "NETWORK_BLOCKED", "IO_FAILED", "INTERNAL"};
    for (int i = 0; i < 17; ++i) {
        auto code = static_cast<BrevonixErrorCode>(i);
        EXPECT_EQ(error_code_name(code), names[i]);
        EXPECT_EQ(error_code_from_name(names[i]), code);
    }
    EXPECT_FALSE(error_code_from_name("vault_not_configured").has_value());
}

TEST(StructuredErrors, ValueFormSortsMembersAndNullableMemberForm) {
    auto e = err_sqlite_failed("x");
    EXPECT_EQ(e.to_json_value().dump(),
              R"({"action":"rebuild_index","code":"IO_FAILED","message":"本地资产库索引读写异常，建议一键重建本地缓存索引（原文件毫发无损）","next":"Ask the user to trigger Rebuild Index in Brevonix Preferences -> Performance.","raw":"x"})");

    std::string out = "{";
    write_nullable_error_member(out, "ok", std::nullopt, true);
    write_nullable_error_member(out, "error", StructuredError::make(BrevonixErrorCode::McpDisabled, "off"), false);
    out += "}";
    EXPECT_EQ(out, R"({"ok":null,"error":{"code":"MCP_DISABLED","message":"off"}})");
}

TEST(AppErrors, BridgeTextIsThePlainMessageOrTheStructuredJson) {
    EXPECT_EQ(AppError("Vault not configured").bridge_text(), "Vault not configured");
    AppError structured(err_vault_not_configured());
    EXPECT_EQ(structured.bridge_text(), err_vault_not_configured().to_ipc_string());
    EXPECT_STREQ(structured.what(), err_vault_not_configured().message.c_str());
}

}  // namespace
}  // namespace brevonix
