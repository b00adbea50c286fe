#include "delivery/recipe_pack.h"

#include <fmt/format.h>

#include <limits>

#include "catalogue/collections.h"
#include "common/atomic_write.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/ids.h"
#include "common/io_error.h"
#include "common/json_position.h"
#include "common/text.h"
#include "ingest/ingest_core.h"
#include "media/zip_package.h"
#include "media/zip_writer.h"

namespace brevonix::delivery {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxPackedRefs = 4;
// The manifest is a few kilobytes; far more is no manifest.
constexpr std::uint64_t kMaxRecipeManifestBytes = std::uint64_t{16} << 20;

void create_parent_folders(const fs::path& dest) {
    if (!dest.has_parent_path()) return;
    std::error_code ec;
    fs::create_directories(dest.parent_path(), ec);
    if (ec) throw AppError(ec.message());
}

// The pack's mime type for an entry name: the endings are compared as written.
std::string recipe_entry_mime(std::string_view name) {
    if (name.ends_with(".jpg") || name.ends_with(".jpeg")) return "image/jpeg";
    if (name.ends_with(".webp")) return "image/webp";
    return "image/png";
}

RecipePackManifest read_recipe_manifest(std::string_view text) {
    try {
        codec::DuplicateIndex duplicates;
        const codec::ojson v = codec::parse_text(text, &duplicates);
        codec::Reader r(duplicates.empty() ? nullptr : &duplicates);
        RecipePackManifest m;
        try {
            codec::decode(r, v, m);
        } catch (const codec::DecodeError& e) {
            const codec::TextPosition at =
                codec::decode_stop_position(text, e).value_or(codec::text_position_at(text, text.size()));
            std::string what = e.message();
            if (!e.path().empty()) what = fmt::format("{}: {}", e.path(), what);
            throw AppError(fmt::format("解析 recipe.json 失败: {} at line {} column {}", what, at.line, at.column));
        }
        return m;
    } catch (const codec::DecodeError& e) {
        throw AppError(fmt::format("解析 recipe.json 失败: {}", e.what()));
    }
}

class RecipePackReader {
public:
    RecipePackReader(const fs::path& vault_root, SQLite::Database& db, media_multimodal::ZipPackage& pack,
                     const RecipePackManifest& manifest)
        : root_(vault_root), db_(db), pack_(pack), manifest_(manifest) {}

