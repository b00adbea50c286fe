#pragma once
// What the workbench operations share: the source asset's context, the colour parser, the
// base64 payload decoder and the steps that store a result as a new version of its source.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/asset_detail.h"
#include "media/image_inspect.h"

namespace brevonix::workbench_compose {

struct AssetSourceContext {
    std::filesystem::path file_abs_path;
    std::optional<std::string> project_id;
    std::optional<std::string> category_id;
    std::optional<std::string> title;
    std::optional<std::string> user_prompt;
    std::vector<std::string> tags;  // ascending by name
};

// Archived assets resolve too. Throws AppError "资产不存在: {}" for an unknown id, or the
// database's text.
AssetSourceContext resolve_asset_source_context(const std::filesystem::path& vault_root, SQLite::Database& db,
                                                const std::string& asset_id);

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

// "transparent" (any letter case) or six hexadecimal digits with an optional "#", trimmed;
// anything else (no text, blank, #abc, eight digits, a colour name) gives the fallback.
Rgba parse_rgba_hex(const std::optional<std::string>& text, Rgba fallback);

// Bare base64 or a data URL (what follows the first "base64,"), trimmed, decoded strictly
// (padding required). Throws AppError "解码蒙版 Base64 失败: {}" with the decoder's text.
std::string decode_b64_payload(std::string_view text);

// The largest PNG that a mask or callout payload may carry into the vault, in bytes (the
// ingest's own limit), and in pixels.
inline constexpr std::uint64_t kMaxPayloadPngBytes = 262'144'000;
// Throws AppError unless the bytes are one PNG image within the limits above.
void check_payload_png(std::string_view bytes, std::string_view what);

// "{source title or 未命名作品} · {label}"
std::string derived_title(const std::optional<std::string>& source_title, std::string_view label);

// How one operation stores its result.
struct NewVersionSpec {
    std::string file_name_template;  // "{}" is replaced by a new "v" id
    std::string title;
    std::vector<std::string> tags;
    std::optional<std::string> user_prompt;
    std::string default_edge_type;
    bool set_as_cover = false;
};

// Ingests the PNG as a new asset whose parent is `source_asset_id` (project and category from
// the context), makes it the cover of its chain when asked (without an undo entry; a failure
// there is ignored) and returns its detail. Content already stored is not stored again: the
// existing asset is the result. Throws AppError with the ingest's or the detail's text.
// `facts`, when given, gives the PNG's pixels' facts (media::image_facts_of_pixels), which
// spare the ingest decoding it; it is asked once the file's write has begun, and not at all
// when the content is stored already.
// The new (or existing) asset's id, without reading its detail.
std::string ingest_new_version(const std::filesystem::path& vault_root, SQLite::Database& db,
                               const std::string& source_asset_id, const AssetSourceContext& source,
                               std::string_view png, const NewVersionSpec& spec,
                               const std::function<media::ImageFacts()>& facts = {});
db::AssetDetail store_as_new_version(const std::filesystem::path& vault_root, SQLite::Database& db,
                                     const std::string& source_asset_id, const AssetSourceContext& source,
                                     std::string_view png, const NewVersionSpec& spec, std::uint16_t port,
                                     const std::string& media_key,
                                     const std::function<media::ImageFacts()>& facts = {});

// The folder "working" beside a stored file (beside the vault root when the path has no
// parent), where masks, which are not assets, are kept.
std::filesystem::path working_folder_for(const std::filesystem::path& vault_root,
                                         const std::filesystem::path& stored_file);

}  // namespace brevonix::workbench_compose
