/*
 * Builds ingest payloads for texts and stores them through the ingest core, by two routes. A new
 * artifact's payload comes from the request, with defaults for some blank members; an edit's
 * payload is copied from the parent's row and tags, and the request can replace only the title and
 * the prompt. The first route passes no edge override, the second passes "local_edit". Both check
 * the content before they build anything, and both work on the database the caller has opened.
 */
#include "ingest/text_artifacts.h"

#include <fmt/format.h>

#include "catalogue/lineage_cover.h"
#include "common/errors.h"
#include "common/text.h"
#include "db/asset_detail.h"
#include "db/sql_row.h"
#include "ingest/ingest_core.h"
#include "media/media_types.h"

namespace brevonix::vault {

namespace {

// Blank and absent both come back as nullopt, so callers need one fallback for the two cases.
std::optional<std::string> trimmed_text(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    const std::string_view t = text::trim(*value);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

bool names_a_parent(const models::IngestTextArtifactRequest& r) {
    // Even an empty parent id marks the text as an edit, though it links to nothing.
    return r.parent_asset_id.has_value() || (r.parent_asset_ids && !r.parent_asset_ids->empty());
}

// What a new version takes over from its parent; the external id, title and URL of the
// conversation come from the joined conversations row.
struct ParentRow {
    std::string media_type;
    std::string mime_type;
    std::optional<std::string> file_name, code_language, project_id, category_id, title;
    std::string provider;
    std::optional<std::string> external_conv_id, conversation_title, canonical_url, user_prompt;
};

ParentRow read_parent_row(SQLite::Database& db, const std::string& parent_id) {
    return db::sqlite_errors_as_app_errors([&] {
        // The LEFT JOIN keeps an asset that has no conversation; an inner join would return no row
        // for it and report an existing parent as missing. A NULL or empty media type reads as
        // "document".
        SQLite::Statement st(db,
                             "SELECT COALESCE(NULLIF(a.media_type, ''), 'document'), a.mime_type, a.file_name, "
                             "a.code_language, a.project_id, a.category_id, a.title, a.provider, "
                             "c.external_conv_id, c.title, c.canonical_url, a.user_prompt "
                             "FROM assets a LEFT JOIN conversations c ON c.id = a.conversation_id "
                             "WHERE a.id = ?1");
        st.bind(1, parent_id);
        if (!st.executeStep()) throw AppError(fmt::format("父版本资产不存在: {}", parent_id));
        ParentRow p;
        // The indexes follow the column order of the SELECT, so a column added or moved there must
        // be matched here.
        p.media_type = db::row::text(st, 0);
        p.mime_type = db::row::text(st, 1);
        p.file_name = db::row::opt_text(st, 2);
        p.code_language = db::row::opt_text(st, 3);
        p.project_id = db::row::opt_text(st, 4);
        p.category_id = db::row::opt_text(st, 5);
        p.title = db::row::opt_text(st, 6);
        p.provider = db::row::text(st, 7);
        p.external_conv_id = db::row::opt_text(st, 8);
        p.conversation_title = db::row::opt_text(st, 9);
        p.canonical_url = db::row::opt_text(st, 10);
        p.user_prompt = db::row::opt_text(st, 11);
        return p;
    });
}

}  // namespace

std::string generated_artifact_file_name(std::string_view media_type,
                                         const std::optional<std::string>& code_language) {
    // Stands for documents and for any media type the branches below do not list.
    std::string_view ext = "md";
    if (media_type == "svg") {
        ext = "svg";
    } else if (media_type == "html") {
        ext = "html";
    } else if (media_type == "code") {
        // Code without a language becomes "artifact.txt".
        ext = code_language ? media_multimodal::default_ext_for_language(*code_language) : "txt";
    } else if (media_type == "diagram") {
        ext = "mmd";
    } else if (media_type == "subtitle") {
        ext = "srt";
    } else if (media_type == "spreadsheet") {
        ext = "csv";
    }
    return fmt::format("artifact.{}", ext);
}

models::IngestAssetPayload text_artifact_payload(const models::IngestTextArtifactRequest& request) {
    models::IngestAssetPayload p;
    std::string media_type = "document";
    if (request.media_type)
        if (auto known = media_multimodal::normalize_media_type(*request.media_type)) media_type = *known;
    std::optional<std::string> code_language;
    if (auto lang = trimmed_text(request.code_language)) code_language = text::to_lower(*lang);

    p.provider = trimmed_text(request.provider).value_or("manual");
    p.origin_type = names_a_parent(request) ? "local_edit" : "ai_artifact";
    // Must run before the two moves below, which may empty media_type and code_language: a
    // nameless "svg" text could otherwise lose its type and be called "artifact.md".
    p.file_name = trimmed_text(request.file_name).value_or(generated_artifact_file_name(media_type, code_language));
    p.media_type = std::move(media_type);
    p.code_language = std::move(code_language);
    p.title = request.title;
    p.mime_type = request.mime_type;
    p.user_prompt = request.user_prompt;
    p.project_id = request.project_id;
    p.category_id = request.category_id;
    p.tags = request.tags;
    p.parent_asset_id = request.parent_asset_id;
    p.parent_asset_ids = request.parent_asset_ids;
    p.lineage_edge_type = request.lineage_edge_type;
    return p;
}

models::IngestAssetResult ingest_text_artifact(const std::filesystem::path& vault_root, SQLite::Database& db,
                                               const models::IngestTextArtifactRequest& request) {
    // Trimming serves this test only; the content is passed on with its white space.
    if (text::trim(request.content).empty()) throw AppError("文本资产内容不能为空");
    return ingest_asset_bytes_with_edge_override(vault_root, db, text_artifact_payload(request), request.content,
                                                 std::nullopt);
}

models::IngestAssetResult update_text_artifact_version(const std::filesystem::path& vault_root, SQLite::Database& db,
                                                       const models::UpdateTextArtifactVersionRequest& request) {
    // A text of white space is an edit like any other; only nothing at all is refused.
    if (request.content.empty()) throw AppError("修改后的内容不能为空");
    // Throws for an unknown parent before anything is stored. The row's values go into the payload
    // as they were read, without the normalising that text_artifact_payload does.
    ParentRow parent = read_parent_row(db, request.parent_asset_id);
    std::vector<std::string> tags = db::fetch_tags_for_asset(db, request.parent_asset_id);

    models::IngestAssetPayload p;
    p.provider = std::move(parent.provider);
    p.origin_type = "local_edit";
    p.media_type = std::move(parent.media_type);
    p.mime_type = std::move(parent.mime_type);
    p.file_name = std::move(parent.file_name);
    p.code_language = std::move(parent.code_language);
    p.project_id = std::move(parent.project_id);
    p.category_id = std::move(parent.category_id);
    p.title = trimmed_text(request.title);
    if (!p.title) p.title = std::move(parent.title);
    p.user_prompt = trimmed_text(request.edit_note);
    if (!p.user_prompt) p.user_prompt = std::move(parent.user_prompt);
    p.external_conv_id = std::move(parent.external_conv_id);
    p.conversation_title = std::move(parent.conversation_title);
    p.canonical_url = std::move(parent.canonical_url);
    p.parent_asset_id = request.parent_asset_id;
    // A parent without tags leaves the member absent instead of setting an empty list.
    if (!tags.empty()) p.tags = std::move(tags);

    // The edge type travels as the override argument; the payload's own lineage_edge_type is not
    // set on this route.
    auto result = ingest_asset_bytes_with_edge_override(vault_root, db, p, request.content, std::string("local_edit"));
    // Comes after the ingest because the move needs the asset id the ingest returns.
    if (request.set_as_cover && !result.deduplicated) {
        try {
            // The new version is the chain's cover from now on; the move is part of saving
            // the version, so it is not offered for undo on its own.
            (void)set_lineage_cover_with_undo(vault_root, db, result.asset_id);
        } catch (const std::exception&) {
            // The version is stored; a cover that did not move leaves the chain as it was.
        }
    }
    return result;
}

}  // namespace brevonix::vault
