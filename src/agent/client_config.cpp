#include "agent/client_config.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>

#include "agent/cli_tools.h"
#include "agent/client_discovery.h"
#include "common/atomic_write.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/io_error.h"
#include "common/text.h"

namespace brevonix::mcp_host {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail_config(BrevonixErrorCode code, std::string message,
                              std::optional<std::string> raw = std::nullopt) {
    StructuredError e = StructuredError::make(code, std::move(message));
    if (raw) e = std::move(e).with_raw(std::move(*raw));
    throw AppError(std::move(e));
}

// Two-space indent, members of every object in ascending byte order.
std::string json_output_form(const codec::ojson& doc) {
    return codec::json(doc).dump(2, ' ', false, codec::json::error_handler_t::replace);
}

bool all_white(std::string_view s) { return text::trim(s).empty(); }

std::string read_existing(const fs::path& path, const char* failure_format) {
    try {
        return read_file_bytes(path, kClientConfigMaxBytes);
    } catch (const std::exception& e) {
        fail_config(BrevonixErrorCode::IoFailed, fmt::format(fmt::runtime(failure_format), e.what()));
    }
}

McpConfigPlan plan_json(const std::string& client_id, const fs::path& config_path, const std::string& companion) {
    McpConfigPlan plan;
    std::error_code ec;
    plan.file_exists = fs::is_regular_file(config_path, ec);
    std::string content = plan.file_exists ? read_existing(config_path, "读取配置文件失败：{}") : std::string("{}");
    codec::ojson doc = codec::ojson::object();
    if (!all_white(content)) {
        try {
            doc = codec::parse_text(content, nullptr);
        } catch (const codec::DecodeError& e) {
            fail_config(BrevonixErrorCode::McpConfigCorruptJson,
                        fmt::format("目标配置文件 JSON 格式损坏，为保护原有配置翠隼拒绝覆盖写入：{}", display_path(config_path)),
                        std::string(e.what()));
        }
        if (!doc.is_object())
            fail_config(BrevonixErrorCode::McpConfigCorruptJson, "目标配置文件根节点不是 JSON 对象，拒绝覆盖写入");
    }
    plan.before_preview = json_output_form(doc);
    const bool opencode = client_id == "opencode";
    const char* container_name = opencode ? "mcp" : "mcpServers";
    if (!doc.contains(container_name)) doc[container_name] = codec::ojson::object();
    codec::ojson& container = doc[container_name];
    if (!container.is_object())
        fail_config(BrevonixErrorCode::McpConfigCorruptJson,
                    fmt::format("目标配置文件中的 `{}` 字段不是对象，拒绝覆盖写入", container_name));
    plan.already_configured = container.contains(kBridgeServerKey);
    for (const auto& [name, value] : container.items())
        if (name != kBridgeServerKey) plan.preserved_servers.push_back(name);
    std::sort(plan.preserved_servers.begin(), plan.preserved_servers.end());
    codec::ojson entry = codec::ojson::object();
    if (opencode) {
        entry["command"] = codec::ojson::array({companion});
        entry["enabled"] = true;
        entry["type"] = "local";
    } else {
        entry["args"] = codec::ojson::array();
        entry["command"] = companion;
    }
    container[std::string(kBridgeServerKey)] = std::move(entry);
    plan.after_preview = json_output_form(doc);
    plan.server_key = opencode ? "mcp.brevonix" : "brevonix";
    return plan;
}

McpConfigPlan plan_codex(const fs::path& config_path, const std::string& companion) {
    McpConfigPlan plan;
    std::error_code ec;
    plan.file_exists = fs::is_regular_file(config_path, ec);
    const std::string content = plan.file_exists ? read_existing(config_path, "读取 Codex 配置文件失败：{}") : std::string();
    CodexTomlUpsert upsert = upsert_codex_toml_mcp_server(content, companion);
    plan.before_preview = content;
    plan.after_preview = std::move(upsert.text);
    plan.already_configured = upsert.found;
    plan.preserved_servers = std::move(upsert.other_servers);
    plan.server_key = "mcp_servers.brevonix";
    return plan;
}

bool is_table_header(std::string_view trimmed) { return trimmed.starts_with('[') && trimmed.ends_with(']'); }

std::string_view strip_pair(std::string_view s, char quote) {
    if (s.size() >= 2 && s.front() == quote && s.back() == quote) return s.substr(1, s.size() - 2);
    return s;
}

}  // namespace

std::string toml_quote_basic(std::string_view in) {
    std::string out = "\"";
    for (const char ch : in) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{:04X}", c);
                else out += ch;
        }
    }
    out += '"';
    return out;
}

