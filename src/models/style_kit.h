#pragma once
// Style kits: named visual styles kept in `vault.json` under "style_kits" and copied to one
// file per kit in the vault folder "styles".
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::models {

inline constexpr std::string_view kStylesFolder = "styles";
inline constexpr std::size_t kMaxPaletteHexes = 8;
inline constexpr std::size_t kMaxAnchorAssets = 8;

struct StyleKitRecord {
    static constexpr std::string_view kRecordName = "StyleKitRecord";
    std::string id;
    std::string name;
    std::optional<std::string> tagline;
    std::vector<std::string> palette_hexes;
    std::vector<std::string> positive_directives;
    std::vector<std::string> negative_guardrails;
    std::vector<std::string> anchor_asset_ids;
    // Read only by the front end, which copies the kit into the studio branding when set.
    bool linked_studio_branding = false;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("name", name);
        f.opt("tagline", tagline);
        f.def("palette_hexes", palette_hexes);
        f.def("positive_directives", positive_directives);
        f.def("negative_guardrails", negative_guardrails);
        f.def("anchor_asset_ids", anchor_asset_ids);
        f.def("linked_studio_branding", linked_studio_branding);
        f.req("created_at", created_at);
        f.req("updated_at", updated_at);
    }
};

// A colour as the system stores it: trimmed, one leading "#" dropped, then exactly 3 or 6
// ASCII hexadecimal digits in either case, given back as "#" + the digits in lower case
// (3 stay 3). Anything else gives nothing.
std::optional<std::string> normalize_hex_color(std::string_view text);

// The palette a save keeps: each entry through `normalize_hex_color`, invalid ones dropped,
// at most the first 8 valid ones.
std::vector<std::string> normalize_palette_hexes(const std::vector<std::string>& entries);

// The changes a save makes to what the client sent: a blank id gets a new "stk" id and
// `created_at` = now; `updated_at` = now; the palette is normalised and the anchor assets
// cut to 8. Nothing else is touched.
void prepare_style_kit_for_save(StyleKitRecord& kit, std::int64_t now);

// Replaces the first kit with exactly the same id; a new one goes to the front.
void put_style_kit_in_list(std::vector<StyleKitRecord>& kits, StyleKitRecord kit);

// Removes every kit with exactly this id.
void remove_style_kit_from_list(std::vector<StyleKitRecord>& kits, std::string_view id);

// The vault's kits: the manifest's first (none when it cannot be read), then those of the
// "styles" folder whose id is not blank and not already listed. Never fails.
std::vector<StyleKitRecord> load_merged_style_kits(const std::filesystem::path& vault_root);

}  // namespace brevonix::models

namespace brevonix::vault {

// Writes the kit's copy in "styles" (named by its sanitised id; none when that is empty).
// A file of that name that does not read as this very kit is left alone.
// Failures are ignored: `vault.json` is written next and is the authority.
void sync_style_kit_sidecar(const std::filesystem::path& vault_root, const models::StyleKitRecord& kit);
// Removes the copy of the kit with this id, only when the file holds that kit; failures
// are ignored.
void remove_style_kit_sidecar(const std::filesystem::path& vault_root, std::string_view kit_id);

}  // namespace brevonix::vault
