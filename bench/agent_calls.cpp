// Agent tool calls under load, on 127.0.0.1 with the real router and tool runner, over a
// generated 10,000-asset vault: POST /v1/mcp/call of "vault_query" (20 compact items) driven by
// `wrk` with 8 connections for 8 s; target 300 calls/s without errors, every call audited (the
// audit keeps its newest 300 rows, so the check is that its newest row is from the run's end).
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "agent/call_audit.h"
#include "agent_tools/dispatcher.h"
#include "common/ids.h"
#include "core/shared_state.h"
#include "media/scratch_dir.h"
#include "rpc/rpc_router.h"
#include "tagged_vault.h"
#include "wrk_run.h"

using namespace brevonix;
namespace fs = std::filesystem;

namespace {

constexpr const char* kToken = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
constexpr int kAssets = 10'000;
constexpr double kTargetCalls = 300;

// Counts the calls the audit saw: the id of every row is new, so the rows written during the
// run are those whose time lies inside it.
std::size_t audited_since(const fs::path& config_dir, std::int64_t since_ms) {
    std::size_t n = 0;
    for (const auto& row : mcp_host::list_recent_agent_calls(config_dir, mcp_host::kAuditListMax))
        if (row.created_at >= since_ms && row.ok && row.tool_name == "vault_query") ++n;
    return n;
}

}  // namespace

int main() {
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);

    // BREVONIX_BENCH_DIR keeps the generated vault there and reuses it on later runs.
    auto scratch = media::ScratchDir::create();
    const char* kept = std::getenv("BREVONIX_BENCH_DIR");
    const fs::path root = kept ? fs::path(kept) : scratch->path();
    ::setenv("BREVONIX_HOME", (root / "home").c_str(), 1);
    const fs::path vault = root / "vault";
    const fs::path config_dir = scratch->path() / "config";

    const auto t_gen = bench::BenchClock::now();
    if (!(kept && fs::exists(vault / "vault.json")))
        (void)bench::generate_tagged_vault(
            vault, kAssets, [](int i) { return std::vector<std::string>{"set" + std::to_string(i % 40)}; });
    std::printf("vault of %d assets ready in %.1f s\n", kAssets, bench::seconds_since(t_gen));

    SharedCoreState s;
    s.vault_root = vault;
    s.config_dir = config_dir;
    s.mcp_token = kToken;
    s.internal_media_key = "0123456789abcdef0123456789abcdef";
    SharedState state(std::move(s));
    auto server = rpc::HttpServer::bind_loopback({0});
    const std::uint16_t port = server->port();
    state.write([&](SharedCoreState& st) { st.rpc_port = port; });
    const rpc::RpcContext ctx{&state, nullptr, nullptr, &mcp_host::mcp_tool_runner()};
    server->serve(rpc::build_rpc_router(ctx), rpc::rpc_body_limit, rpc::HandlerMode::kInline,
                  rpc::build_rpc_body_gate(ctx));

    const fs::path script = scratch->path() / "call.lua";
    std::ofstream(script) << "wrk.method = \"POST\"\n"
                          << "wrk.body = '{\"tool\":\"vault_query\",\"arguments\":{\"query\":\"set7\"},"
                             "\"client_name\":\"bench\"}'\n"
                          << "wrk.headers[\"Content-Type\"] = \"application/json\"\n"
                          << "wrk.headers[\"Authorization\"] = \"Bearer " << kToken
                          << "\"\n"
                          // A refused or failed call is answered 200 too: count them by their body.
                          << "local threads = {}\n"
                          << "function setup(thread) table.insert(threads, thread) end\n"
                          << "function init(args) failed = 0 end\n"
                          << "function response(status, headers, body)\n"
                          << "  if not string.find(body, '\"ok\":true', 1, true) then failed = failed + 1 end\n"
                          << "end\n"
                          << "function done(summary, latency, requests)\n"
                          << "  local total = 0\n"
                          << "  for _, t in ipairs(threads) do total = total + t:get(\"failed\") end\n"
                          << "  io.write(\"failed calls: \" .. total .. \"\\n\")\n"
                          << "end\n";
    const std::int64_t started = vault::now_ms();
    const bench::WrkResult calls = bench::run_wrk("-t4 -c8 -d8s --latency -s '" + script.string() +
                                                  "' 'http://127.0.0.1:" + std::to_string(port) + "/v1/mcp/call'");
    const std::size_t audited = audited_since(config_dir, started);
    const bool all_answered = calls.raw.find("failed calls: 0\n") != std::string::npos;
    // Every call of the run was audited: the audit's newest 200 rows all come from it.
    const bool audit_ok = calls.requests >= static_cast<double>(mcp_host::kAuditListMax)
                              ? audited == mcp_host::kAuditListMax
                              : audited == static_cast<std::size_t>(calls.requests);
    const bool ok = !calls.errors && all_answered && calls.rps >= kTargetCalls && audit_ok;
    std::printf("%-34s %10.0f calls/s  (target %.0f, 8 connections, errors: %s, audited: %zu of the newest %zu)  %s\n",
                "POST /v1/mcp/call vault_query", calls.rps, kTargetCalls,
                calls.errors || !all_answered ? "yes" : "none", audited, mcp_host::kAuditListMax, ok ? "ok" : "FAIL");
    if (calls.errors || !ok) std::printf("%s\n", calls.raw.c_str());
    server->stop();
    return ok ? 0 : 1;
}
