// The three-step diagnosis with a clock given by the test and a port the test listens on.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "common/unique_fd.h"
#include "extension_hub/diagnosis.h"
#include "support/temp_dir.h"

namespace brevonix::extension_hub {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kDiagNow = 1'800'000'000'000;

// A loopback port that accepts connections (the kernel completes them without accept()), or,
// once closed, one that refuses them.
class LoopbackListener {
public:
    LoopbackListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_.get(), 4) != 0 ||
            ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("no loopback listener");
        port_ = ntohs(addr.sin_port);
    }
    std::uint16_t port() const { return port_; }
    void close() { fd_.reset(); }

private:
    UniqueFd fd_;
    std::uint16_t port_ = 0;
};

ExtensionLiveSession diag_session(std::int64_t age_ms, bool online, std::size_t providers = 2, std::size_t tabs = 3) {
    ExtensionLiveSession s;
    s.extension_id = "ext";
    s.browser_name = "Chrome";
    s.extension_version = "5.0.1";
    s.last_seen_ms = kDiagNow - age_ms;
    s.online = online;
    for (std::size_t i = 0; i < providers; ++i) s.granted_providers.push_back("p" + std::to_string(i));
    for (std::size_t i = 0; i < tabs; ++i) s.active_tabs.push_back({"t", "https://x/", "p"});
    return s;
}

class Diagnosis : public ::testing::Test {
protected:
    Diagnosis() { testing::write_file(dir.path() / "manifest.json", "{}"); }
    testing::TempDir dir;
    LoopbackListener server;
};

TEST_F(Diagnosis, AllThreeOkWithServerFolderPairingAndHeartbeat) {
    const auto r = run_three_step_diagnosis(server.port(), dir.path().string(), true, 2, {diag_session(500, true)}, kDiagNow);
    EXPECT_EQ(codec::compact(r),
              R"({"overall_ok":true,"checked_at":1800000000000,"steps":[)"
              R"({"id":"rpc_bundle","title":"本机安全通道与扩展目录","status":"ok","detail":"127.0.0.1:)" +
                  std::to_string(server.port()) +
                  R"( 正在监听，扩展目录 manifest.json 完整","can_repair":false},)"
                  R"({"id":"pairing_vault","title":"动态配对令牌与本地资产库","status":"ok","detail":"本地 Vault 已就绪，已授权 2 个浏览器副驾实例","can_repair":false},)"
                  R"({"id":"extension_heartbeat","title":"浏览器副驾实时心跳","status":"ok","detail":"Chrome v5.0.1 在线（刚刚打过招呼，已授权 2 个 AI 站点，当前 3 个活跃 AI 标签页）","can_repair":false}]})");
}

TEST_F(Diagnosis, BundleStepFolderAndProbe) {
    const std::uint16_t port = server.port();
    // A folder whose manifest is a directory is not complete.
    fs::create_directories(dir.path() / "odd" / "manifest.json");
    const struct {
        std::optional<std::string> folder;
        bool listening;
        std::string status, detail;
        bool can_repair;
    } cases[] = {
        {std::nullopt, true, "error", "扩展释放目录缺失或 manifest.json 不完整，可一键重新释放", true},
        {(dir.path() / "odd").string(), true, "error", "扩展释放目录缺失或 manifest.json 不完整，可一键重新释放", true},
        {dir.path().string(), false, "warn", "扩展目录完整，但本机端口 " + std::to_string(port) + " 暂未响应，请稍候重试", false},
    };
    for (const auto& c : cases) {
        if (!c.listening) server.close();
        const auto started = std::chrono::steady_clock::now();
        const auto r = run_three_step_diagnosis(port, c.folder, true, 1, {diag_session(0, true)}, kDiagNow);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
        EXPECT_EQ(r.steps[0].status, c.status);
        EXPECT_EQ(r.steps[0].detail, c.detail);
        EXPECT_EQ(r.steps[0].can_repair, c.can_repair);
        EXPECT_FALSE(r.overall_ok) << "a step short of ok leaves the whole short of ok";
    }
    EXPECT_FALSE(probe_local_port(port, kServerProbeTimeout));
}

