#pragma once
// The audit of agent tool calls: one row per call that reached the dispatcher, in
// "agent-audit.db" of the configuration directory (one audit for every vault), newest 300
// kept. Best effort: nothing that fails here reaches the agent or the user.
#include <SQLiteCpp/Database.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::mcp_host {

inline constexpr std::size_t kAuditRowsKept = 300;
inline constexpr std::size_t kAuditListMax = 200;

struct AgentCallAuditRow {
    static constexpr std::string_view kRecordName = "AgentCallAuditRow";
    std::string id;  // "agt_…"
    std::string tool_name;
    std::string client_name;
    std::string arguments_summary;
    bool ok = false;
    std::optional<std::string> error_message;
    std::int64_t duration_ms = 0;
    std::int64_t created_at = 0;  // ms since the Unix epoch, when the call finished

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("tool_name", tool_name);
        f.req("client_name", client_name);
        f.req("arguments_summary", arguments_summary);
        f.req("ok", ok);
        f.opt("error_message", error_message);
        f.req("duration_ms", duration_ms);
        f.req("created_at", created_at);
    }
    bool operator==(const AgentCallAuditRow&) const = default;
};

std::filesystem::path audit_db_path(const std::filesystem::path& config_dir);

// A connection of its own to the audit, its table and index made when missing; a 5 s busy
// timeout. Throws AppError with SQLite's or the file system's text.
std::unique_ptr<SQLite::Database> open_audit_db(const std::filesystem::path& config_dir);

// Inserts the row and cuts the table back to the newest 300, before it returns. Rows of calls
// that finish while another commit runs are committed together by the next writer. Never
// fails: a missing folder, a damaged or locked database only lose the row.
void record_agent_call(const std::filesystem::path& config_dir, const AgentCallAuditRow& row) noexcept;

// The newest rows first, at most min(limit, 200); rows that cannot be read are passed over,
// and an audit that cannot be opened lists nothing.
std::vector<AgentCallAuditRow> list_recent_agent_calls(const std::filesystem::path& config_dir,
                                                       std::size_t limit) noexcept;

}  // namespace brevonix::mcp_host
