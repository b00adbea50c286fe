/*
 * Hands an asset to an external editor and brings its saves back as new versions. A checkout picks
 * or creates the file to edit, records the hashes of its folder, starts the editor and then
 * registers a watch on that folder. Each save reported by the watch is turned into image bytes,
 * ingested under the parent named by the save and announced through events. The hashes must be
 * taken before the editor starts, and the watch is registered only once the start has succeeded. A
 * web editor ends the path early, without a watch.
 */
#include "commands/editors.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "commands/command_target.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/text.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/shared_state.h"
#include "db/open.h"
#include "db/sql_row.h"
#include "ingest/ingest_core.h"
#include "media/vips_support.h"
#include "platform/browser_apps.h"
#include "platform/desktop.h"

namespace brevonix::vault {

namespace fs = std::filesystem;
using app::CommandArgs;
using app::CommandContext;

namespace {

constexpr std::string_view kDefaultEditorLabel = "外部修图";
constexpr std::size_t kPromptNoteChars = 42;

// Read once at checkout and copied into the watch, so later changes to the asset's prompt or
// conversation do not reach the versions saved from a running watch.
struct EditedAsset {
    std::string root_asset_id;
    std::string file_rel_path;
    std::optional<std::string> source_project_rel_path;
    std::optional<std::string> external_conv_id;
    std::optional<std::string> canonical_url;
    std::optional<std::string> external_msg_id;
    std::optional<std::string> user_prompt;
    std::optional<std::string> thread_context;
};

EditedAsset read_edited_asset(SQLite::Database& db, const std::string& asset_id) {
    SQLite::Statement q(db,
                        "SELECT a.root_asset_id, a.file_rel_path, a.source_project_rel_path, c.external_conv_id, "
                        "c.canonical_url, a.external_msg_id, a.user_prompt, a.thread_context FROM assets a "
                        "LEFT JOIN conversations c ON c.id = a.conversation_id WHERE a.id = ?");
    q.bind(1, asset_id);
    if (!q.executeStep()) throw AppError("Asset not found");
    using db::row::opt_text;
    return EditedAsset{q.getColumn(0).getString(), q.getColumn(1).getString(), opt_text(q, 2), opt_text(q, 3),
                       opt_text(q, 4),             opt_text(q, 5),             opt_text(q, 6), opt_text(q, 7)};
}

// `rel` joined to the root when it stays inside it; index rows are not trusted to.
std::optional<fs::path> inside_root(const fs::path& root, const std::string& rel) {
    // Normalising first resolves inner ".." parts: "a/../b" becomes "b" and is accepted, while
    // "a/../../b" becomes "../b" and is refused. The emptiness test must precede begin(), which
    // has nothing to point at in an empty path.
    const fs::path r = fs::path(rel).lexically_normal();
    if (rel.empty() || r.is_absolute() || r.empty() || *r.begin() == "..") return std::nullopt;
    return root / r;
}

// Ids become a folder name and the start of a file name, so a slash or ".." in one would lead to
// another place than the working folder.
bool is_single_component(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The case is kept, so "IMG.JPG" gives "JPG". No extension, a lone dot or invalid UTF-8 gives
// "png".
std::string working_copy_extension(const fs::path& stored) {
    std::string ext = stored.extension().string();
    if (ext.size() <= 1 || !text::is_valid_utf8(ext)) return "png";
    return ext.substr(1);
}

// An unreadable file gives nothing instead of an error, so the caller can simply skip that save.
std::optional<std::string> read_saved_file(const fs::path& p) {
    try {
        return read_file_bytes(p);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A tiny thumbnail serves as the test and is thrown away; only whether it could be made matters.
bool decodes_as_image(std::string_view bytes) {
    return media::thumbnail_from_buffer(bytes, 16, media::LoaderSet::kWebImages).has_value();
}

// The flattened picture of a layered document, as PNG.
std::optional<std::string> render_psd_composite_png(const fs::path& document) {
    // A failed decode and an exception from decoding or encoding both end as an empty result,
    // leaving the caller one failure to handle.
    try {
        auto image = media::decode_file(document, media::LoaderSet::kTrusted);
        if (!image) return std::nullopt;
        return media::encode_png(media::to_srgb8(*image));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// What every save of one checkout carries into its new version.
struct SaveContext {
    fs::path vault_root;
    std::string label;
    std::string provider;
    EditedAsset edited;
};

// Gives the new version's id, or nothing when the save could not be used. An unusable layered
// document is reported to the user, while an unusable flat image is passed over silently.
std::optional<std::string> import_save(const SaveContext& c, app::EventSink& events, const editors::EditorSave& save) {
    std::string content;
    models::IngestAssetPayload payload;
    if (save.layered) {
        auto png = render_psd_composite_png(save.file);
        if (!png) {
            events.emit("vault://editor-autosaved",
                        "检测到 .psd 保存，但未读取到合成预览（请在 Photoshop 开启「最大化兼容」）");
            return std::nullopt;
        }
        content = std::move(*png);
        // The layered document is linked to the version only when it lies inside the vault, and by
        // its path relative to the root: "projects-src/a/x.psd" rather than an absolute path.
        const fs::path rel = save.file.lexically_relative(c.vault_root);
        if (!rel.empty() && *rel.begin() != "..") payload.source_project_rel_path = text::from_utf8_lossy(rel.generic_string());
    } else {
        auto bytes = read_saved_file(save.file);
        // A file that does not decode, such as one the editor is still writing, is not stored as a
        // version.
        if (!bytes || !decodes_as_image(*bytes)) return std::nullopt;
        content = std::move(*bytes);
    }
    payload.provider = c.provider;
    payload.origin_type = "local_edit";
    payload.model = c.label;
    // The parent comes with each save and not from the shared context, so saves of one checkout
    // can have different parents.
    payload.parent_asset_id = save.parent_asset_id;
    std::string prompt = c.label + " 精修回写";
    if (save.layered) prompt += "（含 PSD 图层工程）";
    // Only the first 42 characters of the original prompt are quoted, which keeps the note short
    // however long that prompt is.
    if (c.edited.user_prompt) prompt += " · 原提示：" + std::string(text::take_chars(*c.edited.user_prompt, kPromptNoteChars));
    payload.user_prompt = std::move(prompt);
    payload.external_conv_id = c.edited.external_conv_id;
    payload.canonical_url = c.edited.canonical_url;
    payload.external_msg_id = c.edited.external_msg_id;
    payload.thread_context = c.edited.thread_context;

    // Each save opens its own connection, because the one used during checkout is local to
    // checkout_and_watch and the callback may run after that has returned.
    SQLite::Database db = db::open_vault_db(c.vault_root);
    const auto result = ingest_asset_bytes_with_edge_override(c.vault_root, db, payload, content, std::nullopt);
    // Sent after the ingest has returned, so a listener that reloads on this event can already
    // find the new asset.
    events.emit("vault://assets-updated", result.asset_id);
    events.emit("vault://editor-autosaved",
                "检测到 " + c.label + " 保存" + (save.layered ? " .psd 工程" : "") + "，已自动归档为新版本");
    return result.asset_id;
}

std::string error_text(const std::exception& e) { return e.what(); }

}  // namespace

std::string checkout_and_watch(const EditorCheckout& checkout, EditorEnvironment& env) {
    const fs::path& root = checkout.vault_root;
    SQLite::Database db = db::open_vault_db(root);
    const EditedAsset edited = read_edited_asset(db, checkout.asset_id);
    // Both ids are checked before they are used in a path below.
    if (!is_single_component(edited.root_asset_id) || !is_single_component(checkout.asset_id))
        throw AppError("Asset not found");
    const auto stored = inside_root(root, edited.file_rel_path);
    if (!stored) throw AppError("Asset not found");

    const fs::path working_folder = root / "projects-src" / edited.root_asset_id;
    std::error_code ec;
    fs::create_directories(working_folder, ec);
    if (ec) throw AppError(ec.message());

    fs::path file;
    fs::path folder = working_folder;
    std::optional<fs::path> layered;
    // A document path that leaves the root counts as absent. That case, and a document no longer
    // on disk, fall back to the working copy.
    if (edited.source_project_rel_path) layered = inside_root(root, *edited.source_project_rel_path);
    if (layered && fs::exists(*layered, ec)) {
        file = *layered;
        // The watch follows the file: a layered document is watched in its own folder, not in the
        // lineage's working folder.
        if (layered->has_parent_path()) folder = layered->parent_path();
    } else {
        // The folder is named after the lineage's root asset and the file after the asset itself,
        // so versions of one lineage share a folder but not a working copy.
        file = working_folder / (checkout.asset_id + "_working." + working_copy_extension(*stored));
        // An existing working copy is reused and not overwritten, so edits left in it by an
        // earlier checkout are kept.
        if (!fs::exists(file, ec)) {
            fs::copy_file(*stored, file, ec);
            if (ec) throw AppError(ec.message());
        }
    }
    // Taken after the working copy is in place and before any editor starts. The fresh copy thus
    // belongs to the known state, and what the editor writes afterwards differs from it.
    auto known = editors::hash_folder_files(folder);
    const std::string file_text = text::from_utf8_lossy(file.native());

    const auto launch = editors::resolve_editor_launch(checkout.editor_app, env.detected);
    using K = editors::EditorLaunch::Kind;
    switch (launch.kind) {
        case K::Web:
            // The web editor cannot write into the vault: no watch, nothing comes back.
            try {
                // A failure here is ignored and the caller still gets the file's path, so the user
                // can open the file by hand. If the address cannot be opened, the reveal is
                // skipped too.
                env.desktop.open_uri(launch.address);
                env.desktop.reveal(file);
            } catch (const std::exception&) {
            }
            return file_text;
        case K::Cli:
            // In this and the two cases below, a failed start throws before the watch is
            // registered, so no watch is left behind for an editor that never ran.
            try {
                platform::start_detached({launch.program.string(), file.string()});
            } catch (const std::exception& e) {
                throw AppError("Failed to start pixelwharf CLI: " + error_text(e));
            }
            break;
        case K::Native:
            try {
                platform::start_detached({launch.program.string(), file.string()});
            } catch (const std::exception& e) {
                throw AppError("Failed to launch " + launch.requested + ": " + error_text(e));
            }
            break;
        case K::Default:
            try {
                env.desktop.open_path(file);
            } catch (const std::exception& e) {
                throw AppError("Failed to open editor: " + error_text(e));
            }
            break;
    }

    SaveContext context;
    context.vault_root = root;
    context.label = checkout.editor_name ? *checkout.editor_name : std::string(kDefaultEditorLabel);
    // The provider is chosen from the label's text, ignoring case, and not from the program
    // started. Any label without the searched word, the default one included, gets the second
    // value.
    context.provider = text::to_lower(context.label).find("pixelwharf") != std::string::npos ? "pixelwharf" : "photoshop";
    context.edited = edited;
    // The callback owns its context but only refers to the event sink, so the sink must outlive
    // the watch. The environment struct itself may go once this call returns.
    env.registry.watch(folder, checkout.asset_id, std::move(known),
                       [context = std::move(context), &events = env.events](const editors::EditorSave& save) {
                           return import_save(context, events, save);
                       },
                       env.timing);
    return file_text;
}

void register_editor_commands(app::CommandTable& table) {
    table.implement("cmd_open_in_editor", [](CommandContext& ctx, const CommandArgs& args) {
        const fs::path root = copy_vault_target(ctx.core.state).root;
        // The environment lives only for this command, while the watch is kept in the global
        // registry and goes on after the command has answered.
        EditorEnvironment env{editors::global_editor_watches(), ctx.core.shell, ctx.core.desktop,
                              editors::detected_editors_cached()};
        return codec::ojson(checkout_and_watch(
            EditorCheckout{root, args.get<std::string>("assetId"), args.opt<std::string>("editorApp"),
                           args.opt<std::string>("editorName")},
            env));
    });
}

}  // namespace brevonix::vault
