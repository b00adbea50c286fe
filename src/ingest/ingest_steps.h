#pragma once
// The steps of the ingest core that decide identity and lineage, shared by its sources.
// Internal to src/ingest.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "models/asset_meta.h"
#include "models/ingest_payload.h"

namespace brevonix::vault::ingest_steps {

// The text when it has non-blank content.
std::optional<std::string> non_blank(const std::optional<std::string>& v);
std::optional<std::string> non_blank_trimmed(const std::optional<std::string>& v);

// The existing asset the same provider and external file id name, with its message id and
// prompts completed from the payload where it lacked them (index row and sidecar).
std::optional<models::IngestAssetResult> find_by_external_file_id(const std::filesystem::path& vault_root,
                                                                   SQLite::Database& db, const std::string& provider,
                                                                   const std::string& external_file_id,
                                                                   const models::IngestAssetPayload& payload);

// The asset already stored with this content hash.
std::optional<models::IngestAssetResult> find_by_content_hash(SQLite::Database& db, const std::string& sha256);

// Whether an asset with this provider and external file id (when given), else with this
// content hash, is stored: the check repeated inside the storing transaction, where another
// ingest of the same content may have committed since the first look.
bool identity_taken(SQLite::Database& db, const std::string& provider,
                    const std::optional<std::string>& external_file_id, const std::string& sha256);

struct Lineage {
    std::vector<models::LineageParentRef> parents;
    std::optional<std::string> root;
    std::optional<std::string> project_id;
    std::optional<std::string> category_id;
    // The remix intent the asset answers: marked fulfilled in the transaction that stores it.
    std::optional<std::string> fulfilled_intent;
};

// Parents, root and inherited project and category of a new (non-annotation) asset: from
// its remix intent, else its single parent, then its listed parents. Reads only.
Lineage resolve_lineage(SQLite::Database& db, const models::IngestAssetPayload& payload, const std::string& asset_id,
                        const std::optional<std::string>& lineage_edge_override);

// "ai_iterate" without parents becomes "ai_gen", "ai_gen" with parents "ai_iterate"; a blank
// origin is "ai_gen"; anything else stays as written.
std::string resolve_origin_type(const std::string& origin_type, bool has_parents);

}  // namespace brevonix::vault::ingest_steps
