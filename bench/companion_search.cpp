// The browser extension's read routes under load, on 127.0.0.1 with the real router, over a
// generated 10,000-asset vault:
//   - POST /v1/assets/search with an empty body (a 120-item answer), driven by `wrk` with 8
//     connections for 8 s; target 500 requests/s without errors;
//   - POST /v1/assets/check-existing with 500 file ids that are all in the vault, one request
//     after another on one kept connection; target: the median under 30 ms.
#include <SQLiteCpp/SQLiteCpp.h>
#include <sys/resource.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "core/shared_state.h"
#include "media/scratch_dir.h"
#include "rpc/rpc_router.h"
#include "search/asset_query.h"
#include "tagged_vault.h"
#include "wrk_run.h"

using namespace brevonix;
namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr const char* kExtensionKey = "fedcba9876543210fedcba9876543210fedcba98";
constexpr const char* kToken = "ft_tok_bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
constexpr int kAssets = 10'000;

using bench::WrkResult;

// `wrk` with a script that posts `body` as JSON with the extension's token.
WrkResult run_wrk_post(std::uint16_t port, const fs::path& scratch, const std::string& target, const std::string& body) {
    const fs::path script = scratch / "post.lua";
    std::ofstream(script) << "wrk.method = \"POST\"\n"
                          << "wrk.body = '" << body << "'\n"
                          << "wrk.headers[\"Content-Type\"] = \"application/json\"\n"
                          << "wrk.headers[\"Authorization\"] = \"Bearer " << kToken << "\"\n";
    return bench::run_wrk("-t4 -c8 -d8s --latency -s '" + script.string() + "' 'http://127.0.0.1:" +
                          std::to_string(port) + target + "'");
}

double thread_cpu_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

class Client {
public:
    explicit Client(std::uint16_t port) : port_(port), socket_(io_) {
        socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    }
    http::response<http::string_body> post(const std::string& target, const std::string& body) {
        http::request<http::string_body> req{http::verb::post, target, 11};
        req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
        req.set(http::field::content_type, "application/json");
        req.set(http::field::authorization, std::string("Bearer ") + kToken);
        req.body() = body;
        req.prepare_payload();
        http::write(socket_, req);
        http::response<http::string_body> res;
        http::read(socket_, buffer_, res);
        return res;
    }

private:
    std::uint16_t port_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    beast::flat_buffer buffer_;
};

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

    const auto t_gen = bench::BenchClock::now();
    std::vector<std::string> ids;
    if (kept && fs::exists(vault / "vault.json")) {
        auto db = db::open_vault_db(vault);
        SQLite::Statement st(db, "SELECT id FROM assets ORDER BY id");
        while (st.executeStep()) ids.push_back(st.getColumn(0).getString());
    } else {
        ids = bench::generate_tagged_vault(vault, kAssets, [](int i) {
            return std::vector<std::string>{"set" + std::to_string(i % 40)};
        });
    }
    {
        // Every asset holds a provider file id; one in seven is a favourite.
        auto db = db::open_vault_db(vault);
        SQLite::Transaction tx(db);
        SQLite::Statement st(db, "UPDATE assets SET external_file_id = ?1, is_favorite = ?2 WHERE id = ?3");
        for (std::size_t i = 0; i < ids.size(); ++i) {
            st.reset();
            st.bind(1, "file-" + std::to_string(i));
            st.bind(2, i % 7 == 0 ? 1 : 0);
            st.bind(3, ids[i]);
            st.exec();
        }
        tx.commit();
    }
    std::printf("generated %d assets in %.1f s\n", kAssets, bench::seconds_since(t_gen));

    SharedCoreState s;
    s.vault_root = vault;
    s.extension_media_key = kExtensionKey;
    s.paired_extensions.push_back({"abcdefghijklmnop", "chrome", kToken, 1});
    SharedState state(std::move(s));
    auto server = rpc::HttpServer::bind_loopback({0});
    const std::uint16_t port = server->port();
    state.write([&](SharedCoreState& st) { st.rpc_port = port; });
    const rpc::RpcContext ctx{&state, nullptr};
    server->serve(rpc::build_rpc_router(ctx), rpc::rpc_body_limit, rpc::HandlerMode::kInline,
                  rpc::build_rpc_body_gate(ctx));

    bool ok = true;
    {
        // The work of one search inside the process, in CPU time of the calling thread, so that
        // the figure holds on a loaded machine too: the page query, then the answer's JSON.
        db::PooledDb lease = db::lease_vault_db(vault);
        db::AssetFilterQuery filter;
        filter.limit = 120;
        filter.archived_only = false;
        double query_ms = 0, json_ms = 0;
        constexpr int kRounds = 50;
        for (int i = 0; i < kRounds + 5; ++i) {
            const double t0 = thread_cpu_ms();
            auto page = db::query_assets_page(*lease, filter, port, kExtensionKey);
            const double t1 = thread_cpu_ms();
            const std::string text = codec::compact(page.items);
            const double t2 = thread_cpu_ms();
            if (i >= 5) {
                query_ms += t1 - t0;
                json_ms += t2 - t1;
            }
        }
        std::printf("%-34s %10.2f ms CPU query + %.2f ms CPU answer JSON per search\n", "search {} in process",
                    query_ms / kRounds, json_ms / kRounds);
    }
    Client client(port);
    {
        auto res = client.post("/v1/assets/search", "{}");
        const auto answer = nlohmann::json::parse(res.body());
        const std::size_t items = answer["items"].size();
        const bool shape_ok = res.result_int() == 200 && items == 120;
        ok = ok && shape_ok;
        std::printf("%-34s %zu items, %zu bytes  %s\n", "search {} answer", items, res.body().size(),
                    shape_ok ? "ok" : "FAIL");
    }
    const WrkResult search = run_wrk_post(port, root, "/v1/assets/search", "{}");
    const bool search_ok = !search.errors && search.rps >= 500;
    ok = ok && search_ok;
    std::printf("%-34s %10.0f req/s  (target 500, 8 connections, errors: %s)  %s\n", "POST /v1/assets/search {}",
                search.rps, search.errors ? "yes" : "none", search_ok ? "ok" : "FAIL");
    if (search.errors) std::printf("%s\n", search.raw.c_str());

    nlohmann::json body = {{"provider", "chatgpt"}, {"external_file_ids", nlohmann::json::array()}};
    for (int i = 0; i < 500; ++i) body["external_file_ids"].push_back("file-" + std::to_string(i * 19));
    const std::string text = body.dump();
    std::vector<double> ms;
    bool answers_ok = true;
    for (int round = 0; round < 60; ++round) {
        const auto t = bench::BenchClock::now();
        auto res = client.post("/v1/assets/check-existing", text);
        ms.push_back(bench::seconds_since(t) * 1000);
        const auto answer = nlohmann::json::parse(res.body());
        answers_ok = answers_ok && res.result_int() == 200 && answer["existing"].size() == 500;
    }
    ms.erase(ms.begin(), ms.begin() + 10);  // the first rounds warm the page cache
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    const bool check_ok = answers_ok && median < 30;
    ok = ok && check_ok;
    std::printf("%-34s %10.2f ms median, %.2f ms worst of %zu  (target 30 ms, all 500 found: %s)  %s\n",
                "check-existing, 500 ids", median, ms.back(), ms.size(), answers_ok ? "yes" : "no",
                check_ok ? "ok" : "FAIL");
    server->stop();
    return ok ? 0 : 1;
}
