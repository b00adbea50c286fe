#include "models/style_kit.h"

#include <algorithm>

#include "common/ids.h"
#include "common/text.h"
#include "models/record_folder.h"
#include "models/vault_manifest.h"

namespace brevonix::models {

namespace {
bool is_ascii_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::optional<std::string> normalize_hex_color(std::string_view input) {
    std::string_view digits = text::trim(input);
    if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
    if (digits.size() != 3 && digits.size() != 6) return std::nullopt;
    if (!std::all_of(digits.begin(), digits.end(), is_ascii_hex_digit)) return std::nullopt;
    std::string out = "#";
    for (char c : digits) out += ascii_lower(c);
    return out;
}

std::vector<std::string> normalize_palette_hexes(const std::vector<std::string>& entries) {
    std::vector<std::string> kept;
    for (const auto& entry : entries) {
        if (kept.size() == kMaxPaletteHexes) break;
        if (auto hex = normalize_hex_color(entry)) kept.push_back(std::move(*hex));
    }
    return kept;
}

void prepare_style_kit_for_save(StyleKitRecord& kit, std::int64_t now) {
    if (text::trim(kit.id).empty()) {
        kit.id = vault::new_prefixed_id("stk");
        kit.created_at = now;
    }
    kit.updated_at = now;
    kit.palette_hexes = normalize_palette_hexes(kit.palette_hexes);
    if (kit.anchor_asset_ids.size() > kMaxAnchorAssets) kit.anchor_asset_ids.resize(kMaxAnchorAssets);
}

void put_style_kit_in_list(std::vector<StyleKitRecord>& kits, StyleKitRecord kit) {
    auto same = std::find_if(kits.begin(), kits.end(), [&](const auto& k) { return k.id == kit.id; });
    if (same != kits.end()) {
        *same = std::move(kit);
    } else {
        kits.insert(kits.begin(), std::move(kit));
    }
}

void remove_style_kit_from_list(std::vector<StyleKitRecord>& kits, std::string_view id) {
    std::erase_if(kits, [&](const auto& k) { return k.id == id; });
}

std::vector<StyleKitRecord> load_merged_style_kits(const std::filesystem::path& vault_root) {
    std::vector<StyleKitRecord> kits;
    if (auto manifest = try_read_vault_manifest(vault_root)) kits = std::move(manifest->style_kits);
    record_folder::merge_files(kits, vault_root / kStylesFolder);
    return kits;
}

}  // namespace brevonix::models

namespace brevonix::vault {

void sync_style_kit_sidecar(const std::filesystem::path& vault_root, const models::StyleKitRecord& kit) {
    models::record_folder::write_file(vault_root / models::kStylesFolder, kit.id, codec::pretty(kit),
                                      models::record_folder::record_id_in<models::StyleKitRecord>);
}

void remove_style_kit_sidecar(const std::filesystem::path& vault_root, std::string_view kit_id) {
    models::record_folder::remove_file(vault_root / models::kStylesFolder, kit_id,
                                       models::record_folder::record_id_in<models::StyleKitRecord>);
}

}  // namespace brevonix::vault
