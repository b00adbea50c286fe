#pragma once
// Where an Eagle library lies: a library folder, a folder holding exactly one, or a package
// (a ZIP file) unpacked under limits into a temporary folder that lives as long as the
// resolved source.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "imports/eagle_records.h"

namespace brevonix::eagle_import {

// A folder removed with everything in it when the handle goes.
class TempFolder {
public:
    explicit TempFolder(std::filesystem::path path) : path_(std::move(path)) {}
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct ResolvedEagleSource {
    std::string library_path;  // the library folder found, or the package file itself
    std::string library_name;
    std::string source_kind;   // "library" or "eaglepack"
    std::filesystem::path images_dir;
    std::optional<std::filesystem::path> metadata_path;
    std::unique_ptr<TempFolder> temp_dir;  // a package's unpacked copy
};

struct EaglepackLimits {
    std::uint64_t max_entries = 50'000;
    std::uint64_t max_total_bytes = std::uint64_t{4} << 30;  // declared and written, each
};

// Throws AppError with a plain message for the user ("所选路径不存在：{}", ...).
ResolvedEagleSource resolve_eagle_source(const std::string& path, const EaglepackLimits& limits = {});

// Unpacks the package into a new temporary folder (removed again on any failure) and returns
// it. Entries that would land outside it, more entries than the limit, or more bytes than
// the limit (as declared, or as actually inflated) are refused.
std::unique_ptr<TempFolder> extract_eaglepack_to_tempdir(const std::filesystem::path& package,
                                                         const EaglepackLimits& limits = {});

// The source's root metadata; all lists empty when it names no root file. Throws AppError:
// "无法读取 Eagle 根元数据 {}: {}", "解析 Eagle 根元数据失败: {}".
EagleRootMetadata read_root_metadata(const ResolvedEagleSource& source);

// The largest root or item metadata file read (a library's own are far smaller).
inline constexpr std::uint64_t kMaxEagleMetadataBytes = std::uint64_t{64} << 20;

}  // namespace brevonix::eagle_import
