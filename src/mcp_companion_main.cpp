// brevonix-mcp: the companion agent-bridge program that AI agent clients start. It speaks the
// Model Context Protocol over standard input and output (JSON-RPC 2.0, one message a line) and
// turns each tool call into one request to the running studio's loopback interface, whose port
// and token it reads from control.json. While an agent is connected it keeps a heartbeat file in
// the configuration folder's "mcp_clients", which the studio's agent hub reads.
//
//   brevonix-mcp            serve MCP on stdio (also: brevonix-mcp mcp --stdio)
//   brevonix-mcp status     say whether the studio is reachable (exit 0), or why not (exit 1)
//   brevonix-mcp --version
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "agent/hub_status.h"
#include "agent/mcp_settings.h"
#include "agent/tool_catalog.h"
#include "app/version.h"
#include "common/atomic_write.h"
#include "common/file_io.h"
#include "common/http_client.h"
#include "common/ids.h"
#include "common/json_codec.h"
#include "common/paths.h"

namespace {

using namespace brevonix;
namespace fs = std::filesystem;
using codec::json;

// Protocol versions this server speaks, newest first.
constexpr const char* kProtocolVersions[] = {"2025-06-18", "2025-03-26", "2024-11-05"};
// One message may carry an artifact's bytes in base64.
constexpr std::size_t kMaxMessageBytes = 64u << 20;
constexpr std::uint64_t kMaxAnswerBytes = 64u << 20;
constexpr std::uint64_t kControlMaxBytes = 64 * 1024;
constexpr auto kHeartbeatEvery = std::chrono::seconds(20);
// A tool call may run long work in the studio (a batch delivery); reads answer fast.
constexpr auto kCallTimeLimit = std::chrono::minutes(10);
constexpr auto kListTimeLimit = std::chrono::seconds(15);

struct Control {
    std::uint16_t port = 0;
    std::string token;
};

class StudioOffline : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::optional<Control> read_control(const fs::path& config_dir) {
    try {
        const json doc = json::parse(read_file_bytes(config_dir / "control.json", kControlMaxBytes));
        Control c;
        c.port = doc.at("port").get<std::uint16_t>();
        c.token = doc.at("mcp_token").get<std::string>();
        return c;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// One request to the studio; StudioOffline when it cannot be reached.
json studio_request(const fs::path& config_dir, const std::string& method, const std::string& path,
                    const std::string& body, std::chrono::milliseconds limit) {
    const auto control = read_control(config_dir);
    if (!control) throw StudioOffline("control.json is missing: the desktop studio is not running");
    http_client::Request req;
    req.method = method;
    req.url = "http://127.0.0.1:" + std::to_string(control->port) + path;
    req.headers = {"Authorization: Bearer " + control->token, "Content-Type: application/json"};
    req.body = body;
    req.proxy = http_client::ProxyUse::kRefused;
    req.total_time_limit = limit;
    req.connect_time_limit = std::chrono::seconds(3);
    req.max_body_bytes = kMaxAnswerBytes;
    http_client::Response res;
    try {
        res = http_client::Client().send(req);
    } catch (const http_client::HttpFailure& e) {
        if (e.fault() == http_client::HttpFault::kTimeout && e.head_received())
            throw std::runtime_error(std::string("the studio took too long: ") + e.detail());
        throw StudioOffline(std::string("the desktop studio is not reachable: ") + e.detail());
    }
    if (res.head.status != 200)
        throw std::runtime_error("the studio answered " + std::to_string(res.head.status) + ": " + res.body);
    return json::parse(res.body);
}

std::string offline_error(const std::string& detail) {
    json e = {{"code", "DESKTOP_OFFLINE"},
              {"message", "翠隼桌面端未运行或无法连接，请先启动翠隼"},
              {"raw", detail},
              {"next", "Ask the user to launch the Brevonix desktop app, then retry."}};
    return e.dump(-1, ' ', false, json::error_handler_t::replace);
}

// ---- heartbeat ---------------------------------------------------------------------------------

std::string g_heartbeat_path;  // set once before any signal can use it

class Heartbeat {
public:
    explicit Heartbeat(fs::path file) : file_(std::move(file)) {}
    ~Heartbeat() { stop(); }

    void start(std::string client_name, std::string client_version, std::string protocol) {
        std::lock_guard lock(mu_);
        beat_.pid = static_cast<std::uint32_t>(::getpid());
        beat_.client_name = std::move(client_name);
        beat_.client_version = std::move(client_version);
        beat_.protocol_version = std::move(protocol);
        beat_.connected_at = vault::now_ms();
        if (!thread_.joinable()) {
            write_locked();
            thread_ = std::thread([this] { run(); });
        }
    }

    void stop() {
        {
            std::lock_guard lock(mu_);
            stopping_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
        std::error_code ec;
        fs::remove(file_, ec);
    }

private:
    void write_locked() {
        beat_.last_seen = vault::now_ms();
        try {
            media::write_atomic_impl(file_, codec::pretty(beat_), false);
        } catch (const std::exception&) {
            // the hub just does not list this connection
        }
    }
    void run() {
        std::unique_lock lock(mu_);
        while (!cv_.wait_for(lock, kHeartbeatEvery, [this] { return stopping_; })) write_locked();
    }

    fs::path file_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool stopping_ = false;
    mcp_host::McpClientHeartbeat beat_;
    std::thread thread_;
};

extern "C" void on_termination_signal(int) {
    if (!g_heartbeat_path.empty()) ::unlink(g_heartbeat_path.c_str());
    ::_exit(0);
}

// ---- the server --------------------------------------------------------------------------------

class Server {
public:
    explicit Server(fs::path config_dir)
        : config_dir_(std::move(config_dir)),
          heartbeat_(mcp_host::heartbeat_dir(config_dir_) / (std::to_string(::getpid()) + ".json")) {}

    void send(const json& message) {
        const std::string line = message.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }

    void answer(const json& id, json result) { send({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}); }
    void fail(const json& id, int code, const std::string& message) {
        send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
    }

    void handle(const std::string& line) {
        json msg;
        try {
            msg = json::parse(line);
        } catch (const json::exception& e) {
            fail(nullptr, -32700, std::string("Parse error: ") + e.what());
            return;
        }
        if (!msg.is_object()) {
            fail(nullptr, -32600, "Invalid Request");  // batches included: this protocol version has none
            return;
        }
        if (!msg.contains("method") || !msg["method"].is_string()) {
            // an answer to a request of ours (we send none), or not a request at all
            if (msg.contains("id") && !msg.contains("result") && !msg.contains("error"))
                fail(msg["id"], -32600, "Invalid Request");
            return;
        }
        const std::string method = msg["method"];
        const bool notification = !msg.contains("id");
        const json id = notification ? json(nullptr) : msg["id"];
        const json params = msg.contains("params") && msg["params"].is_object() ? msg["params"] : json::object();
        if (notification) return;  // initialized, cancelled, …: nothing to answer
        try {
            if (method == "initialize") answer(id, initialize(params));
            else if (method == "ping") answer(id, json::object());
            else if (method == "tools/list") answer(id, list_tools());
            else if (method == "tools/call") answer(id, call_tool(params));
            else fail(id, -32601, "Method not found: " + method);
        } catch (const std::exception& e) {
            fail(id, -32603, e.what());
        }
    }

    void finish() { heartbeat_.stop(); }

private:
    json initialize(const json& params) {
        std::string wanted = params.value("protocolVersion", std::string());
        std::string chosen = kProtocolVersions[0];
        for (const char* v : kProtocolVersions)
            if (wanted == v) chosen = v;
        const json info = params.contains("clientInfo") && params["clientInfo"].is_object() ? params["clientInfo"]
                                                                                            : json::object();
        client_name_ = info.value("name", std::string("unknown"));
        client_version_ = info.value("version", std::string());
        heartbeat_.start(client_name_, client_version_, chosen);
        return {{"protocolVersion", chosen},
                {"capabilities", {{"tools", {{"listChanged", false}}}}},
                {"serverInfo", {{"name", "brevonix"}, {"title", "Brevonix (翠隼)"}, {"version", BREVONIX_VERSION}}},
                {"instructions",
                 "Tools of the user's local Brevonix asset vault. Nothing is ever deleted; tools that change the "
                 "vault need the desktop studio running."}};
    }

    json list_tools() {
        json tools = json::array();
        json answer;
        try {
            answer = studio_request(config_dir_, "GET", "/v1/mcp/tools", "", kListTimeLimit);
        } catch (const StudioOffline&) {
            // The catalogue as this build knows it, with the user's switches: a call then says
            // plainly that the studio must be started, instead of the agent seeing no tools.
            answer = {{"tools", codec::to_value(mcp_host::mcp_tool_toggle_items(mcp_host::load_mcp_settings(config_dir_)))}};
        }
        for (const json& t : answer.value("tools", json::array())) {
            if (!t.value("enabled", true)) continue;
            tools.push_back({{"name", t.value("name", "")},
                             {"title", t.value("title_en", "")},
                             {"description", t.value("description_en", "") + " / " + t.value("description_zh", "")},
                             {"inputSchema", {{"type", "object"}, {"additionalProperties", true}}}});
        }
        return {{"tools", tools}};
    }

    json call_tool(const json& params) {
        const std::string name = params.value("name", std::string());
        if (name.empty()) throw std::runtime_error("tools/call needs a tool name");
        json body = {{"tool", name},
                     {"arguments", params.contains("arguments") ? params["arguments"] : json(nullptr)},
                     {"client_name", client_name_},
                     {"client_version", client_version_}};
        json answer;
        try {
            answer = studio_request(config_dir_, "POST", "/v1/mcp/call",
                                    body.dump(-1, ' ', false, json::error_handler_t::replace), kCallTimeLimit);
        } catch (const StudioOffline& e) {
            return {{"content", json::array({{{"type", "text"}, {"text", offline_error(e.what())}}})},
                    {"isError", true}};
        }
        const bool ok = answer.value("ok", false);
        json result;
        if (ok) {
            const json& content = answer.contains("content") ? answer["content"] : json(nullptr);
            result["content"] = json::array(
                {{{"type", "text"}, {"text", content.dump(2, ' ', false, json::error_handler_t::replace)}}});
            if (content.is_object()) result["structuredContent"] = content;
            result["isError"] = false;
        } else {
            const json error = answer.contains("error") ? answer["error"] : json::object();
            result["content"] = json::array(
                {{{"type", "text"}, {"text", error.dump(-1, ' ', false, json::error_handler_t::replace)}}});
            result["isError"] = true;
        }
        return result;
    }

    fs::path config_dir_;
    Heartbeat heartbeat_;
    std::string client_name_ = "unknown";
    std::string client_version_;
};

int serve() {
    const fs::path config_dir = resolve_config_dir();
    g_heartbeat_path = (mcp_host::heartbeat_dir(config_dir) / (std::to_string(::getpid()) + ".json")).string();
    struct sigaction sa {};
    sa.sa_handler = on_termination_signal;
    ::sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    Server server(config_dir);
    std::string pending;
    bool discarding = false;  // inside a message longer than the cap
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::string_view chunk(buf, static_cast<std::size_t>(n));
        while (!chunk.empty()) {
            const std::size_t nl = chunk.find('\n');
            const std::string_view part = chunk.substr(0, nl);
            if (!discarding) pending.append(part);
            if (pending.size() > kMaxMessageBytes) {
                pending.clear();
                discarding = true;
            }
            if (nl == std::string_view::npos) break;
            chunk.remove_prefix(nl + 1);
            if (discarding) {
                server.fail(nullptr, -32700, "Parse error: message too large");
                discarding = false;
            } else if (pending.find_first_not_of(" \t\r") != std::string::npos) {
                server.handle(pending);
            }
            pending.clear();
        }
    }
    server.finish();
    return 0;
}

int status() {
    const fs::path config_dir = resolve_config_dir();
    try {
        const json health = studio_request(config_dir, "GET", "/v1/mcp/health", "", std::chrono::seconds(5));
        std::printf("Brevonix is running on 127.0.0.1:%d; agent access %s; vault %s\n",
                    health.value("port", 0), health.value("enabled", false) ? "on" : "off",
                    health.value("vault_configured", false) ? "open" : "not open");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brevonix: %s\n", e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string a1 = argc > 1 ? argv[1] : "";
    const std::string a2 = argc > 2 ? argv[2] : "";
    if (argc == 1 || (argc == 3 && a1 == "mcp" && a2 == "--stdio")) return serve();
    if (argc == 2 && a1 == "status") return status();
    if (argc == 2 && a1 == "--version") {
        std::printf("brevonix-mcp %s\n", BREVONIX_VERSION);
        return 0;
    }
    std::fputs("usage: brevonix-mcp [mcp --stdio | status | --version]\n", stderr);
    return 2;
}
