#include "plugins/rpc_methods.h"

#include <fmt/format.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <array>
#include <limits>
#include <system_error>

#include "catalogue/organization.h"
#include "catalogue/taxonomy.h"
#include "commands/catalogue.h"
#include "common/encoding.h"
#include "common/errors.h"
#include "common/ids.h"
#include "common/io_error.h"
#include "common/text.h"
#include "core/core_services.h"
#include "core/shared_state.h"
#include "db/asset_detail.h"
#include "db/catalogue.h"
#include "db/open.h"
#include "ingest/asset_text.h"
#include "ingest/ingest_core.h"
#include "models/vault_paths.h"
#include "platform/desktop.h"
#include "plugins/cli_policy.h"
#include "search/asset_query.h"

namespace brevonix::plugins {

namespace fs = std::filesystem;
using codec::json;
using codec::ojson;

namespace {

constexpr std::array<PluginMethod, 19> kMethods = {{
    {"vault.info", "vault:info"},
    {"project.list", "projects:read"},
    {"project.create", "projects:write"},
    {"tag.list", "assets:read"},
    {"asset.get", "assets:read"},
    {"asset.getSelected", "assets:read"},
    {"asset.getById", "assets:read"},
    {"asset.getLineage", "assets:read"},
    {"asset.getTextContent", "assets:read"},
    {"asset.getMediaUrl", "assets:read"},
    {"asset.updateMeta", "assets:write"},
    {"asset.createDerivedVersion", "assets:import"},
    {"system.revealInFinder", "shell:reveal"},
    {"ui.notify", "ui:notify"},
    {"cli.run", "cli:exec"},
    {"cli.listTools", ""},
    {"ui.closeWindow", ""},
    {"ui.resizeInspector", ""},
    {"system.copyText", ""},
}};

constexpr std::string_view kDefaultVaultName = "翠隼素材库";
constexpr std::string_view kDefaultNotice = "插件通知";
constexpr std::string_view kDerivedTag = "插件生成";
constexpr std::string_view kCliRequestSent = "已向主窗口发送显式 CLI 授权确认弹窗";
constexpr std::uint32_t kDefaultAssetLimit = 80;
constexpr std::uint32_t kMaxAssetLimit = 200;

[[noreturn]] void refuse(unsigned status, std::string message) { throw PluginRpcError(status, std::move(message)); }

// A member of `params` of the expected JSON type; anything else counts as absent.
const json* param_member(const json& params, const char* key) {
    if (!params.is_object()) return nullptr;
    auto it = params.find(key);
    return it == params.end() ? nullptr : &*it;
}
std::optional<std::string> text_param(const json& params, const char* key) {
    const json* v = param_member(params, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

bool is_safe_id(std::string_view id) {
    std::string_view t = text::trim(id);
    if (t.empty() || t.size() > 80) return false;
    return std::all_of(t.begin(), t.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::string required_id(const json& params, const char* key, const char* missing) {
    auto id = text_param(params, key);
    if (!id) refuse(400, missing);
    if (!is_safe_id(*id)) refuse(400, "Invalid identifier");
    return *id;
}

const fs::path& vault_of(const PluginCallSnapshot& call) {
    if (!call.vault_root) refuse(409, "Vault not configured");
    return *call.vault_root;
}

// Runs index work, turning its failures into `status` with their text.
template <class Fn>
auto failing_with(unsigned status, Fn&& fn) {
    try {
        return fn();
    } catch (const PluginRpcError&) {
        throw;
    } catch (const std::exception& e) {
        refuse(status, e.what());
    }
}

void announce(const PluginCallServices& services, const char* event, const json& payload) {
    if (!services.events) return;
    try {
        services.events->emit(event, payload);
    } catch (const std::exception&) {
        // The interface re-reads on its next refresh; the plug-in's change stands.
    }
}

ojson ok() { return ojson{{"ok", true}}; }

db::AssetFilterQuery list_filter(std::uint32_t limit) {
    db::AssetFilterQuery filter;
    filter.sort_by = "newest";
    filter.archived_only = false;
    filter.collapse_lineage = true;
    filter.limit = limit;
    filter.offset = 0;
    return filter;
}

std::string media_link(const PluginCallSnapshot& call, std::string_view asset_id) {
    return fmt::format("http://127.0.0.1:{}/v1/plugin-rpc/media/{}?token={}", call.port, asset_id, call.token);
}

// Records are read without the studio's media key (their links would open every file on the
// disk through the local file routes), then link to the plug-in media route instead, which
// checks the plug-in's token and serves vault files only.
template <class Record>
Record& with_plugin_links(const PluginCallSnapshot& call, Record& record) {
    record.original_url = media_link(call, record.id);
    record.thumb_url = record.original_url;
    return record;
}
template <class Record>
std::vector<Record>& with_plugin_links(const PluginCallSnapshot& call, std::vector<Record>& records) {
    for (auto& r : records) with_plugin_links(call, r);
    return records;
}

// Index reads for plug-ins take no media key; see `with_plugin_links`.
const std::string kNoMediaKey;

ojson vault_info(const PluginCallServices& services, const PluginCallSnapshot& call) {
    const fs::path& root = vault_of(call);
    std::string name = services.state->read(
        [](const SharedCoreState& s) { return s.vault_name.value_or(std::string(kDefaultVaultName)); });
    return failing_with(500, [&] {
        auto lease = db::lease_vault_db(root);
        const auto totals = db::count_assets(*lease);
        ojson out = ojson::object();
        out["name"] = name;
        out["path"] = text::from_utf8_lossy(root.string());
        out["projects"] = codec::to_ordered(db::list_projects(*lease));
        out["tags"] = codec::to_ordered(db::list_tags(*lease));
        out["total_assets"] = totals.live;
        return out;
    });
}

ojson asset_get(const PluginCallSnapshot& call, const json& params) {
    const fs::path& root = vault_of(call);
    db::AssetFilterQuery filter = list_filter(plugin_asset_limit(params));
    filter.search = text_param(params, "search");
    filter.media_type = text_param(params, "mediaType");
    if (const json* tags = param_member(params, "tags"); tags && tags->is_array() && !tags->empty() && (*tags)[0].is_string())
        filter.tag = (*tags)[0].get<std::string>();
    return failing_with(500, [&] {
        auto lease = db::lease_vault_db(root);
        auto items = db::query_assets_page(*lease, filter, call.port, kNoMediaKey).items;
        return codec::to_ordered(with_plugin_links(call, items));
    });
}

ojson asset_get_selected(const PluginCallSnapshot& call) {
    const fs::path& root = vault_of(call);
    return failing_with(500, [&] {
        auto lease = db::lease_vault_db(root);
        std::vector<db::AssetListItem> items;
        for (const auto& id : call.selection) {
            try {
                items.push_back(db::get_asset_detail(*lease, root, id, call.port, kNoMediaKey).item);
            } catch (const std::exception&) {
                // A selected asset that is gone (or unreadable) is left out.
            }
        }
        if (items.empty()) items = db::query_assets_page(*lease, list_filter(1), call.port, kNoMediaKey).items;
        return codec::to_ordered(with_plugin_links(call, items));
    });
}

ojson asset_get_by_id(const PluginCallSnapshot& call, const json& params) {
    const fs::path& root = vault_of(call);
    const std::string id = required_id(params, "id", "id is required");
    auto lease = failing_with(500, [&] { return db::lease_vault_db(root); });
    try {
        auto item = db::get_asset_detail(*lease, root, id, call.port, kNoMediaKey).item;
        return codec::to_ordered(with_plugin_links(call, item));
    } catch (const std::exception&) {
        return ojson(nullptr);
    }
}

ojson asset_get_lineage(const PluginCallSnapshot& call, const json& params) {
    const fs::path& root = vault_of(call);
    const std::string id = required_id(params, "id", "id is required");
    return failing_with(404, [&] {
        auto lease = db::lease_vault_db(root);
        auto detail = db::get_asset_detail(*lease, root, id, call.port, kNoMediaKey);
        ojson out = ojson::object();
        out["edges"] = codec::to_ordered(detail.lineage_edges);
        out["nodes"] = codec::to_ordered(with_plugin_links(call, detail.lineage_nodes));
        return out;
    });
}

ojson asset_get_text_content(const PluginCallSnapshot& call, const json& params) {
    const fs::path& root = vault_of(call);
    const std::string id = required_id(params, "id", "id is required");
    return failing_with(404, [&] {
        auto lease = db::lease_vault_db(root);
        return ojson(vault::read_asset_text_content(root, *lease, id));
    });
}

ojson asset_update_meta(const PluginCallServices& services, const PluginCallSnapshot& call, const json& params) {
    const fs::path& root = vault_of(call);
    vault::UpdateAssetMetaPatch patch;
    patch.asset_id = required_id(params, "id", "id is required");
    const json* given = param_member(params, "patch");
    if (given && given->is_object()) {
        const json& p = *given;
        patch.title = text_param(p, "title");
        if (const json* tags = param_member(p, "tags"); tags && tags->is_array()) {
            std::vector<std::string> names;
            for (const auto& t : *tags)
                if (t.is_string()) names.push_back(t.get<std::string>());
            patch.tags = std::move(names);
        }
        if (const json* rating = param_member(p, "rating"); rating && rating->is_number_integer()) {
            const bool fits = rating->is_number_unsigned()
                                  ? rating->get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max()
                                  : std::in_range<std::int32_t>(rating->get<std::int64_t>());
            if (!fits) refuse(400, "rating is out of range");
            patch.rating = static_cast<std::int32_t>(rating->get<std::int64_t>());
        }
        if (const json* fav = param_member(p, "is_favorite"); fav && fav->is_boolean()) patch.is_favorite = fav->get<bool>();
        patch.notes = text_param(p, "notes");
        patch.workflow_status = text_param(p, "workflow_status");
    }
    return failing_with(400, [&] {
        SQLite::Database db = db::open_vault_db(root);
        try {
            vault::run_and_push(*services.state,
                                [&] { return vault::update_asset_organization_with_undo(root, db, patch); });
        } catch (const vault::SidecarWriteError&) {
            announce(services, "vault://assets-updated", patch.asset_id);
            throw;
        }
        announce(services, "vault://assets-updated", patch.asset_id);
        auto item = db::get_asset_detail(db, root, patch.asset_id, call.port, kNoMediaKey).item;
        return codec::to_ordered(with_plugin_links(call, item));
    });
}

ojson project_create(const PluginCallServices& services, const PluginCallSnapshot& call, const json& params) {
    const fs::path& root = vault_of(call);
    const auto raw = text_param(params, "name");
    const std::string name(raw ? text::trim(*raw) : std::string_view());
    if (name.empty()) refuse(400, "name is required");
    const auto color = text_param(params, "color");
    return failing_with(400, [&] {
        SQLite::Database db = db::open_vault_db(root);
        const std::string id = vault::create_project(root, db, name, color, std::nullopt, std::nullopt);
        announce(services, "vault://assets-updated", "project");
        ojson out = ojson::object();
        out["id"] = id;
        out["name"] = name;
        return out;
    });
}

ojson create_derived_version(const PluginCallServices& services, const PluginCallSnapshot& call, const json& params) {
    const fs::path& root = vault_of(call);
    const std::string parent = required_id(params, "parentAssetId", "parentAssetId is required");
    const auto encoded = text_param(params, "imageBase64");
    if (!encoded) refuse(400, "imageBase64 is required");
    std::string bytes;
    try {
        bytes = encoding::decode_base64_content(*encoded);
    } catch (const std::exception& e) {
        refuse(400, fmt::format("Invalid base64 image: {}", e.what()));
    }
    models::IngestAssetPayload payload;
    payload.provider = "plugin:" + call.session.plugin_id;
    payload.origin_type = "local_edit";
    payload.media_type = "image";
    payload.file_name = "plugin-derived.png";
    payload.mime_type = "image/png";
    payload.title = text_param(params, "title");
    payload.user_prompt = text_param(params, "note");
    payload.parent_asset_id = parent;
    payload.tags = std::vector<std::string>{std::string(kDerivedTag)};
    payload.source_created_at = vault::now_ms();
    return failing_with(400, [&] {
        SQLite::Database db = db::open_vault_db(root);
        auto result = vault::ingest_asset_bytes_with_edge_override(root, db, payload, bytes, std::nullopt);
        announce(services, "vault://assets-updated", result.asset_id);
        return ojson{{"asset_id", result.asset_id}};
    });
}

// True when `path` is `root` or lies below it, component by component.
bool inside(const fs::path& root, const fs::path& path) {
    auto r = root.begin(), p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        if (r->empty() && std::next(r) == root.end()) return true;  // trailing separator
        if (p == path.end() || *r != *p) return false;
    }
    return true;
}

ojson reveal_in_finder(const PluginCallServices& services, const PluginCallSnapshot& call, const json& params) {
    const fs::path& root = vault_of(call);
    const auto path = text_param(params, "path");
    if (!path) refuse(400, "path is required");
    std::error_code ec;
    const fs::path canonical_root = fs::canonical(root, ec);
    if (ec) refuse(500, ec.message());
    const fs::path target = fs::canonical(fs::path(*path), ec);
    if (ec) refuse(404, "Target path does not exist");
    if (!inside(canonical_root, target)) refuse(403, "Plugins may only reveal files inside the active Vault");
    if (services.desktop) {
        try {
            services.desktop->reveal(target);
        } catch (const std::exception&) {
            // Showing the file is a courtesy; the plug-in's call stands.
        }
    }
    return ok();
}

ojson ui_notify(const PluginCallServices& services, const PluginCallSnapshot& call, const json& params) {
    const std::string message = text_param(params, "message").value_or(std::string(kDefaultNotice));
    services.state->write(
        [&](SharedCoreState& s) { s.plugin_runtime.push_log(call.session.plugin_id, "info", message); });
    announce(services, kPluginNotifyEvent, json{{"message", message}, {"plugin_id", call.session.plugin_id}});
    return ok();
}

ojson cli_run(const PluginCallServices& services, const PluginCallSnapshot& call, const json& params) {
    const auto action_id = text_param(params, "actionId");
    if (!action_id) refuse(400, "actionId is required");
    json asset_id = nullptr;
    if (auto id = text_param(params, "assetId")) asset_id = *id;
    json asset_ids = nullptr;
    if (const json* ids = param_member(params, "assetIds"); ids && ids->is_array()) {
        asset_ids = json::array();
        for (const auto& v : *ids) {
            if (!v.is_string()) continue;
            std::string_view t = text::trim(v.get_ref<const std::string&>());
            if (!t.empty()) asset_ids.push_back(std::string(t));
        }
    }
    const json* action_params = param_member(params, "params");
    announce(services, kPluginCliRequestEvent,
             json{{"action_id", *action_id},
                  {"action_params", action_params ? *action_params : json(nullptr)},
                  {"asset_id", asset_id},
                  {"asset_ids", asset_ids},
                  {"plugin_id", call.session.plugin_id}});
    return ojson{{"approved", false}, {"exit_code", 0}, {"stderr", kCliRequestSent}, {"stdout", ""}};
}

}  // namespace

std::uint32_t plugin_asset_limit(const json& params) {
    const json* v = param_member(params, "limit");
    if (!v || !v->is_number_integer()) return kDefaultAssetLimit;
    if (v->is_number_unsigned()) {
        const auto n = static_cast<std::uint32_t>(v->get<std::uint64_t>());
        return std::min(n, kMaxAssetLimit);
    }
    const auto n = v->get<std::int64_t>();
    if (n < 0) return kDefaultAssetLimit;
    return std::min(static_cast<std::uint32_t>(n), kMaxAssetLimit);
}

const PluginMethod* find_plugin_method(std::string_view name) {
    for (const auto& m : kMethods)
        if (m.name == name) return &m;
    return nullptr;
}

ojson call_plugin_method(const PluginCallServices& services, const PluginCallSnapshot& call, std::string_view method,
                         const json& params) {
    if (method == "vault.info") return vault_info(services, call);
    if (method == "project.list")
        return failing_with(500, [&] { return codec::to_ordered(db::list_projects(*db::lease_vault_db(vault_of(call)))); });
    if (method == "tag.list")
        return failing_with(500, [&] { return codec::to_ordered(db::list_tags(*db::lease_vault_db(vault_of(call)))); });
    if (method == "asset.get") return asset_get(call, params);
    if (method == "asset.getSelected") return asset_get_selected(call);
    if (method == "asset.getById") return asset_get_by_id(call, params);
    if (method == "asset.getLineage") return asset_get_lineage(call, params);
    if (method == "asset.getTextContent") return asset_get_text_content(call, params);
    if (method == "asset.getMediaUrl") {
        const std::string id = required_id(params, "id", "id is required");
        return ojson(media_link(call, id));
    }
    if (method == "asset.updateMeta") return asset_update_meta(services, call, params);
    if (method == "project.create") return project_create(services, call, params);
    if (method == "asset.createDerivedVersion") return create_derived_version(services, call, params);
    if (method == "system.revealInFinder") return reveal_in_finder(services, call, params);
    if (method == "ui.notify") return ui_notify(services, call, params);
    if (method == "cli.run") return cli_run(services, call, params);
    if (method == "cli.listTools") {
        const auto custom = services.state ? services.state->read([](const SharedCoreState& s) {
            return s.plugin_runtime.registry.custom_cli_paths;
        })
                                           : CustomCliPaths{};
        return codec::to_ordered(detect_available_cli_tools_with_custom(custom));
    }
    if (method == "ui.closeWindow" || method == "ui.resizeInspector" || method == "system.copyText") return ok();
    refuse(400, fmt::format("Unsupported plugin RPC method: {}", method));
}

PluginMediaFile plugin_media_lookup(const fs::path& vault_root, const std::string& asset_id) {
    return failing_with(404, [&] {
        auto lease = db::lease_vault_db(vault_root);
        SQLite::Statement st(*lease, "SELECT file_rel_path, mime_type FROM assets WHERE id = ?1");
        st.bind(1, asset_id);
        if (!st.executeStep()) refuse(404, "Asset not found");
        // The index is outside input too: a stored path that leaves the vault is never served.
        auto file = vault::resolve_vault_path(vault_root, st.getColumn(0).getString());
        if (!file) refuse(404, "Failed reading asset: the stored file is outside the vault");
        return PluginMediaFile{*file, st.getColumn(1).getString()};
    });
}

}  // namespace brevonix::plugins
