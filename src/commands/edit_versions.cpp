/*
 * Stores the result of an edit as a new asset below the one it came from. Both entry points, one
 * for bytes in memory and one for a file on disk, build the same payload from the parent's row and
 * the caller's overrides, pass it to the ingest, and then optionally make the new asset the cover
 * of its chain. The payload is built before the ingest starts, so a missing parent is reported
 * before anything is stored.
 */
#include "commands/edit_versions.h"

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include "catalogue/lineage_cover.h"
#include "common/errors.h"
#include "common/text.h"
#include "db/asset_detail.h"
#include "ingest/ingest_core.h"

namespace brevonix::vault_editing {

namespace {

// Keeps a null column apart from an empty string, which the fallbacks below treat differently.
std::optional<std::string> text_column(SQLite::Statement& q, int i) {
    if (q.getColumn(i).isNull()) return std::nullopt;
    return q.getColumn(i).getString();
}

// Missing, empty and whitespace-only values all give nothing, so callers can fall back with one
// test; "  Crop  " gives "Crop".
std::optional<std::string> non_blank(const std::optional<std::string>& v) {
    if (!v) return std::nullopt;
    const std::string_view t = text::trim(*v);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

// The payload of a version below `parent_id`: the parent's organisation, provenance and prompt.
models::IngestAssetPayload derived_payload(SQLite::Database& db, const std::string& parent_id,
                                           const DerivedVersion& version) {
    models::IngestAssetPayload p;
    try {
        SQLite::Statement q(db,
                            "SELECT a.media_type, a.mime_type, a.file_name, a.code_language, a.project_id, "
                            "a.category_id, a.title, a.provider, c.external_conv_id, c.title, c.canonical_url, "
                            "a.user_prompt FROM assets a LEFT JOIN conversations c ON c.id = a.conversation_id "
                            "WHERE a.id = ?1");
        q.bind(1, parent_id);
        if (!q.executeStep()) throw AppError(fmt::format("父版本资产不存在: {}", parent_id));
        const auto media = text_column(q, 0);
        // The caller's type wins, then the parent's if it is neither null nor empty, then
        // "document".
        p.media_type = version.media_type ? version.media_type
                                          : std::optional<std::string>(media && !media->empty() ? *media : "document");
        // A name or type that the caller sets replaces the parent's even when it is empty; only an
        // absent one is inherited.
        p.mime_type = version.mime_type ? version.mime_type : text_column(q, 1);
        p.file_name = version.file_name ? version.file_name : text_column(q, 2);
        p.code_language = text_column(q, 3);
        p.project_id = text_column(q, 4);
        p.category_id = text_column(q, 5);
        const auto parent_title = text_column(q, 6);
        p.provider = text_column(q, 7).value_or("");
        p.external_conv_id = text_column(q, 8);
        // A parent outside any conversation gives a version outside any conversation.
        if (p.external_conv_id) {
            p.conversation_title = text_column(q, 9);
            p.canonical_url = text_column(q, 10);
        }
        const auto parent_prompt = text_column(q, 11);
        // A blank title or note does not erase the inherited text. Only the caller's text is
        // trimmed; the parent's is passed on as stored.
        p.title = non_blank(version.title) ? non_blank(version.title) : parent_title;
        p.user_prompt = non_blank(version.edit_note) ? non_blank(version.edit_note) : parent_prompt;
    } catch (const SQLite::Exception& e) {
        // Database errors leave as AppError with the library's own text, so callers have one error
        // type to handle.
        throw AppError(e.what());
    }
    p.origin_type = "local_edit";
    p.parent_asset_id = parent_id;
    auto tags = db::fetch_tags_for_asset(db, parent_id);
    // Sorting makes the payload independent of the order in which the tags were fetched. Without
    // tags the field keeps its default.
    std::sort(tags.begin(), tags.end());
    if (!tags.empty()) p.tags = std::move(tags);
    return p;
}

models::IngestAssetResult finish_version(const std::filesystem::path& vault_root, SQLite::Database& db,
                                         const DerivedVersion& version, models::IngestAssetResult result) {
    // A deduplicated result names an asset that was already stored, so making it the cover would
    // alter a chain this edit did not extend. The cover comes after the ingest because it needs
    // the stored asset's id, and its failure must not make a stored version look failed.
    if (version.set_as_cover && !result.deduplicated) {
        try {
            (void)vault::set_lineage_cover_with_undo(vault_root, db, result.asset_id);
        } catch (...) {
            // The version is stored; a cover that could not be set leaves the chain as it was.
        }
    }
    return result;
}

}  // namespace

models::IngestAssetResult ingest_derived_edit_version(const std::filesystem::path& vault_root, SQLite::Database& db,
                                                      const std::string& parent_id, std::string_view bytes,
                                                      const DerivedVersion& version) {
    const models::IngestAssetPayload p = derived_payload(db, parent_id, version);
    // The ingest runs as an argument, so it has finished before the cover is considered; if it
    // throws, finish_version is not entered.
    return finish_version(vault_root, db, version,
                          vault::ingest_asset_bytes_with_edge_override(vault_root, db, p, bytes, version.edge_type));
}

models::IngestAssetResult ingest_derived_edit_version_file(const std::filesystem::path& vault_root,
                                                           SQLite::Database& db, const std::string& parent_id,
                                                           const std::filesystem::path& work_file,
                                                           const DerivedVersion& version) {
    // Building the payload first matters more here: if the parent is missing, the error comes
    // before the work file is handed over, and the file is still where the caller put it.
    const models::IngestAssetPayload p = derived_payload(db, parent_id, version);
    return finish_version(vault_root, db, version,
                          vault::ingest_asset_file_with_edge_override(vault_root, db, p, work_file, version.edge_type,
                                                                      vault::FileHandover::move));
}

}  // namespace brevonix::vault_editing
