#pragma once
// Writing the bridge's server entry into an agent client's own configuration file: a preview
// of the file before and after, then the write with a dated backup beside it. JSON files are
// rewritten whole (members sorted, two-space indent), every other server kept; the TOML file
// of the Codex client is edited line by line, its other lines kept as written.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::mcp_host {

struct McpConfigPlan {
    static constexpr std::string_view kRecordName = "McpConfigPlan";
    std::string client_id;
    std::string client_name;
    std::string config_path;
    bool file_exists = false;
    bool already_configured = false;
    std::vector<std::string> preserved_servers;
    std::string server_key;
    std::string server_command;
    std::string before_preview;
    std::string after_preview;

    template <class F>
    void fields(F& f) {
        f.req("client_id", client_id);
        f.req("client_name", client_name);
        f.req("config_path", config_path);
        f.req("file_exists", file_exists);
        f.req("already_configured", already_configured);
        f.req("preserved_servers", preserved_servers);
        f.req("server_key", server_key);
        f.req("server_command", server_command);
        f.req("before_preview", before_preview);
        f.req("after_preview", after_preview);
    }
};

struct McpConfigWriteResult {
    static constexpr std::string_view kRecordName = "McpConfigWriteResult";
    std::string client_id;
    std::string config_path;
    std::optional<std::string> backup_path;
    std::vector<std::string> preserved_servers;

    template <class F>
    void fields(F& f) {
        f.req("client_id", client_id);
        f.req("config_path", config_path);
        f.opt("backup_path", backup_path);
        f.req("preserved_servers", preserved_servers);
    }
};

struct CodexTomlUpsert {
    std::string text;
    bool found = false;  // a table of the bridge was there
    std::vector<std::string> other_servers;  // ascending
};

// The text as a TOML basic string: backslash, double quote and every control character
// escaped, so that no value can start a line of its own in the file.
std::string toml_quote_basic(std::string_view text);

// The Codex file with the bridge's table (and its sub-tables) replaced by one fresh table.
CodexTomlUpsert upsert_codex_toml_mcp_server(std::string_view existing, const std::string& companion_path);

// Reads the file and plans the change; writes nothing. Throws AppError carrying a
// StructuredError (IO_FAILED, MCP_CONFIG_CORRUPT_JSON).
McpConfigPlan plan_mcp_config_for_path(const std::string& client_id, const std::string& client_name,
                                       const std::filesystem::path& config_path,
                                       const std::filesystem::path& companion_path);

// Plans again from the file as it is now, backs it up ("{name}.{%Y%m%d_%H%M%S}.bak", UTC, at
// `now`) and writes the new text atomically. Nothing is written unless the backup was made.
McpConfigWriteResult write_mcp_config_for_path(const std::string& client_id, const std::string& client_name,
                                               const std::filesystem::path& config_path,
                                               const std::filesystem::path& companion_path,
                                               std::chrono::system_clock::time_point now);

// The backup's name for a file backed up at `now`.
std::filesystem::path mcp_config_backup_path(const std::filesystem::path& config_path,
                                             std::chrono::system_clock::time_point now);

}  // namespace brevonix::mcp_host
