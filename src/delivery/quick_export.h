#pragma once
// Plain exports to the user's own disk: chosen assets written into a folder under readable
// names that never replace a file already there, images converted, shrunk or stripped on the
// way when asked; and one asset written as a lighter image at a path the user picked.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::delivery {

struct QuickExportOptions {
    static constexpr std::string_view kRecordName = "QuickExportOptions";
    std::vector<std::string> asset_ids;
    std::string dest_dir;
    std::string format = "original";
    std::uint8_t quality = 90;
    std::optional<std::uint32_t> max_edge;
    bool keep_metadata = true;

    template <class F>
    void fields(F& f) {
        f.req("asset_ids", asset_ids);
        f.req("dest_dir", dest_dir);
        f.def("format", format);
        f.def("quality", quality);
        f.opt("max_edge", max_edge);
        f.def("keep_metadata", keep_metadata);
    }
};

struct QuickExportReport {
    static constexpr std::string_view kRecordName = "QuickExportReport";
    std::uint64_t exported_count = 0;
    std::string dest_dir;
    std::optional<std::string> first_file_path;
    std::uint64_t total_bytes = 0;

    template <class F>
    void fields(F& f) {
        f.req("exported_count", exported_count);
        f.req("dest_dir", dest_dir);
        f.opt("first_file_path", first_file_path);
        f.req("total_bytes", total_bytes);
    }
};

struct ExportLightOptions {
    static constexpr std::string_view kRecordName = "ExportLightOptions";
    std::string asset_id;
    std::string dest_path;
    std::string format;
    std::uint8_t quality = 0;
    std::optional<std::uint32_t> max_edge;
    bool strip_metadata = true;

    template <class F>
    void fields(F& f) {
        f.req("asset_id", asset_id);
        f.req("dest_path", dest_path);
        f.req("format", format);
        f.req("quality", quality);
        f.opt("max_edge", max_edge);
        f.def("strip_metadata", strip_metadata);
    }
};

// The last numbered name the free-name search tries ("stem (9999).ext").
inline constexpr unsigned kMaxNumberedName = 9999;

// A title or file stem as a file-name stem: white space trimmed, the characters no file
// manager accepts (tab, line breaks, `"*/:<>?\|`) replaced by "_", leading and trailing full
// stops removed, at most 80 characters. Empty when nothing is left.
std::string sanitize_export_stem(std::string_view raw);

// The first path in `folder` where nothing exists: "stem.ext", then "stem (2).ext" up to
// "stem (9999).ext" (without ".ext" for an empty extension; leading full stops of `ext` are
// dropped). Nothing when all are taken.
std::optional<std::filesystem::path> allocate_non_colliding_path(const std::filesystem::path& folder,
                                                                 std::string_view stem, std::string_view ext);

// Writes every exportable asset of `options` into its folder (see QuickExportOptions); files
// are created exclusively under free names, so nothing already there is ever replaced. Throws
// AppError with the export's messages ("请选择导出目标文件夹", "所选资产原文件不存在或无法读取",
// ...); files written before a failure stay.
QuickExportReport export_assets_to_computer(const std::filesystem::path& vault_root, SQLite::Database& db,
                                            const QuickExportOptions& options);

// Re-encodes the asset's stored file and writes it to `dest_path` (replacing what is there,
// atomically); answers the bytes written. Throws AppError: the asset's lookup text,
// "Failed reading source image: {}", the encoder's text, the folder's system text,
// "Failed writing exported file: {}".
std::uint64_t export_light_asset(const std::filesystem::path& vault_root, SQLite::Database& db,
                                 const ExportLightOptions& options);

}  // namespace brevonix::delivery
