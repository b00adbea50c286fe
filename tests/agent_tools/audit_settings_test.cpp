// The call audit's retention and listing bounds, its silence when it cannot work, and the
// settings file's serialised updates.
#include <thread>

#include "agent/call_audit.h"
#include "agent/mcp_settings.h"
#include "common/file_io.h"
#include "support/temp_dir.h"

namespace brevonix::testing {
namespace {

namespace fs = std::filesystem;

mcp_host::AgentCallAuditRow audit_row(int i) {
    mcp_host::AgentCallAuditRow r;
    r.id = "agt_" + std::to_string(i);
    r.tool_name = "vault_query";
    r.client_name = "c";
    r.arguments_summary = "null";
    r.ok = i % 2 == 0;
    if (!r.ok) r.error_message = "failed " + std::to_string(i);
    r.duration_ms = i;
    r.created_at = 1000 + i;
    return r;
}

TEST(AgentCallAudit, KeepsTheNewest300AndListsAtMost200) {
    TempDir dir;
    for (int i = 0; i < 301; ++i) mcp_host::record_agent_call(dir.path(), audit_row(i));
    const auto all = mcp_host::list_recent_agent_calls(dir.path(), 500);
    ASSERT_EQ(all.size(), 200u);
    EXPECT_EQ(all.front(), audit_row(300));
    EXPECT_EQ(all[1], audit_row(299));
    EXPECT_TRUE(mcp_host::list_recent_agent_calls(dir.path(), 0).empty());
    auto db = mcp_host::open_audit_db(dir.path());
    EXPECT_EQ(db->execAndGet("SELECT COUNT(*) FROM agent_calls").getInt(), 300);
    EXPECT_EQ(db->execAndGet("SELECT COUNT(*) FROM agent_calls WHERE id = 'agt_0'").getInt(), 0);
    EXPECT_EQ(db->execAndGet("SELECT MIN(created_at) FROM agent_calls").getInt64(), 1001);
}

TEST(AgentCallAudit, CallsFinishingTogetherAreAllRecorded) {
    TempDir dir;
    std::vector<std::thread> agents;
    for (int t = 0; t < 8; ++t)
        agents.emplace_back([&, t] {
            for (int i = 0; i < 12; ++i) mcp_host::record_agent_call(dir.path(), audit_row(t * 100 + i));
        });
    for (auto& a : agents) a.join();
    EXPECT_EQ(mcp_host::list_recent_agent_calls(dir.path(), 200).size(), 96u);
}

TEST(AgentCallAudit, AFolderOrGarbageInPlaceOfTheDatabaseFailsSilently) {
    TempDir dir;
    fs::create_directories(dir.path() / "a" / "agent-audit.db");
    mcp_host::record_agent_call(dir.path() / "a", audit_row(1));
    EXPECT_TRUE(mcp_host::list_recent_agent_calls(dir.path() / "a", 40).empty());
    fs::create_directories(dir.path() / "b");
    write_file(dir.path() / "b" / "agent-audit.db", std::string(4096, 'x'));
    mcp_host::record_agent_call(dir.path() / "b", audit_row(1));
    EXPECT_TRUE(mcp_host::list_recent_agent_calls(dir.path() / "b", 40).empty());
    EXPECT_EQ(read_file_bytes(dir.path() / "b" / "agent-audit.db"), std::string(4096, 'x'));
}

TEST(McpSettingsFile, ReadsLenientlyAndWritesTwoSpaceJsonWithNulls) {
    TempDir dir;
    ASSERT_TRUE(fs::exists(dir.path()));
    write_file(dir.path() / "mcp-settings.json", R"({"enabled": false, "other": 1})");
    auto s = mcp_host::load_mcp_settings(dir.path());
    EXPECT_FALSE(s.enabled);
    EXPECT_TRUE(s.disabled_tools.empty());
    write_file(dir.path() / "mcp-settings.json", R"({"enabled": false, "enabled": false})");
    EXPECT_TRUE(mcp_host::load_mcp_settings(dir.path()).enabled);
    s.cli_overrides["codex"] = {};
    mcp_host::save_mcp_settings(dir.path() / "new", s);
    EXPECT_EQ(read_file_bytes(dir.path() / "new" / "mcp-settings.json"),
              "{\n  \"enabled\": false,\n  \"disabled_tools\": [],\n  \"cli_overrides\": {\n    \"codex\": {\n"
              "      \"binary_path\": null,\n      \"enabled\": true\n    }\n  }\n}");
}

TEST(McpSettingsFile, AnUnreadableFileIsMovedAsideBeforeTheUpdateIsSaved) {
    TempDir dir;
    write_file(dir.path() / "mcp-settings.json", "{not json");
    const auto saved = mcp_host::update_mcp_settings(dir.path(), [](mcp_host::McpSettings& s) { s.enabled = false; });
    EXPECT_FALSE(saved.enabled);
    EXPECT_FALSE(mcp_host::load_mcp_settings(dir.path()).enabled);
    std::vector<std::string> aside;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().rfind("mcp-settings.json.rejected-", 0) == 0)
            aside.push_back(read_file_bytes(e.path()));
    EXPECT_EQ(aside, (std::vector<std::string>{"{not json"}));
}

TEST(McpSettingsFile, ConcurrentUpdatesAllStay) {
    TempDir dir;
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i)
        writers.emplace_back([&, i] {
            (void)mcp_host::update_mcp_settings(
                dir.path(), [i](mcp_host::McpSettings& s) { s.disabled_tools.push_back("tool" + std::to_string(i)); });
        });
    for (auto& t : writers) t.join();
    EXPECT_EQ(mcp_host::load_mcp_settings(dir.path()).disabled_tools.size(), 8u);
}

TEST(McpCompanionPath, IsBesideTheExecutableUnlessTheBundleHoldsIt) {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(mcp_host::resolve_mcp_binary_path(), self.parent_path() / "brevonix-mcp");
}

}  // namespace
}  // namespace brevonix::testing
