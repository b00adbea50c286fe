#include "commands/clipboard.h"

#include "commands/command_target.h"
#include "common/errors.h"
#include "common/ids.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "db/open.h"
#include "ingest/ingest_core.h"
#include "ingest/text_artifacts.h"
#include "platform/clipboard.h"
#include "services/clipboard_watch.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

namespace {

struct StoredKind {
    std::string_view extension;
    std::string_view media_type;
    std::optional<std::string> code_language;
};

StoredKind stored_kind(std::string_view kind) {
    if (kind == "html") return {"html", "html", std::nullopt};
    if (kind == "svg") return {"svg", "svg", std::nullopt};
    if (kind == "mermaid") return {"mmd", "diagram", "mermaid"};
    return {"md", "document", std::nullopt};
}

}  // namespace

std::string ingest_clipboard_content(const fs::path& vault_root, platform::ClipboardReader* reader,
                                     const std::optional<std::string>& project_id,
                                     const std::optional<std::string>& parent_asset_id) {
    if (!reader) throw AppError("读取系统剪贴板失败：the clipboard can only be read while the studio's window is open");
    db::PooledDb db = db::lease_vault_db(vault_root);

    std::optional<std::string> png;
    try {
        if (reader->has_image()) png = reader->read_png();
    } catch (const platform::ClipboardReadError&) {
        // A picture that cannot be read is passed over for the text.
    }
    if (png && !png->empty()) {
        const std::int64_t now = now_ms();
        models::IngestAssetPayload payload;
        payload.provider = "manual";
        payload.origin_type = "quick_capture";
        payload.media_type = "image";
        payload.mime_type = "image/png";
        payload.file_name = "clipboard_" + std::to_string(now) + ".png";
        payload.title = "剪贴板图片";
        payload.source_created_at = now;
        payload.project_id = project_id;
        payload.parent_asset_id = parent_asset_id;
        return ingest_asset_bytes_with_edge_override(vault_root, *db, payload, *png, std::nullopt).asset_id;
    }

    std::optional<std::string> text;
    try {
        text = reader->read_text();
    } catch (const platform::ClipboardReadError& e) {
        throw AppError(std::string("剪贴板中未找到可归档的图片或文本：") + e.what());
    }
    if (!text) throw AppError("剪贴板中未找到可归档的图片或文本：the clipboard holds no text");

    auto candidate = clipboard_watch::classify_clipboard_text_candidate(*text);
    const std::string kind = candidate ? candidate->kind : "markdown";
    const StoredKind stored = stored_kind(kind);
    models::IngestTextArtifactRequest request;
    request.title = candidate ? candidate->title : "剪贴板文本灵感";
    request.media_type = std::string(stored.media_type);
    request.code_language = stored.code_language;
    request.file_name = "clipboard_" + std::to_string(now_ms()) + "." + std::string(stored.extension);
    request.content = *text;
    request.provider = "manual";
    request.project_id = project_id;
    request.tags = std::vector<std::string>{"剪贴板归档"};
    request.parent_asset_id = parent_asset_id;
    return ingest_text_artifact(vault_root, *db, request).asset_id;
}

void register_clipboard_commands(app::CommandTable& table) {
    table.implement("cmd_ingest_clipboard_candidate", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const fs::path root = copy_vault_target(ctx.core.state).root;
        const auto reader = platform::system_clipboard_reader();
        const std::string id = ingest_clipboard_content(root, reader.get(), args.opt<std::string>("projectId"),
                                                        args.opt<std::string>("parentAssetId"));
        try {
            ctx.core.shell.emit("vault://assets-updated", id);
        } catch (const std::exception&) {
        }
        return codec::ojson(id);
    });
}

}  // namespace brevonix::vault
