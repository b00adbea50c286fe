#include "agent/call_audit.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "common/errors.h"
#include "common/io_error.h"

namespace brevonix::mcp_host {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAuditSchema =
    "CREATE TABLE IF NOT EXISTS agent_calls ("
    "id TEXT PRIMARY KEY, "
    "tool_name TEXT NOT NULL, "
    "client_name TEXT NOT NULL, "
    "arguments_summary TEXT NOT NULL, "
    "ok INTEGER NOT NULL, "
    "error_message TEXT, "
    "duration_ms INTEGER NOT NULL, "
    "created_at INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_agent_calls_created ON agent_calls(created_at DESC);";

// Calls of several agents finish on several pool threads at once, and each commit of the
// audit waits for the disk (the default rollback journal syncs it several times). A call
// whose row finds a commit under way leaves it to the next writer, which commits every row
// that queued meanwhile in one transaction: each call still returns only once its row is
// written, and the audit costs one commit per burst of calls instead of one per call.
struct PendingAuditRow {
    const fs::path* config_dir;
    const AgentCallAuditRow* row;
    bool written = false;
};

struct AuditWriters {
    std::mutex mu;
    std::condition_variable turn;
    std::vector<PendingAuditRow*> queued;
    bool writing = false;
};

AuditWriters& audit_writers() {
    static AuditWriters w;
    return w;
}

void insert_audit_row(SQLite::Database& db, const AgentCallAuditRow& row) {
    SQLite::Statement insert(db,
                             "INSERT INTO agent_calls (id, tool_name, client_name, arguments_summary, ok, "
                             "error_message, duration_ms, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    insert.bind(1, row.id);
    insert.bind(2, row.tool_name);
    insert.bind(3, row.client_name);
    insert.bind(4, row.arguments_summary);
    insert.bind(5, row.ok ? 1 : 0);
    if (row.error_message)
        insert.bind(6, *row.error_message);
    else
        insert.bind(6);
    insert.bind(7, static_cast<std::int64_t>(row.duration_ms));
    insert.bind(8, static_cast<std::int64_t>(row.created_at));
    insert.exec();
}

// The rows of one configuration directory in one transaction: each insert, then the cut.
void write_audit_rows(const fs::path& config_dir, const std::vector<const AgentCallAuditRow*>& rows) noexcept {
    try {
        auto db = open_audit_db(config_dir);
        SQLite::Transaction tx(*db, SQLite::TransactionBehavior::IMMEDIATE);
        for (const AgentCallAuditRow* row : rows) {
            try {
                insert_audit_row(*db, *row);
            } catch (const std::exception&) {
                // This row is lost; the others and the cut below still go in.
            }
        }
        try {
            db->exec(
                "DELETE FROM agent_calls WHERE id NOT IN "
                "(SELECT id FROM agent_calls ORDER BY created_at DESC LIMIT 300)");
        } catch (const std::exception&) {
            // The next commit's cut restores the bound.
        }
        tx.commit();
    } catch (const std::exception&) {
        // The audit never changes a call's answer.
    }
}

void write_audit_batch(const std::vector<PendingAuditRow*>& batch) noexcept {
    std::vector<bool> done(batch.size(), false);
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (done[i]) continue;
        std::vector<const AgentCallAuditRow*> rows;
        for (std::size_t j = i; j < batch.size(); ++j)
            if (!done[j] && *batch[j]->config_dir == *batch[i]->config_dir) {
                rows.push_back(batch[j]->row);
                done[j] = true;
            }
        write_audit_rows(*batch[i]->config_dir, rows);
    }
}

}  // namespace

fs::path audit_db_path(const fs::path& config_dir) { return config_dir / "agent-audit.db"; }

std::unique_ptr<SQLite::Database> open_audit_db(const fs::path& config_dir) {
    std::error_code ec;
    fs::create_directories(config_dir, ec);
    if (ec) throw IoError(ec.value(), os_error_text(ec.value()));
    try {
        auto db = std::make_unique<SQLite::Database>(
            audit_db_path(config_dir),
            SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_URI | SQLITE_OPEN_NOMUTEX, 5000);
        sqlite3_extended_result_codes(db->getHandle(), 1);
        db->exec(kAuditSchema);
        return db;
    } catch (const SQLite::Exception& e) {
        throw AppError(e.what());
    }
}

void record_agent_call(const fs::path& config_dir, const AgentCallAuditRow& row) noexcept {
    AuditWriters& w = audit_writers();
    PendingAuditRow mine{&config_dir, &row};
    std::unique_lock lock(w.mu);
    w.queued.push_back(&mine);
    while (!mine.written) {
        if (w.writing) {
            w.turn.wait(lock);
            continue;
        }
        w.writing = true;
        std::vector<PendingAuditRow*> batch;
        batch.swap(w.queued);
        lock.unlock();
        write_audit_batch(batch);
        lock.lock();
        for (PendingAuditRow* p : batch) p->written = true;
        w.writing = false;
        w.turn.notify_all();
    }
}

std::vector<AgentCallAuditRow> list_recent_agent_calls(const fs::path& config_dir, std::size_t limit) noexcept {
    std::vector<AgentCallAuditRow> rows;
    try {
        auto db = open_audit_db(config_dir);
        SQLite::Statement st(*db,
                             "SELECT id, tool_name, client_name, arguments_summary, ok, error_message, duration_ms, "
                             "created_at FROM agent_calls ORDER BY created_at DESC LIMIT ?1");
        st.bind(1, static_cast<std::int64_t>(std::min(limit, kAuditListMax)));
        while (st.executeStep()) {
            try {
                AgentCallAuditRow r;
                r.id = st.getColumn(0).getString();
                r.tool_name = st.getColumn(1).getString();
                r.client_name = st.getColumn(2).getString();
                r.arguments_summary = st.getColumn(3).getString();
                r.ok = st.getColumn(4).getInt64() != 0;
                if (!st.getColumn(5).isNull()) r.error_message = st.getColumn(5).getString();
                r.duration_ms = st.getColumn(6).getInt64();
                r.created_at = st.getColumn(7).getInt64();
                rows.push_back(std::move(r));
            } catch (const std::exception&) {
                // A row that does not read is left out; the others stay.
            }
        }
    } catch (const std::exception&) {
        // Whatever was read before the failure is what the hub shows.
    }
    return rows;
}

}  // namespace brevonix::mcp_host
