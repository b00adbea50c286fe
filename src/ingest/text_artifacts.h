#pragma once
// Texts written or generated in the studio, stored as ordinary assets: a new text artifact
// (document, code, diagram, subtitle, SVG, HTML, table) and an edited text saved as a new
// version below the asset it was edited from.
#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <optional>
#include <string>

#include "models/ingest_payload.h"
#include "models/text_artifact.h"

namespace brevonix::vault {

// The payload a new text artifact is ingested with: the media type normalised ("document"
// when absent or unknown), the code language trimmed and lower-cased, a blank file name
// replaced by "artifact.{ext}" for the media type, a blank provider by "manual", and the
// origin "local_edit" when a parent is named, else "ai_artifact". Other members unchanged.
models::IngestAssetPayload text_artifact_payload(const models::IngestTextArtifactRequest& request);

// The file name given to a text artifact that brings none: "artifact.md", "artifact.py", ...
std::string generated_artifact_file_name(std::string_view media_type, const std::optional<std::string>& code_language);

// Ingests the content's bytes unchanged. Throws AppError: "文本资产内容不能为空" for a
// blank content (before anything else), or the ingest core's text.
models::IngestAssetResult ingest_text_artifact(const std::filesystem::path& vault_root, SQLite::Database& db,
                                               const models::IngestTextArtifactRequest& request);

// Ingests the edited text as a "local_edit" child of the parent, with the parent's kind, file
// name, MIME type, code language, provider, project, category, conversation and tags; a
// blank title or edit note takes the parent's title or prompt. Unless told not to, a new
// (not deduplicated) version becomes the cover of its chain, outside the undo history; a
// failure to move the cover is ignored. Throws AppError: "修改后的内容不能为空" for an
// empty content, "父版本资产不存在: {}" for an unknown parent, the database's text, or the
// ingest core's text.
models::IngestAssetResult update_text_artifact_version(const std::filesystem::path& vault_root, SQLite::Database& db,
                                                       const models::UpdateTextArtifactVersionRequest& request);

}  // namespace brevonix::vault
