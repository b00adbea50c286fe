#include "services/updater.h"

#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fmt/format.h>
#include <limits>
#include <memory>

#include "common/atomic_write.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/json_codec.h"
#include "common/program_version.h"
#include "common/text.h"
#include "common/web_url.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/runtime.h"
#include "core/shared_state.h"

namespace brevonix::updater {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxUpdaterConfigBytes = 64 * 1024;
constexpr auto kUpdateRestartDelay = std::chrono::milliseconds(250);

std::optional<std::string> trimmed_endpoint_text(std::string_view value) {
    const std::string_view t = text::trim(value);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

std::optional<std::string> updater_env_text(std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    if (!v || !text::is_valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

// One installation at a time: a second one, started while the first downloads, would race it
// for the program folder.
std::atomic<bool> g_update_installing{false};

struct UpdateInstallSlot {
    UpdateInstallSlot() {
        if (g_update_installing.exchange(true)) throw AppError("已有一个更新正在安装，请等待它完成");
    }
    ~UpdateInstallSlot() { g_update_installing.store(false); }
    UpdateInstallSlot(const UpdateInstallSlot&) = delete;
    UpdateInstallSlot& operator=(const UpdateInstallSlot&) = delete;
};

// Steps 2 to 5 of the check, shared with the installation: the builder with the override in
// effect, or the text of the step that failed.
struct PreparedUpdater {
    std::string endpoint;
    std::optional<platform::SelfUpdater> updater;
    std::optional<std::string> error;
};

PreparedUpdater prepare_self_updater(const fs::path& config_dir, const platform::SelfUpdaterConfig& facility,
                                     std::string_view endpoint_refused_words) {
    PreparedUpdater out;
    auto [active, override_in_effect] = resolve_active_endpoint(config_dir);
    out.endpoint = active;
    platform::SelfUpdaterBuilder builder(facility);
    if (override_in_effect) {
        if (!web_url::parse(*override_in_effect)) {
            out.error = fmt::format("自定义更新源 URL 无效：{}", web_url::parse_fault(*override_in_effect));
            return out;
        }
        try {
            builder.endpoints({*override_in_effect});
        } catch (const platform::UpdaterError& e) {
            out.error = fmt::format(fmt::runtime(endpoint_refused_words), e.what());
            return out;
        }
    }
    try {
        out.updater = builder.build();
    } catch (const platform::UpdaterError& e) {
        out.error = fmt::format("初始化更新器失败：{}", e.what());
    }
    return out;
}

codec::ojson update_progress_payload(std::uint64_t downloaded, std::optional<std::uint64_t> total,
                                     std::optional<std::uint8_t> percent, std::string_view phase) {
    AppUpdateProgressPayload p;
    p.downloaded_bytes = downloaded;
    p.total_bytes = total;
    p.percent = percent;
    p.phase = std::string(phase);
    return codec::to_ordered(p);
}

void emit_update_progress(app::WindowShell& shell, const codec::ojson& payload) {
    try {
        shell.emit(kUpdateProgressEvent, codec::json(payload));
    } catch (...) {
        // A page that cannot be told does not stop the installation.
    }
}

std::string pad2(int n) { return fmt::format("{:02}", n); }

}  // namespace

std::string current_app_version() { return kProgramVersion; }

UpdaterPersistedConfig load_updater_config(const fs::path& config_dir) {
    try {
        const auto bytes = read_file_bytes(config_dir / kUpdaterConfigFile, kMaxUpdaterConfigBytes);
        return codec::parse<UpdaterPersistedConfig>(bytes);
    } catch (const std::exception&) {
        return {};
    }
}

std::pair<std::string, std::optional<std::string>> resolve_active_endpoint(const fs::path& config_dir) {
    if (auto env = updater_env_text(kUpdateEndpointEnv)) {
        if (auto t = trimmed_endpoint_text(*env)) return {*t, *t};
    }
    if (auto stored = load_updater_config(config_dir).endpoint_override) {
        if (auto t = trimmed_endpoint_text(*stored)) return {*t, *t};
    }
    return {std::string(kDefaultReleaseFeed), std::nullopt};
}

UpdaterConfigView get_updater_config_view(const fs::path& config_dir) {
    auto [active, override_in_effect] = resolve_active_endpoint(config_dir);
    UpdaterConfigView view;
    view.current_version = current_app_version();
    view.default_endpoint = std::string(kDefaultReleaseFeed);
    view.active_endpoint = std::move(active);
    view.endpoint_override = std::move(override_in_effect);
    return view;
}

UpdaterConfigView save_updater_endpoint(const fs::path& config_dir, const std::optional<std::string>& value) {
    const std::optional<std::string> stored = value ? trimmed_endpoint_text(*value) : std::nullopt;
    if (stored) {
        const auto parsed = web_url::parse(*stored);
        if (!parsed) throw AppError(fmt::format("更新源 URL 格式无效：{}", web_url::parse_fault(*stored)));
        if (parsed->scheme != "https" && parsed->scheme != "http")
            throw AppError("更新源仅支持 https://（或本机调试 http://）协议");
    }
    // "{\n  \"endpoint_override\": …\n}" with no newline after it.
    const std::string body =
        "{\n  \"endpoint_override\": " + (stored ? codec::dump_compact(codec::json(*stored)) : std::string("null")) +
        "\n}";
    std::error_code ec;
    fs::create_directories(config_dir, ec);
    try {
        media::write_atomic_impl(config_dir / kUpdaterConfigFile, body, false);
    } catch (const std::exception& e) {
        throw AppError(e.what());
    }
    return get_updater_config_view(config_dir);
}

platform::SelfUpdaterConfig app_updater_config() {
    platform::SelfUpdaterConfig config;
    config.endpoints = {std::string(kUpdaterEndpoint)};
    config.public_key = std::string(kUpdateSigningPublicKey);
    config.current_version = current_app_version();
    if (auto ca = updater_env_text(kTestCaFileEnv); ca && !ca->empty()) config.ca_file = *ca;
    return config;
}

std::optional<std::uint8_t> update_progress_percent(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
    if (!total || *total == 0) return std::nullopt;
    if (downloaded >= *total) return 100;
    // Whole-number division, exact wherever the product fits (every real download).
    if (downloaded <= std::numeric_limits<std::uint64_t>::max() / 100)
        return static_cast<std::uint8_t>(downloaded * 100 / *total);
    return static_cast<std::uint8_t>(static_cast<long double>(downloaded) * 100 / static_cast<long double>(*total));
}

std::string format_pub_date(const platform::ManifestDate& d) {
    std::string fraction = d.fraction;
    while (fraction.size() > 1 && fraction.back() == '0') fraction.pop_back();
    if (fraction.empty()) fraction = "0";
    const int off = d.offset_seconds < 0 ? -d.offset_seconds : d.offset_seconds;
    return fmt::format("{:04}-{}-{} {}:{}:{}.{} {}{}:{}:{}", d.year, pad2(d.month), pad2(d.day), d.hour, pad2(d.minute),
                       pad2(d.second), fraction, d.offset_seconds < 0 ? '-' : '+', pad2(off / 3600),
                       pad2(off / 60 % 60), pad2(off % 60));
}

AppUpdateStatus check_for_app_update(const fs::path& config_dir, const platform::SelfUpdaterConfig& facility) {
    AppUpdateStatus status;
    status.current_version = current_app_version();
    try {
        PreparedUpdater prepared = prepare_self_updater(config_dir, facility, "自定义更新源初始化失败：{}");
        status.endpoint = prepared.endpoint;
        if (prepared.error) {
            status.error = prepared.error;
            return status;
        }
        const auto update = prepared.updater->check();
        if (!update) return status;
        status.available = true;
        status.latest_version = update->version;
        status.notes = update->notes;
        if (update->pub_date) status.pub_date = format_pub_date(*update->pub_date);
    } catch (const std::exception& e) {
        status.available = false;
        status.latest_version.reset();
        status.notes.reset();
        status.pub_date.reset();
        status.error = e.what();
    }
    if (status.endpoint.empty()) status.endpoint = resolve_active_endpoint(config_dir).first;
    return status;
}

std::string download_and_install_update(app::Runtime& runtime, app::WindowShell& shell, const fs::path& config_dir,
                                        const platform::SelfUpdaterConfig& facility) {
    UpdateInstallSlot slot;
    PreparedUpdater prepared = prepare_self_updater(config_dir, facility, "配置自定义更新源失败：{}");
    if (prepared.error) throw AppError(*prepared.error);
    std::optional<platform::AvailableUpdate> update;
    try {
        update = prepared.updater->check();
    } catch (const std::exception& e) {
        throw AppError(fmt::format("检查远程更新包失败：{}", e.what()));
    }
    if (!update) throw AppError("当前已是最新版本，无需更新");
    const std::string version = update->version;

    std::uint64_t downloaded = 0;
    const auto on_chunk = [&](std::uint64_t length, std::optional<std::uint64_t> total) {
        downloaded = length > std::numeric_limits<std::uint64_t>::max() - downloaded
                         ? std::numeric_limits<std::uint64_t>::max()
                         : downloaded + length;
        emit_update_progress(shell, update_progress_payload(downloaded, total,
                                                            update_progress_percent(downloaded, total), "downloading"));
    };
    const auto on_finished = [&] {
        emit_update_progress(shell, update_progress_payload(0, std::nullopt, 100, "installing"));
    };
    try {
        prepared.updater->download_and_install(*update, on_chunk, on_finished);
    } catch (const std::exception& e) {
        throw AppError(fmt::format("下载或签名校验安装失败：{}", e.what()));
    }
    emit_update_progress(shell, update_progress_payload(0, std::nullopt, 100, "restarting"));
    // The answer reaches the page before the program goes.
    auto timer = std::make_shared<boost::asio::steady_timer>(runtime.io(), kUpdateRestartDelay);
    timer->async_wait([timer, &shell](const boost::system::error_code& ec) {
        if (!ec) shell.request_restart();
    });
    return version;
}

void register_updater_commands(app::CommandTable& table) {
    using app::CommandArgs;
    using app::CommandContext;
    const auto config_dir_of = [](CommandContext& ctx) {
        return ctx.core.state.read([](const SharedCoreState& s) { return s.config_dir; });
    };
    table.implement("cmd_get_updater_config", [](CommandContext& ctx, const CommandArgs&) {
        return codec::to_ordered(
            ctx.core.state.read([](const SharedCoreState& s) { return get_updater_config_view(s.config_dir); }));
    });
    table.implement("cmd_set_updater_endpoint", [config_dir_of](CommandContext& ctx, const CommandArgs& args) {
        return codec::to_ordered(save_updater_endpoint(config_dir_of(ctx), args.opt<std::string>("endpointOverride")));
    });
    // The program's exit abandons a check or download under way instead of waiting out its limit.
    const auto facility_of = [](CommandContext& ctx) {
        platform::SelfUpdaterConfig facility = app_updater_config();
        facility.cancel = &ctx.core.runtime.stopping();
        return facility;
    };
    table.implement("cmd_check_app_update", [config_dir_of, facility_of](CommandContext& ctx, const CommandArgs&) {
        return codec::to_ordered(check_for_app_update(config_dir_of(ctx), facility_of(ctx)));
    });
    table.implement("cmd_install_app_update", [config_dir_of, facility_of](CommandContext& ctx, const CommandArgs&) {
        return codec::ojson(
            download_and_install_update(ctx.core.runtime, ctx.core.shell, config_dir_of(ctx), facility_of(ctx)));
    });
}

}  // namespace brevonix::updater
