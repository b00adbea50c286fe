#pragma once
// Recipe packs: one prompt template with its sample image and up to four reference images, as
// a single ".ftpack" file (a ZIP archive: "media/cover.<ext>", "media/ref_<n>.<ext>" stored,
// then the manifest "recipe.json" deflated), carried from one vault to another.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::delivery {

inline constexpr std::string_view kRecipePackSchema = "brev.recipe.v1";
inline constexpr std::string_view kRecipeManifestName = "recipe.json";

struct RecipePackManifest {
    static constexpr std::string_view kRecordName = "RecipePackManifest";
    std::string schema;
    std::int64_t exported_at = 0;
    std::string title;
    std::string content;
    std::vector<std::string> tags;
    std::optional<std::string> target_provider;
    std::optional<std::string> cover_file;
    std::vector<std::string> ref_files;

    template <class F>
    void fields(F& f) {
        f.req("schema", schema);
        f.req("exported_at", exported_at);
        f.req("title", title);
        f.req("content", content);
        f.req("tags", tags);
        f.opt("target_provider", target_provider);
        f.opt("cover_file", cover_file);
        f.req("ref_files", ref_files);
    }
};

struct RecipePackImportResult {
    static constexpr std::string_view kRecordName = "RecipePackImportResult";
    std::string template_id;
    std::string template_title;
    std::uint64_t imported_media_count = 0;

    template <class F>
    void fields(F& f) {
        f.req("template_id", template_id);
        f.req("template_title", template_title);
        f.req("imported_media_count", imported_media_count);
    }
};

// The largest pack image read (inflated) or packed: the ingest's own limit.
inline constexpr std::uint64_t kMaxRecipeMediaBytes = 262'144'000;

// The stored file of an asset and its extension (lower case; "png" without one); nothing when
// the asset has no row, the row cannot be read or the file cannot be read.
std::optional<std::pair<std::string, std::string>> load_asset_bytes_and_ext(const std::filesystem::path& vault_root,
                                                                            SQLite::Database& db,
                                                                            const std::string& asset_id);

// Writes the pack of the template `template_id` to `dest_path` in one atomic write (replacing
// a file there) and answers how many images it holds. Images that cannot be loaded are left
// out. Throws AppError: "找不到指定的 Prompt 配方模板", the system's, ZIP writer's or I/O text.
std::uint64_t export_recipe_pack(const std::filesystem::path& vault_root, SQLite::Database& db,
                                 const std::string& template_id, const std::filesystem::path& dest_path);

// Ingests the pack's images and adds a new template pointing at them. Throws AppError:
// "无法打开配方包: {}", "无效的 .ftpack 配方包格式: {}", "配方包缺少 recipe.json 清单",
// "解析 recipe.json 失败: {}" (the field and its line and column), the template store's text.
RecipePackImportResult import_recipe_pack(const std::filesystem::path& vault_root, SQLite::Database& db,
                                          const std::filesystem::path& pack_path);

}  // namespace brevonix::delivery
