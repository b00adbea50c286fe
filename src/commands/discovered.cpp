#include "commands/discovered.h"

#include <fmt/format.h>

#include <algorithm>

#include "common/encoding.h"
#include "common/errors.h"
#include "common/ids.h"
#include "common/text.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "db/open.h"
#include "ingest/ingest_core.h"
#include "ingest/public_download.h"
#include "ingest/resolve.h"

namespace brevonix::vault {

namespace {

using extension_hub::DiscoveredResource;

// What the save learnt under the read lock.
struct Snapshot {
    std::filesystem::path root;
    DiscoveredResource entry;
    bool extension_online = false;
};

struct Content {
    std::string bytes;
    std::optional<std::string> mime_type;  // as the road found it; "" counts for a data address
};

void emit_quietly(app::EventSink& events, std::string_view event, const std::string& payload) {
    try {
        events.emit(event, codec::json(payload));
    } catch (const std::exception&) {
        // the interface re-reads the inbox and the gallery when it next shows them
    }
}

bool has_inline_content(const models::IngestAssetPayload& p) {
    return p.text_content.has_value() || p.file_base64.has_value() || p.image_base64.has_value();
}

// The extension's own request, completed with this save's project, tags and resource id.
models::IngestAssetPayload completed_request(models::IngestAssetPayload p, const DiscoveredResource& entry,
                                             const std::optional<std::string>& project,
                                             const std::vector<std::string>& tags) {
    if (project) p.project_id = project;
    if (!tags.empty()) {
        std::vector<std::string> merged = p.tags.value_or(std::vector<std::string>{});
        for (const auto& tag : tags)
            if (std::find(merged.begin(), merged.end(), tag) == merged.end()) merged.push_back(tag);
        p.tags = std::move(merged);
    }
    p.discovered_id = entry.id;
    return p;
}

// "data:{type}[;...],{base64}": the content after the first comma, decoded strictly.
Content decode_data_address(std::string_view url) {
    const auto comma = url.find(',');
    if (comma == std::string_view::npos) throw AppError("无效的 data URL 资源");
    const std::string_view header = url.substr(5, comma - 5);
    Content out;
    out.mime_type = std::string(header.substr(0, header.find(';')));
    try {
        out.bytes = encoding::base64_decode(url.substr(comma + 1));
    } catch (const encoding::DecodeError& e) {
        throw AppError(fmt::format("解析 data URL 失败：{}", e.what()));
    }
    return out;
}

models::IngestAssetPayload request_from_entry(const DiscoveredResource& entry, const Content& content,
                                              const std::optional<std::string>& project,
                                              const std::vector<std::string>& tags, std::int64_t now) {
    models::IngestAssetPayload p;
    p.provider = entry.provider;
    p.origin_type = entry.provider == "web" ? "quick_capture" : "ai_gen";
    p.media_type = entry.media_type;
    p.file_name = entry.file_name;
    p.title = entry.title;
    p.external_conv_id = entry.external_conv_id;
    p.conversation_title = entry.page_title;
    p.canonical_url = entry.page_url ? entry.page_url : std::optional<std::string>(entry.url);
    p.external_file_id = entry.external_file_id;
    p.user_prompt = entry.prompt_hint;
    p.download_url = entry.url;
    p.mime_type = content.mime_type;
    p.project_id = project;
    if (!tags.empty()) p.tags = tags;
    p.source_created_at = now;
    p.discovered_id = entry.id;
    return p;
}

}  // namespace

IngestDiscoveredResult ingest_discovered_resource(SharedState& state, app::EventSink& events,
                                                  const DiscoveredSaveRequest& request,
                                                  const DiscoveredSaveEnvironment& env) {
    const auto clock = env.clock ? env.clock : std::function<std::int64_t()>(now_ms);
    const Snapshot snap = state.read([&](const SharedCoreState& s) {
        if (!s.vault_root) throw AppError("尚未打开本地资产库（Vault）");
        const DiscoveredResource* found = s.extension_hub_state.find_discovered(request.discovered_id);
        if (!found) throw AppError("该发现资源已过期或被移除");
        return Snapshot{*s.vault_root, *found, s.extension_hub_state.any_extension_online(clock())};
    });
    const DiscoveredResource& entry = snap.entry;

    if (entry.ingested_asset_id) return {"ingested", entry.ingested_asset_id, entry};

    std::optional<std::string> project;
    if (request.project_id && !text::trim(*request.project_id).empty())
        project = std::string(text::trim(*request.project_id));
    std::vector<std::string> tags;
    for (const auto& tag : request.extra_tags.value_or(std::vector<std::string>{}))
        if (const auto t = text::trim(tag); !t.empty()) tags.emplace_back(t);

    models::IngestAssetResult saved;
    if (entry.raw_payload && has_inline_content(*entry.raw_payload)) {
        DownloadOptions download;
        static_cast<AddressHooks&>(download) = env.network;
        saved = resolve_and_ingest(snap.root, completed_request(*entry.raw_payload, entry, project, tags), download);
    } else if (snap.extension_online && entry.requires_browser_fetch) {
        extension_hub::PendingBrowserFetch job;
        job.fetch_id = new_prefixed_id("bf");
        job.discovered_id = entry.id;
        job.url = entry.url;
        job.provider = entry.provider;
        job.media_type = entry.media_type;
        job.title = entry.title;
        job.file_name = entry.file_name;
        job.mime_type = entry.mime_type;
        job.page_url = entry.page_url;
        job.prompt_hint = entry.prompt_hint;
        job.external_file_id = entry.external_file_id;
        job.external_conv_id = entry.external_conv_id;
        job.project_id = project;
        job.extra_tags = tags;
        job.created_at = now_ms();
        DiscoveredResource after = state.write([&](SharedCoreState& s) {
            auto& hub = s.extension_hub_state;
            hub.mark_discovered_fetch_state(entry.id, "fetching", std::nullopt);
            hub.enqueue_pending_fetch(std::move(job));
            const DiscoveredResource* now = hub.find_discovered(entry.id);
            return now ? *now : entry;
        });
        emit_quietly(events, "vault://discovered-updated", entry.id);
        return {"queued_for_extension", std::nullopt, std::move(after)};
    } else {
        Content content;
        if (entry.url.starts_with("data:")) {
            content = decode_data_address(entry.url);
        } else {
            auto got = extension_hub::download_public_resource_bytes(entry.url, env.network);
            content.bytes = std::move(got.bytes);
            content.mime_type = got.content_type ? got.content_type : entry.mime_type;
            if (!content.mime_type) content.mime_type = "application/octet-stream";
        }
        const auto payload = request_from_entry(entry, content, project, tags, clock());
        SQLite::Database db = db::open_vault_db(snap.root);
        saved = ingest_asset_bytes_with_edge_override(snap.root, db, payload, content.bytes, std::nullopt);
    }

    DiscoveredResource after = state.write([&](SharedCoreState& s) {
        if (auto marked = s.extension_hub_state.mark_discovered_ingested(entry.id, saved.asset_id)) return *marked;
        DiscoveredResource copy = entry;
        copy.ingested_asset_id = saved.asset_id;
        return copy;
    });
    emit_quietly(events, "vault://assets-updated", saved.asset_id);
    emit_quietly(events, "vault://discovered-updated", entry.id);
    return {"ingested", saved.asset_id, std::move(after)};
}

void register_discovered_ingest_commands(app::CommandTable& table) {
    table.implement("cmd_ingest_discovered_resource", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        DiscoveredSaveRequest request{args.get<std::string>("discoveredId"), args.opt<std::string>("projectId"),
                                      args.opt<std::vector<std::string>>("extraTags")};
        return codec::to_ordered(ingest_discovered_resource(ctx.core.state, ctx.core.shell, request));
    });
}

}  // namespace brevonix::vault
