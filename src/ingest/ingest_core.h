#pragma once
// The ingest core: the one function through which every new asset enters the vault,
// whatever brought it. It finds duplicates, analyses the content by media kind, stores the
// file, its thumbnail, previews and `meta.json` sidecar, files the asset and records it in
// the index in one transaction.
#include <SQLiteCpp/Database.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/image_inspect.h"
#include "models/annotation.h"
#include "models/ingest_payload.h"

namespace brevonix::vault {

// Present in an asset folder from the moment the ingest creates it until the asset's index
// rows are committed. A folder that still holds it after a crash belongs to an ingest that
// may not have finished: the index decides (see rebuild_index_from_disk).
inline constexpr std::string_view kIngestPendingMarker = ".ingest-pending";

// What reading the facts of one file (text, sheets, slides, chapters) may cost at import, in
// time and in bytes inflated from its package. Past either the readers stop, the asset is
// stored with the facts read so far and the vault log says so under the topic "import".
inline constexpr std::chrono::milliseconds kExtractionTimeBudget{3'000};
inline constexpr std::uint64_t kExtractionByteBudget = std::uint64_t{96} << 20;

// What an import from another library knows of an asset's organisation beyond the payload: its
// rating (clamped to 0-5), flags, notes and annotations. The asset's sidecar and rows are first
// written with them, as an organisation edit right after the ingest would have left them. When
// the index refuses the rows with them, the asset is stored as it would be without them (its
// sidecar written again) and the vault log says what was lost under the topic "import".
struct BroughtOrganization {
    std::int32_t rating = 0;
    bool is_favorite = false;
    bool is_archived = false;
    std::optional<std::string> notes;
    std::vector<models::AssetAnnotation> annotations;
};

// Runs to completion on the caller's thread with the caller's connection, which must not be
// inside a transaction. `content` must not be empty. `lineage_edge_override` is the edge
// type the caller chose for this asset's lineage edges (none for the HTTP ingest). Returns
// the new asset, or the existing one with `deduplicated` true when the same provider and
// external file id, or (without an external file id) the same content, is already stored.
// Throws AppError with "Empty asset payload", the database's or the file system's text.
// A failure after the asset's folder was made removes the folder, thumbnail and preview
// again, so a failed ingest leaves no stored file, sidecar or row behind.
// A caller that made `content` as PNG from pixels it holds may pass their facts
// (media::image_facts_of_pixels), so the picture is not decoded again; other content ignores them.
// `organization`, when given, is written with the new asset (not with one found stored already).
models::IngestAssetResult ingest_asset_bytes_with_edge_override(const std::filesystem::path& vault_root,
                                                                SQLite::Database& db,
                                                                const models::IngestAssetPayload& payload,
                                                                std::string_view content,
                                                                const std::optional<std::string>& lineage_edge_override,
                                                                const media::ImageFacts* known_image = nullptr,
                                                                const BroughtOrganization* organization = nullptr);

// Facts of PNG content that are still being worked out from the pixels it was made from
// (media::image_facts_of_pixels, on another thread): the ingest asks for them once, after the
// stored file's write has begun, so that the two overlap. Never called for other content, nor
// when the content turns out to be stored already.
using PendingImageFacts = std::function<media::ImageFacts()>;
models::IngestAssetResult ingest_asset_bytes_with_edge_override(const std::filesystem::path& vault_root,
                                                                SQLite::Database& db,
                                                                const models::IngestAssetPayload& payload,
                                                                std::string_view content,
                                                                const std::optional<std::string>& lineage_edge_override,
                                                                const PendingImageFacts& pending_image);

// Whether the ingest of a file may take the file itself: `move` for a finished work file the
// caller made and will not use again (a large one is then renamed into the vault instead of
// copied when both lie on one file system; the caller must not rely on it being there after).
enum class FileHandover { copy, move };

// The same ingest for a file on disk, which is never held in memory more than once: a video
// or audio file, and any file larger than 64 MiB, is hashed and copied from the file itself
// (its analysis reads only the file's head and the stored copy); a smaller one of another
// kind is read whole once and ingested as bytes. An empty file fails with "Empty asset
// payload"; a file that cannot be read, or that changes while it is copied, fails with the
// file system's text. `organization` as for the ingest of bytes.
models::IngestAssetResult ingest_asset_file_with_edge_override(const std::filesystem::path& vault_root,
                                                               SQLite::Database& db,
                                                               const models::IngestAssetPayload& payload,
                                                               const std::filesystem::path& file,
                                                               const std::optional<std::string>& lineage_edge_override,
                                                               FileHandover handover = FileHandover::copy,
                                                               const BroughtOrganization* organization = nullptr);

}  // namespace brevonix::vault
