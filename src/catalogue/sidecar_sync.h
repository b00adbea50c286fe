#pragma once
// The two ways of bringing one asset's index row and its sidecar back into agreement after a
// change was cut off (see catalogue/intent_journal.h): the row read again from the sidecar,
// or the sidecar written again from the row. Both cover the organisation block, the lineage
// fields and, where asked, the prompt block: the parts the catalogue's changes touch, mapped
// exactly as a rebuild maps them.
#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <optional>
#include <string>

namespace brevonix::vault {

// Reads the asset's sidecar (beside the stored file its row names) and writes its organisation
// and lineage into the row: the columns, tags, project links, the asset's own parent edges and
// its file size (edges to assets without a row are dropped, as a rebuild drops them); with
// `prompts`, also the user prompt, revised prompt and thread context. Runs on the caller's transaction. False, with the index
// untouched, when the asset has no row or its sidecar cannot be read or parsed (a rebuild
// would not index it either; the health check reports it). Throws AppError with the
// database's text.
bool read_row_back_from_sidecar(const std::filesystem::path& vault_root, SQLite::Database& db,
                                const std::string& asset_id, bool prompts = false);

// The parts of a sidecar write_sidecar_from_row rewrites.
struct SidecarParts {
    bool organization = false;  // the organisation block
    bool lineage = false;       // root, origin, parents, cover, source project
    bool prompts = false;       // user prompt, revised prompt, thread context
};

// Rewrites the asset's sidecar from its row: the `parts` asked for, and `updated_at`. Tags the sidecar lists keep its order.
// False when the asset has no row, no sidecar or a sidecar that does not parse (nothing
// sound to write into). Throws AppError when the row cannot be read or the sidecar written.
bool write_sidecar_from_row(const std::filesystem::path& vault_root, SQLite::Database& db, const std::string& asset_id,
                            SidecarParts parts);

}  // namespace brevonix::vault