TEST(DiagnosisSteps, PairingAndHeartbeatTexts) {
    const struct {
        bool vault;
        std::size_t paired;
        std::vector<ExtensionLiveSession> sessions;
        std::string pairing_status, heartbeat_status, heartbeat_detail;
    } cases[] = {
        {false, 0, {}, "error", "warn", "尚未收到浏览器副驾心跳，请按下方 4 步加载扩展并点击「连接桌面端」"},
        {true, 0, {}, "warn", "warn", "尚未收到浏览器副驾心跳，请按下方 4 步加载扩展并点击「连接桌面端」"},
        {true, 1, {}, "ok", "warn",
         "已配对历史扩展，但本次启动尚未收到浏览器心跳（打开浏览器或点击翠隼扩展图标即可唤醒）"},
        {true, 1, {diag_session(10'500, true)}, "ok", "ok",
         "Chrome v5.0.1 在线（刚刚打过招呼，已授权 2 个 AI 站点，当前 3 个活跃 AI 标签页）"},
        {true, 1, {diag_session(10'999, true)}, "ok", "ok",
         "Chrome v5.0.1 在线（刚刚打过招呼，已授权 2 个 AI 站点，当前 3 个活跃 AI 标签页）"},
        {true, 1, {diag_session(11'000, true, 0, 0)}, "ok", "ok",
         "Chrome v5.0.1 在线（11 秒前在线，已授权 1 个 AI 站点，当前 0 个活跃 AI 标签页）"},
        {true, 1, {diag_session(119'999, true)}, "ok", "ok",
         "Chrome v5.0.1 在线（119 秒前在线，已授权 2 个 AI 站点，当前 3 个活跃 AI 标签页）"},
        // The first online session counts, even behind an offline one.
        {true, 2, {diag_session(5'000, false), diag_session(40'000, true)}, "ok", "ok",
         "Chrome v5.0.1 在线（40 秒前在线，已授权 2 个 AI 站点，当前 3 个活跃 AI 标签页）"},
        {true, 1, {diag_session(125'000, false)}, "ok", "warn",
         "已配对但最近 2 分钟未收到心跳（上次见到 Chrome 是 2 分钟前，请确认浏览器已打开）"},
        {true, 1, {diag_session(30'000, false)}, "ok", "warn",
         "已配对但最近 2 分钟未收到心跳（上次见到 Chrome 是 1 分钟前，请确认浏览器已打开）"},
    };
    for (const auto& c : cases) {
        const auto r = run_three_step_diagnosis(0, std::nullopt, c.vault, c.paired, c.sessions, kDiagNow);
        ASSERT_EQ(r.steps.size(), 3u);
        EXPECT_EQ(r.steps[1].id, "pairing_vault");
        EXPECT_EQ(r.steps[1].status, c.pairing_status) << c.heartbeat_detail;
        EXPECT_EQ(r.steps[2].id, "extension_heartbeat");
        EXPECT_EQ(r.steps[2].status, c.heartbeat_status) << c.heartbeat_detail;
        EXPECT_EQ(r.steps[2].detail, c.heartbeat_detail);
        EXPECT_FALSE(r.steps[1].can_repair);
        EXPECT_FALSE(r.steps[2].can_repair);
    }
    EXPECT_EQ(run_three_step_diagnosis(0, std::nullopt, false, 0, {}, kDiagNow).steps[1].detail,
              "尚未选定本地资产库（Vault），请先创建或打开资产库");
    EXPECT_EQ(run_three_step_diagnosis(0, std::nullopt, true, 0, {}, kDiagNow).steps[1].detail,
              "本地 Vault 已就绪，尚未配对任何浏览器扩展（装完后在扩展点「连接桌面端」）");
}

}  // namespace
}  // namespace brevonix::extension_hub
