/*
 * Three independent checks each yield a status and a text for the user, and the overall result is
 * good only when all of them are. The inputs are plain values the caller has already copied, so no
 * shared state or lock is involved; the file check and the port probe are the only contact with
 * the system. Within each check the branches run from the most basic obstacle to the least, so the
 * text names what has to be solved first.
 */
#include "extension_hub/diagnosis.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "common/unique_fd.h"
#include "extension_hub/extension_folder.h"
#include "extension_hub/live_sessions.h"

namespace brevonix::extension_hub {

namespace {

// The last millisecond that still counts as "just now". Ages are cut to whole seconds, so 10,999
// ms would read as 10, and the first number ever shown is 11.
constexpr std::int64_t kJustNowMs = 10'999;

// A missing port outranks an incomplete folder, which outranks a silent server. With port 47831
// listening but no manifest, the step is still an error and offers the repair.
DiagnosisStepItem bundle_step(std::uint16_t port, const std::optional<std::string>& extension_dir) {
    DiagnosisStepItem step{"rpc_bundle", "本机安全通道与扩展目录", "", "", false};
    const bool complete = extension_dir && extension_folder_complete(*extension_dir);
    // Probed whatever the folder says, so that the check always takes the same path. Port 0:
    // this studio holds no loopback port, and whatever listens on the usual ones is not it.
    const bool listening = port != 0 && probe_local_port(port, kServerProbeTimeout);
    if (port == 0) {
        step.status = "error";
        step.detail = "本机安全通道未启动：端口 47831–47835 都被其他程序占用。请关闭占用这些端口的程序后重新启动工作室";
        // The text speaks only of the ports, yet the repair is still offered if the folder is
        // incomplete as well.
        step.can_repair = !complete;
    } else if (!complete) {
        step.status = "error";
        step.detail = "扩展释放目录缺失或 manifest.json 不完整，可一键重新释放";
        step.can_repair = true;
    } else if (listening) {
        step.status = "ok";
        step.detail = fmt::format("127.0.0.1:{} 正在监听，扩展目录 manifest.json 完整", port);
    } else {
        // Only a warning, and not repairable: copying the folder again would not make the server
        // answer.
        step.status = "warn";
        step.detail = fmt::format("扩展目录完整，但本机端口 {} 暂未响应，请稍候重试", port);
    }
    return step;
}

// The vault is tested first, so three existing pairings with no vault open still give an error. An
// open vault without pairings is only a warning.
DiagnosisStepItem pairing_step(bool vault_open, std::size_t paired_count) {
    DiagnosisStepItem step{"pairing_vault", "动态配对令牌与本地资产库", "", "", false};
    if (!vault_open) {
        step.status = "error";
        step.detail = "尚未选定本地资产库（Vault），请先创建或打开资产库";
    } else if (paired_count == 0) {
        step.status = "warn";
        step.detail = "本地 Vault 已就绪，尚未配对任何浏览器扩展（装完后在扩展点「连接桌面端」）";
    } else {
        step.status = "ok";
        step.detail = fmt::format("本地 Vault 已就绪，已授权 {} 个浏览器副驾实例", paired_count);
    }
    return step;
}

DiagnosisStepItem heartbeat_step(std::size_t paired_count, const std::vector<ExtensionLiveSession>& sessions,
                                 std::int64_t now) {
    // Begins as a warning and never becomes an error; only an online session raises it to "ok".
    // The other branches just choose the text.
    DiagnosisStepItem step{"extension_heartbeat", "浏览器副驾实时心跳", "warn", "", false};
    // Sessions arrive most recently seen first, so the first online one is also the freshest.
    const auto online = std::find_if(sessions.begin(), sessions.end(), [](const auto& s) { return s.online; });
    if (online != sessions.end()) {
        const std::int64_t age = elapsed_ms(now, online->last_seen_ms);
        const std::string seen = age <= kJustNowMs ? std::string("刚刚打过招呼") : fmt::format("{} 秒前在线", age / 1000);
        step.status = "ok";
        // The count of granted sites is raised to at least 1, so a session that lists none still
        // shows one. The tab count is shown as it is and may be 0.
        step.detail = fmt::format("{} v{} 在线（{}，已授权 {} 个 AI 站点，当前 {} 个活跃 AI 标签页）", online->browser_name,
                                  online->extension_version, seen,
                                  std::max<std::size_t>(online->granted_providers.size(), 1), online->active_tabs.size());
    } else if (!sessions.empty()) {
        // Whole minutes with a floor of 1: 150,000 ms gives 2, and anything under a minute gives
        // 1. The front session is the one seen last.
        const auto minutes = std::max<std::int64_t>(elapsed_ms(now, sessions.front().last_seen_ms) / 60'000, 1);
        step.detail = fmt::format("已配对但最近 2 分钟未收到心跳（上次见到 {} 是 {} 分钟前，请确认浏览器已打开）",
                                  sessions.front().browser_name, minutes);
    } else if (paired_count > 0) {
        step.detail = "已配对历史扩展，但本次启动尚未收到浏览器心跳（打开浏览器或点击翠隼扩展图标即可唤醒）";
    } else {
        step.detail = "尚未收到浏览器副驾心跳，请按下方 4 步加载扩展并点击「连接桌面端」";
    }
    return step;
}

}  // namespace

bool probe_local_port(std::uint16_t port, std::chrono::milliseconds timeout) {
    // Non-blocking, so that connect returns at once and the wait is bounded by poll. The owner
    // object closes the socket on every way out.
    UniqueFd fd{::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    if (fd.get() < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return true;
    // EINPROGRESS means the attempt is still running; any other error, such as a refused
    // connection, settles the answer.
    if (errno != EINPROGRESS) return false;
    pollfd p{fd.get(), POLLOUT, 0};
    int rc = 0;
    // Fixed once, so that signals cannot stretch the wait: interrupted after 200 of 350 ms, the
    // next poll gets about 150. The remainder is held at 0 or above, because a negative time-out
    // would make poll wait without limit.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        rc = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    } while (rc < 0 && errno == EINTR);
    if (rc <= 0) return false;
    // A socket also turns writable when the connection attempt has failed, so the pending socket
    // error decides whether it really opened.
    int err = 0;
    socklen_t len = sizeof err;
    return ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

ExtensionDiagnosisResult run_three_step_diagnosis(std::uint16_t port, const std::optional<std::string>& extension_dir,
                                                  bool vault_open, std::size_t paired_count,
                                                  const std::vector<ExtensionLiveSession>& sessions, std::int64_t now) {
    ExtensionDiagnosisResult result;
    // The caller's time, taken before the probe, so it matches the ages in the heartbeat text.
    result.checked_at = now;
    result.steps = {bundle_step(port, extension_dir), pairing_step(vault_open, paired_count),
                    heartbeat_step(paired_count, sessions, now)};
    // A warning counts against the result just as an error does: "ok", "warn", "ok" gives false.
    result.overall_ok = std::all_of(result.steps.begin(), result.steps.end(),
                                    [](const DiagnosisStepItem& s) { return s.status == "ok"; });
    return result;
}

}  // namespace brevonix::extension_hub
