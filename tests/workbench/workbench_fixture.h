#pragma once
// A real vault whose source images enter through the ingest, with the reads the workbench
// tests check: pixels of stored PNGs, lineage edges, tags and sidecars.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/automation_run.h"
#include "common/file_io.h"
#include "db/asset_detail.h"
#include "ingest/ingest_core.h"
#include "media/vips_support.h"
#include "models/asset_meta.h"
#include "vault/layout.h"
#include "vault/vault_fixture.h"
#include "workbench/primitives.h"

namespace brevonix::testing {

// Sources are written interlaced: their bytes then never equal a result's, which the ingest
// would otherwise take for the source itself.
inline std::string source_png(const vips::VImage& image) {
    VipsBlob* blob = image.pngsave_buffer(vips::VImage::option()->set("interlace", true));
    std::size_t n = 0;
    const void* data = vips_blob_get(blob, &n);
    std::string out(static_cast<const char*>(data), n);
    vips_area_unref(VIPS_AREA(blob));
    return out;
}

// width x height of one RGBA colour, as PNG bytes.
inline std::string solid_png(int width, int height, workbench_compose::Rgba c) {
    media::ensure_vips();
    const auto image = vips::VImage::black(width, height, vips::VImage::option()->set("bands", 4))
                           .new_from_image(std::vector<double>{double(c.r), double(c.g), double(c.b), double(c.a)})
                           .cast(VIPS_FORMAT_UCHAR)
                           .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    return source_png(image);
}

// Left half one colour, right half another: a picture with an edge to sharpen.
inline std::string split_png(int width, int height, workbench_compose::Rgba left, workbench_compose::Rgba right) {
    media::ensure_vips();
    auto half = [&](int w, workbench_compose::Rgba c) {
        return vips::VImage::black(w, height, vips::VImage::option()->set("bands", 4))
            .new_from_image(std::vector<double>{double(c.r), double(c.g), double(c.b), double(c.a)})
            .cast(VIPS_FORMAT_UCHAR);
    };
    const auto image = half(width / 2, left)
                           .join(half(width - width / 2, right), VIPS_DIRECTION_HORIZONTAL)
                           .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    return source_png(image);
}

// A decoded PNG as width, height and RGBA bytes.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    static Pixels of(const std::string& png) {
        media::ensure_vips();
        vips::VImage image = vips::VImage::new_from_buffer(png.data(), png.size(), "");
        if (image.bands() == 3) image = image.bandjoin_const({255});
        image = image.cast(VIPS_FORMAT_UCHAR);
        std::size_t size = 0;
        void* data = vips_image_write_to_memory(image.get_image(), &size);
        Pixels p{image.width(), image.height(), std::vector<std::uint8_t>(static_cast<std::uint8_t*>(data),
                                                                           static_cast<std::uint8_t*>(data) + size)};
        g_free(data);
        return p;
    }
    static Pixels of_file(const std::string& path) { return of(read_file_bytes(path)); }

    workbench_compose::Rgba at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
};

inline void PrintTo(const workbench_compose::Rgba& c, std::ostream* os) {
    *os << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a) << ")";
}

class WorkbenchFixture : public VaultFixture {
protected:
    WorkbenchFixture() {
        (void)vault::ensure_vault_initialized(vault_);
        // The organiser's own tags (aspect, kind) would mix with the ones the operations set.
        models::AutomationConfig quiet;
        quiet.auto_tag = false;
        quiet.auto_categorize = false;
        (void)vault::save_automation_config(vault_, quiet);
        db_.emplace(open_db());
    }

    // An image asset as the ingest stores it, with its title, prompt, project, category and tags.
    std::string add_image(const std::string& png, std::optional<std::string> title = "Harbour",
                          std::vector<std::string> tags = {"sea", "dawn"}, const std::string& file_name = "pic.png") {
        models::IngestAssetPayload p;
        p.provider = "manual";
        p.origin_type = "ai_gen";
        p.media_type = "image";
        p.file_name = file_name;
        p.title = std::move(title);
        p.user_prompt = "a harbour at dawn";
        p.tags = std::move(tags);
        return vault::ingest_asset_bytes_with_edge_override(vault_, *db_, p, png, std::nullopt).asset_id;
    }

    Pixels stored_pixels(const db::AssetDetail& d) { return Pixels::of_file(d.file_abs_path); }

    // "parent>child:type" for every edge into `child`.
    std::vector<std::string> edges_into(const std::string& child) {
        return column(*db_, "SELECT parent_asset_id || '>' || edge_type FROM asset_edges WHERE child_asset_id = '" +
                                child + "' ORDER BY created_at, parent_asset_id, edge_type");
    }
    long long asset_count() { return db_->execAndGet("SELECT COUNT(*) FROM assets").getInt64(); }
    std::string cover_of_chain(const std::string& root) {
        auto v = column(*db_, "SELECT id FROM assets WHERE is_cover = 1 AND root_asset_id = '" + root + "'");
        return v.empty() ? "" : v.front();
    }
    models::VaultAssetMetaV1 sidecar_of(const db::AssetDetail& d) {
        return models::read_sidecar(models::sidecar_path_for(d.file_abs_path));
    }

    std::optional<SQLite::Database> db_;
    static constexpr std::uint16_t kPort = 4321;
    static constexpr const char* kKey = "mediakey";
};

// The failure text of a call that must throw AppError.
template <class Fn>
std::string failure_of(Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no failure>";
}

}  // namespace brevonix::testing
