#pragma once
// One Eagle item folder: which file is the original and which the thumbnail, and what the
// item becomes in the vault (the ingest request, with its rating, flags, notes and comments).
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "imports/eagle_records.h"
#include "models/annotation.h"
#include "models/ingest_payload.h"

namespace brevonix::eagle_import {

// By name alone: the item's own name and extension first, then its extension, then any file,
// larger ones before smaller; metadata, Finder files and thumbnails are never the original.
std::optional<std::filesystem::path> find_original_asset_file(const std::filesystem::path& item_dir,
                                                              const EagleItemMetadata& item);
// "_thumbnail.png" before ".webp" before ".jpg"/".jpeg"; the first listed among equals.
std::optional<std::filesystem::path> find_thumbnail_file(const std::filesystem::path& item_dir);

// The MIME type of a file extension (trimmed, leading dots removed, lower-cased);
// "application/octet-stream" for one the table lacks.
std::string eagle_mime_for_extension(std::string_view ext);

// Up to 8 distinct colours, largest ratio first.
std::vector<std::string> extract_eagle_palettes(const std::vector<codec::json>& palettes);

// The region annotations and note lines made from an item's comments.
struct EagleComments {
    std::vector<models::AssetAnnotation> annotations;
    std::vector<std::string> note_lines;
};
EagleComments convert_eagle_comments(const EagleItemMetadata& item, std::int64_t default_time);

// The notes text: the item's note, then "## Eagle 评论记录" and the note lines.
std::string eagle_notes_text(const EagleItemMetadata& item, const std::vector<std::string>& note_lines);

// What one item became.
struct EagleItemOutcome {
    enum class Kind { failed, deduplicated, imported } kind = Kind::failed;
    std::string asset_id;
    std::uint64_t comments = 0;            // note lines plus annotations, for an imported item
    std::optional<std::string> warning;    // for a failed item
};

struct EagleItemContext {
    const std::map<std::string, std::string>* folder_map = nullptr;
    bool favorite_five_star = true;
};

// Ingests the item with its rating, flags, notes and annotations (vault::BroughtOrganization:
// an item whose index rows refuse them is stored without them, noted in the vault log). Never
// throws for the item's own faults (they make a failed outcome with its warning).
EagleItemOutcome import_eagle_item(const std::filesystem::path& vault_root, SQLite::Database& db,
                                   const std::filesystem::path& item_dir, const EagleItemMetadata& item,
                                   const EagleItemContext& context);

// The ingest request for an item whose content is known (exposed for tests).
models::IngestAssetPayload eagle_item_payload(const std::filesystem::path& item_dir, const EagleItemMetadata& item,
                                              const EagleItemContext& context);

// A bookmark item's Markdown page.
std::string eagle_bookmark_markdown(const EagleItemMetadata& item);

}  // namespace brevonix::eagle_import
