#pragma once
// A vault under the test's own temporary folder (its cache under BREVONIX_HOME there),
// assets written as stored file plus `meta.json`, and small images made with libvips.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/cache_dir.h"
#include "db/db_fixture.h"
#include "db/open.h"
#include "media/vips_support.h"
#include "models/asset_meta.h"
#include "models/vault_paths.h"
#include "support/temp_dir.h"
#include "vault/layout.h"

namespace brevonix::testing {

inline std::string small_png(int w = 8, int h = 6) {
    media::ensure_vips();
    auto image = vips::VImage::black(w, h)
                     .new_from_image(std::vector<double>{200, 40, 40})
                     .cast(VIPS_FORMAT_UCHAR)
                     .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    return media::encode_png(image);
}

// A sidecar of a live PNG image that is its own lineage root.
inline models::VaultAssetMetaV1 image_meta(const std::string& id, std::int64_t created_at = 1'700'000'000'000) {
    models::VaultAssetMetaV1 m;
    m.id = id;
    m.root_asset_id = id;
    m.origin_type = "ai_gen";
    m.media_type = "image";
    m.provider = "chatgpt";
    m.file_name = "picture.png";
    m.mime_type = "image/png";
    m.sha256 = std::string(64, 'a');
    m.file_size = 100;
    m.source_created_at = created_at;
    m.ingested_at = created_at + 5;
    m.updated_at = created_at + 5;
    return m;
}

class VaultFixture : public ::testing::Test {
protected:
    VaultFixture() : home_env_("BREVONIX_HOME", (tmp_ / "home").string()) {}

    // The asset's folder in the usual layout, its stored file and its sidecar.
    std::filesystem::path write_asset(const models::VaultAssetMetaV1& meta, const std::string& bytes = small_png(),
                                      const std::string& folder = {}) {
        const std::filesystem::path dir = vault_ / (folder.empty() ? "assets/2024/05/" + meta.id : folder);
        std::filesystem::create_directories(dir);
        if (vault::is_plain_file_name(meta.file_name)) write_file(dir / meta.file_name, bytes);
        write_file(dir / "meta.json", models::sidecar_to_bytes(meta));
        return dir;
    }

    SQLite::Database open_db() { return db::open_vault_db(vault_); }
    std::filesystem::path thumb_of(const std::string& id) { return db::thumbs_dir(vault_) / (id + ".webp"); }

    std::vector<std::string> column(SQLite::Database& db, const std::string& sql) {
        std::vector<std::string> out;
        SQLite::Statement st(db, sql);
        while (st.executeStep()) out.push_back(st.getColumn(0).isNull() ? "<null>" : st.getColumn(0).getString());
        return out;
    }

    TempDir tmp_;
    std::filesystem::path vault_ = tmp_ / "vault";
    ScopedEnv home_env_;
};

}  // namespace brevonix::testing