CodexTomlUpsert upsert_codex_toml_mcp_server(std::string_view existing, const std::string& companion_path) {
    const std::string quoted = toml_quote_basic(companion_path);
    std::vector<std::string_view> lines;
    {
        std::string_view rest = existing;
        while (!rest.empty()) {
            const std::size_t nl = rest.find('\n');
            std::string_view line = rest.substr(0, nl);
            if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
            lines.push_back(line);
            if (nl == std::string_view::npos) break;
            rest.remove_prefix(nl + 1);
        }
    }
    CodexTomlUpsert out;
    std::vector<std::string> kept;
    constexpr std::string_view kPrefix = "[mcp_servers.";
    std::size_t i = 0;
    while (i < lines.size()) {
        const std::string_view trimmed = text::trim(lines[i]);
        if (trimmed.starts_with(kPrefix) && trimmed.ends_with(']') && trimmed.size() > kPrefix.size()) {
            const std::string_view inner = trimmed.substr(kPrefix.size(), trimmed.size() - kPrefix.size() - 1);
            const std::string_view name = strip_pair(strip_pair(text::trim(inner), '"'), '\'');
            if (name == kBridgeServerKey || inner.starts_with("brevonix.")) {
                if (!out.found) {
                    kept.emplace_back("[mcp_servers.brevonix]");
                    kept.push_back("command = " + quoted);
                    kept.emplace_back("args = []");
                    out.found = true;
                }
                ++i;
                while (i < lines.size() && !is_table_header(text::trim(lines[i]))) ++i;
                continue;
            }
            if (!name.empty() && name.find('.') == std::string_view::npos &&
                std::find(out.other_servers.begin(), out.other_servers.end(), name) == out.other_servers.end())
                out.other_servers.emplace_back(name);
        }
        kept.emplace_back(lines[i]);
        ++i;
    }
    std::sort(out.other_servers.begin(), out.other_servers.end());
    std::string joined;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        if (k > 0) joined += '\n';
        joined += kept[k];
    }
    const std::string block = fmt::format("[mcp_servers.brevonix]\ncommand = {}\nargs = []\n", quoted);
    if (out.found) {
        if (!joined.ends_with('\n')) joined += '\n';
        out.text = std::move(joined);
    } else {
        const std::string_view body = text::trim_end(joined);
        out.text = body.empty() ? block : std::string(body) + "\n\n" + block;
    }
    return out;
}

McpConfigPlan plan_mcp_config_for_path(const std::string& client_id, const std::string& client_name,
                                       const fs::path& config_path, const fs::path& companion_path) {
    const std::string companion = display_path(companion_path);
    McpConfigPlan plan = client_id == "codex" ? plan_codex(config_path, companion)
                                              : plan_json(client_id, config_path, companion);
    plan.client_id = client_id;
    plan.client_name = client_name;
    plan.config_path = display_path(config_path);
    plan.server_command = companion;
    return plan;
}

fs::path mcp_config_backup_path(const fs::path& config_path, std::chrono::system_clock::time_point now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &tm);
    const fs::path name = config_path.filename();
    const std::string base = name.empty() || !text::is_valid_utf8(name.native()) ? std::string("mcp.json") : name.native();
    return config_path.parent_path() / fmt::format("{}.{}.bak", base, stamp);
}

McpConfigWriteResult write_mcp_config_for_path(const std::string& client_id, const std::string& client_name,
                                               const fs::path& config_path, const fs::path& companion_path,
                                               std::chrono::system_clock::time_point now) {
    const McpConfigPlan plan = plan_mcp_config_for_path(client_id, client_name, config_path, companion_path);
    std::error_code ec;
    if (config_path.has_parent_path()) fs::create_directories(config_path.parent_path(), ec);
    if (ec) fail_config(BrevonixErrorCode::IoFailed, fmt::format("创建配置目录失败：{}", ec.message()));
    McpConfigWriteResult result;
    result.client_id = client_id;
    result.config_path = plan.config_path;
    result.preserved_servers = plan.preserved_servers;
    if (plan.file_exists) {
        const fs::path backup = mcp_config_backup_path(config_path, now);
        try {
            media::copy_file_atomic(config_path, backup);
        } catch (const std::exception& e) {
            fail_config(BrevonixErrorCode::IoFailed, fmt::format("创建 .bak 备份失败：{}", e.what()));
        }
        result.backup_path = display_path(backup);
    }
    try {
        media::write_atomic_impl(config_path, plan.after_preview, false);
    } catch (const std::exception& e) {
        fail_config(BrevonixErrorCode::IoFailed, fmt::format("原子写入配置文件失败：{}", e.what()));
    }
    return result;
}

}  // namespace brevonix::mcp_host
