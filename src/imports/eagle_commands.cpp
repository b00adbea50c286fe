#include "imports/eagle_commands.h"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <boost/beast/http/status.hpp>
#include <filesystem>

#include "commands/command_target.h"
#include "commands/import_tracking.h"
#include "common/errors.h"
#include "common/http_client.h"
#include "common/text.h"
#include "common/web_url.h"
#include "core/app_menu.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/shared_state.h"
#include "db/asset_detail.h"
#include "db/open.h"
#include "imports/eagle_import.h"
#include "models/vault_manifest.h"
#include "services/editor_watch.h"
#include "vault/layout.h"
#include "vault/switch.h"
#include "workflow/auto_organizer.h"

namespace brevonix::eagle_import {

namespace fs = std::filesystem;
using app::CommandArgs;
using app::CommandContext;
using codec::ojson;

namespace {

constexpr const char* kEagleNotRunning = "未检测到本机 Eagle 运行（请先打开 Eagle 4.x 后重试）";
constexpr const char* kDefaultEagleBase = "http://127.0.0.1:41595";
constexpr std::chrono::milliseconds kEaglePushTimeLimit{5'000};

bool eagle_blank_text(const std::optional<std::string>& v) { return !v || text::trim(*v).empty(); }

fs::path eagle_home_pictures() {
    const char* home = std::getenv("HOME");
    if (!home || !*home || !text::is_valid_utf8(home)) throw AppError("Cannot resolve HOME directory");
    return fs::path(home) / "Pictures";
}

bool eagle_loopback_address(std::string_view numeric) {
    std::string a(numeric);
    if (a.size() > 2 && a.front() == '[' && a.back() == ']') a = a.substr(1, a.size() - 2);
    in_addr v4{};
    if (::inet_pton(AF_INET, a.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, a.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

// The new vault the import goes into, made current before the import starts.
fs::path switch_to_new_vault(SharedState& state, const std::string& requested_name,
                             const std::optional<std::string>& parent_arg) {
    const auto name = vault::sanitize_vault_name(requested_name);
    if (!name) throw AppError("请输入有效的资源库名称");
    const fs::path parent = eagle_blank_text(parent_arg) ? eagle_home_pictures() : fs::path(*parent_arg);
    const fs::path root = parent / *name;
    std::error_code ec;
    if (root.native().find('\0') != std::string::npos) throw AppError("创建目标翠隼资产库目录失败：path contains a NUL byte");
    fs::create_directories(root, ec);
    if (ec) throw AppError(fmt::format("创建目标翠隼资产库目录失败：{}", ec.message()));
    {
        vault::InitializedVault opened = vault::ensure_vault_initialized(root, vault::MissingThumbnails::in_background);
    }
    try {
        models::update_vault_manifest(root, [&](models::VaultManifestV1& m) { m.name = *name; });
    } catch (const std::exception&) {
        // The folder is a vault either way; only its display name in `vault.json` is stale.
    }
    try {
        (void)vault::make_vault_current(state, root, *name);
    } catch (const AppError&) {
        // The vault is current all the same; the import that follows fills it.
    }
    return root;
}

fs::path current_vault_for_import(SharedState& state) {
    return state.read([](const SharedCoreState& s) {
        if (!s.vault_root) throw AppError("当前尚未打开翠隼资产库");
        return *s.vault_root;
    });
}

std::string status_with_reason(int status) {
    namespace http = boost::beast::http;
    const auto known = http::int_to_status(static_cast<unsigned>(status));
    if (known == http::status::unknown) return std::to_string(status);
    return fmt::format("{} {}", status, std::string_view(http::obsolete_reason(known)));
}

std::string push_note_text(const db::AssetDetail& d) {
    std::vector<std::string> parts;
    const auto& prompt = d.item.user_prompt;
    if (prompt && !text::trim(*prompt).empty()) parts.push_back("[Prompt]\n" + std::string(text::trim(*prompt)));
    if (d.root_user_prompt && (!prompt || *d.root_user_prompt != *prompt) && !text::trim(*d.root_user_prompt).empty())
        parts.push_back("[Root V1 Prompt]\n" + std::string(text::trim(*d.root_user_prompt)));
    if (d.notes && !text::trim(*d.notes).empty()) parts.push_back("[Notes]\n" + std::string(text::trim(*d.notes)));
    if (!d.annotations.empty()) {
        std::string lines;
        for (std::size_t i = 0; i < d.annotations.size(); ++i)
            lines += fmt::format("{}{}. {}", i ? "\n" : "", i + 1, d.annotations[i].text);
        parts.push_back("[Annotations]\n" + lines);
    }
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "\n\n" : "") + parts[i];
    return out;
}

std::string push_to_eagle(CommandContext& ctx, const std::string& asset_id, const std::optional<std::string>& eagle_url) {
    const vault::VaultTarget target = vault::copy_vault_target(ctx.core.state);
    db::AssetDetail detail;
    {
        db::PooledDb lease = db::lease_vault_db(target.root);
        detail = db::get_asset_detail(*lease, target.root, asset_id, target.port, target.media_key);
    }
    const std::string address = eagle_push_address(eagle_url);
    std::string name;
    if (detail.item.title) name = *detail.item.title;
    else if (auto clean = automation::extract_clean_display_title(detail.item.user_prompt, detail.item.conversation_title))
        name = *clean;
    else name = detail.item.id;

    codec::json body = {{"annotation", push_note_text(detail)},
                        {"name", name},
                        {"path", detail.file_abs_path},
                        {"star", detail.item.rating},
                        {"tags", detail.item.tags},
                        {"website", detail.item.canonical_url.value_or("")}};
    http_client::Request request;
    request.method = "POST";
    request.url = address;
    request.headers = {"Content-Type: application/json"};
    request.body = codec::dump_compact(body);
    request.total_time_limit = kEaglePushTimeLimit;
    request.connect_time_limit = kEaglePushTimeLimit;
    request.proxy = http_client::ProxyUse::kRefused;  // this machine only, never through a proxy
    request.allow_connect = [](const std::string& numeric) { return eagle_loopback_address(numeric); };
    request.on_head = [](const http_client::ResponseHead&) { return false; };  // the answer's body is not needed
    http_client::Response response;
    try {
        response = http_client::Client().send(request);
    } catch (const http_client::HttpFailure& e) {
        if (e.fault() == http_client::HttpFault::kSetup) throw AppError(e.detail());
        throw AppError(kEagleNotRunning);
    }
    if (response.head.status < 200 || response.head.status > 299)
        throw AppError(fmt::format("Eagle API 返回状态 {}", status_with_reason(response.head.status)));
    return name;
}

}  // namespace

std::string eagle_push_address(const std::optional<std::string>& eagle_url) {
    std::string base = eagle_blank_text(eagle_url) ? kDefaultEagleBase : *eagle_url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    const std::string address = base + "/api/item/addFromPath";
    const auto parsed = web_url::parse(address);
    if (!parsed || !parsed->host || (parsed->scheme != "http" && parsed->scheme != "https")) throw AppError(kEagleNotRunning);
    const std::string host = text::to_lower(*parsed->host);
    if (host != "localhost" && !eagle_loopback_address(host))
        throw AppError(fmt::format("Eagle 地址必须指向本机（127.0.0.1、::1 或 localhost）：{}", *parsed->host));
    return address;
}

void register_eagle_commands(app::CommandTable& table) {
    table.implement("cmd_inspect_eagle_library", [](CommandContext&, const CommandArgs& args) {
        return codec::to_ordered(inspect_eagle_library(args.get<std::string>("libraryPath")));
    });
    table.implement("cmd_import_eagle_library", [](CommandContext& ctx, const CommandArgs& args) {
        const auto library_path = args.get<std::string>("libraryPath");
        const auto new_name = args.opt<std::string>("newVaultName");
        const EagleImportOptions options{args.opt<bool>("includeDeleted").value_or(false),
                                         args.opt<bool>("favoriteFiveStar").value_or(true)};
        vault::TrackedImport tracked(ctx, args.opt<std::string>("importId"));
        fs::path root;
        if (!eagle_blank_text(new_name)) {
            editors::clear_all_editor_watches();
            root = switch_to_new_vault(ctx.core.state, *new_name, args.opt<std::string>("createNewVaultParent"));
            app_menu::sync_native_menus(ctx.core.shell, ctx.core.state);
        } else {
            root = current_vault_for_import(ctx.core.state);
        }
        const EagleImportReport report = import_eagle_library(library_path, root, options, tracked.control());
        app_menu::sync_native_menus(ctx.core.shell, ctx.core.state);
        ctx.core.shell.emit("vault://assets-updated", codec::json(""));
        return codec::to_ordered(report);
    });
    table.implement("cmd_push_to_eagle", [](CommandContext& ctx, const CommandArgs& args) {
        return ojson(push_to_eagle(ctx, args.get<std::string>("assetId"), args.opt<std::string>("eagleUrl")));
    });
}

}  // namespace brevonix::eagle_import
