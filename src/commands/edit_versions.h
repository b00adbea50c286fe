#pragma once
// New versions from edits: edited bytes stored as a new asset below the edited one, carrying
// the parent's organisation, provenance and prompt.
#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "models/ingest_payload.h"

namespace brevonix::vault_editing {

struct DerivedVersion {
    std::optional<std::string> file_name;
    std::optional<std::string> mime_type;
    std::optional<std::string> media_type;
    std::optional<std::string> title;      // used when not blank, trimmed
    std::optional<std::string> edit_note;  // becomes the user prompt when not blank, trimmed
    std::string edge_type;                 // "local_edit" or "cross_modal_derive"
    bool set_as_cover = false;
};

// Stores `bytes` through the ingest pipeline as a child of `parent_id` with the given edge
// type (origin "local_edit"). Same content already stored answers that asset, deduplicated,
// and changes no cover. Throws AppError "父版本资产不存在: {id}", the database's text, or the
// ingest's text ("Empty asset payload" for no bytes). A failure to make it the cover is
// ignored; that cover change is not undoable.
models::IngestAssetResult ingest_derived_edit_version(const std::filesystem::path& vault_root, SQLite::Database& db,
                                                      const std::string& parent_id, std::string_view bytes,
                                                      const DerivedVersion& version);

// The same for a finished work file of an edit (a video, a sound, any large output), stored from
// disk without being held in memory. The file is handed over: when the vault lies on its file
// system it is moved in, else copied; either way the caller must not use it afterwards.
models::IngestAssetResult ingest_derived_edit_version_file(const std::filesystem::path& vault_root,
                                                           SQLite::Database& db, const std::string& parent_id,
                                                           const std::filesystem::path& work_file,
                                                           const DerivedVersion& version);

}  // namespace brevonix::vault_editing