    // The asset the named entry became (new or found again by its content); nothing when the
    // entry is missing, unreadable, empty, too large or refused by the ingest.
    std::optional<std::string> ingest_entry(const std::string& name, std::string_view label) {
        const auto index = pack_.locate(name);
        if (!index) return std::nullopt;
        const auto bytes = pack_.read(*index, kMaxRecipeMediaBytes);
        if (!bytes || bytes->empty()) return std::nullopt;
        models::IngestAssetPayload payload;
        payload.provider = manifest_.target_provider.value_or("manual");
        payload.origin_type = "import";
        payload.user_prompt = fmt::format("[配方{}] {}", label, manifest_.title);
        payload.mime_type = recipe_entry_mime(name);
        payload.tags = std::vector<std::string>{"配方素材"};
        try {
            auto result = vault::ingest_asset_bytes_with_edge_override(root_, db_, payload, *bytes, std::nullopt);
            ++accepted_;
            return result.asset_id;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    std::uint64_t accepted() const { return accepted_; }

private:
    const fs::path& root_;
    SQLite::Database& db_;
    media_multimodal::ZipPackage& pack_;
    const RecipePackManifest& manifest_;
    std::uint64_t accepted_ = 0;
};

}  // namespace

std::optional<std::pair<std::string, std::string>> load_asset_bytes_and_ext(const fs::path& vault_root,
                                                                            SQLite::Database& db,
                                                                            const std::string& asset_id) {
    std::string rel;
    try {
        SQLite::Statement st(db, "SELECT file_rel_path, mime_type FROM assets WHERE id = ?1");
        st.bind(1, asset_id);
        if (!st.executeStep() || st.getColumn(0).isNull()) return std::nullopt;
        rel = st.getColumn(0).getString();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const fs::path file = vault_root / rel;
    std::string bytes;
    try {
        bytes = read_file_bytes(file, kMaxRecipeMediaBytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::string ext = "png";
    const std::string raw = file.extension().string();
    if (raw.size() > 1 && text::is_valid_utf8(raw)) ext = text::to_lower(std::string_view(raw).substr(1));
    return std::make_pair(std::move(bytes), std::move(ext));
}

std::uint64_t export_recipe_pack(const fs::path& vault_root, SQLite::Database& db, const std::string& template_id,
                                 const fs::path& dest_path) {
    const auto templates = vault::read_prompt_templates(vault_root);
    const models::PromptTemplateRecord* tpl = nullptr;
    for (const auto& t : templates)
        if (t.id == template_id) {
            tpl = &t;
            break;
        }
    if (!tpl) throw AppError("找不到指定的 Prompt 配方模板");
    create_parent_folders(dest_path);

    media_multimodal::ZipWriter zip;
    zip.set_unix_mode(0644);
    std::uint64_t count = 0;
    RecipePackManifest manifest;
    manifest.schema = std::string(kRecipePackSchema);
    manifest.exported_at = vault::now_ms();
    manifest.title = tpl->title;
    manifest.content = tpl->content;
    manifest.tags = tpl->tags;
    manifest.target_provider = tpl->target_provider;

    // The first id that is set is the cover; when it cannot be loaded there is no cover.
    const std::optional<std::string>& cover = tpl->cover_asset_id      ? tpl->cover_asset_id
                                              : tpl->reference_asset_id ? tpl->reference_asset_id
                                                                        : tpl->source_asset_id;
    if (cover) {
        if (auto loaded = load_asset_bytes_and_ext(vault_root, db, *cover)) {
            const std::string name = fmt::format("media/cover.{}", loaded->second);
            zip.add(name, std::move(loaded->first), false);
            manifest.cover_file = name;
            ++count;
        }
    }
    for (std::size_t i = 0; i < tpl->ref_asset_ids.size() && i < kMaxPackedRefs; ++i) {
        auto loaded = load_asset_bytes_and_ext(vault_root, db, tpl->ref_asset_ids[i]);
        if (!loaded) continue;
        const std::string name = fmt::format("media/ref_{}.{}", i, loaded->second);
        zip.add(name, std::move(loaded->first), false);
        manifest.ref_files.push_back(name);
        ++count;
    }
    zip.add(kRecipeManifestName, codec::pretty(manifest), true);
    const std::string archive = zip.finish();
    try {
        media::write_atomic_impl(dest_path, archive, false);
    } catch (const std::exception& e) {
        throw AppError(e.what());
    }
    return count;
}

RecipePackImportResult import_recipe_pack(const fs::path& vault_root, SQLite::Database& db, const fs::path& pack_path) {
    media_multimodal::ZipLimits limits;
    limits.max_entry_bytes = kMaxRecipeMediaBytes;
    limits.max_total_bytes = std::numeric_limits<std::uint64_t>::max();
    std::optional<media_multimodal::ZipPackage> pack;
    try {
        pack = media_multimodal::ZipPackage::open_file(pack_path.string(), limits);
    } catch (const IoError& e) {
        throw AppError(fmt::format("无法打开配方包: {}", e.what()));
    } catch (const media_multimodal::ZipFormatError& e) {
        throw AppError(fmt::format("无效的 .ftpack 配方包格式: {}", e.what()));
    }
    if (!pack) throw AppError("无效的 .ftpack 配方包格式: too many entries");
    const auto manifest_index = pack->locate(kRecipeManifestName);
    if (!manifest_index || !pack->openable(*manifest_index)) throw AppError("配方包缺少 recipe.json 清单");
    std::string text;
    try {
        text = pack->read_prefix(*manifest_index, kMaxRecipeManifestBytes + 1);
    } catch (const media_multimodal::ZipFormatError& e) {
        throw AppError(e.what());
    }
    if (text.size() > kMaxRecipeManifestBytes) throw AppError("解析 recipe.json 失败: the manifest is too large");
    const RecipePackManifest manifest = read_recipe_manifest(text);

    RecipePackReader reader(vault_root, db, *pack, manifest);
    std::optional<std::string> cover;
    if (manifest.cover_file) cover = reader.ingest_entry(*manifest.cover_file, "样图");
    std::vector<std::string> refs;
    for (const auto& name : manifest.ref_files)
        if (auto id = reader.ingest_entry(name, "参考图")) refs.push_back(std::move(*id));

    const std::int64_t now = vault::now_ms();
    models::PromptTemplateRecord tpl;
    tpl.id = vault::new_prefixed_id("tpl");
    tpl.title = manifest.title;
    tpl.content = manifest.content;
    tpl.tags = manifest.tags;
    tpl.target_provider = manifest.target_provider;
    tpl.cover_asset_id = cover;
    tpl.source_asset_id = cover;
    tpl.reference_asset_id = cover;
    tpl.ref_asset_ids = std::move(refs);
    tpl.created_at = now;
    tpl.updated_at = now;
    (void)vault::upsert_prompt_template(vault_root, tpl);
    return RecipePackImportResult{tpl.id, manifest.title, reader.accepted()};
}

}  // namespace brevonix::delivery
