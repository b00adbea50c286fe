#pragma once
// Assets taken out of another one (the pictures of a document or a deck, the entries of an
// archive): what they inherit from it and how each is stored below it.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/list_records.h"
#include "models/ingest_payload.h"

namespace brevonix::vault {

// The row of the asset the children come from, with its conversation.
struct ChildSource {
    std::string file_rel_path;
    std::string media_type;  // as stored, possibly empty
    std::optional<std::string> title;
    std::string provider;
    std::optional<std::string> project_id, category_id;
    std::optional<std::string> external_conv_id, conversation_title, canonical_url;
    std::optional<std::string> user_prompt;
    std::vector<std::string> tags;  // the source's tags and the children's own mark
};

// Reads the source row and its tags, adding `child_tag` when it is not among them. Throws
// AppError with `missing_template` filled with the id when there is no such asset, or the
// database's text.
ChildSource read_child_source(SQLite::Database& db, const std::string& asset_id, std::string_view missing_template,
                              std::string_view child_tag);

// What every child inherits: the provider, project, category, conversation and tags, with the
// source as its parent and the origin "local_edit". The caller adds name, title and prompt.
models::IngestAssetPayload child_payload(const ChildSource& source, const std::string& source_id);

// Stores one child under the edge "cross_modal_derive" and appends its list item to `items`;
// a child that is stored but whose item cannot be read is left out of the answer only.
void store_child(const std::filesystem::path& vault_root, SQLite::Database& db,
                 const models::IngestAssetPayload& payload, std::string_view bytes, std::uint16_t port,
                 const std::string& media_key, std::vector<db::AssetListItem>& items);

}  // namespace brevonix::vault
