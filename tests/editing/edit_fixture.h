#pragma once
// A vault whose assets enter through the ingest pipeline, as edited assets do in the studio,
// and small images drawn with libvips.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "commands/quick_edit.h"
#include "common/file_io.h"
#include "ingest/ingest_core.h"
#include "media/vips_support.h"
#include "models/asset_meta.h"
#include "vault/command_fixture.h"
#include "vault/layout.h"
#include "vault/vault_fixture.h"

namespace brevonix::testing {

// A w x h picture whose left half is red and right half blue, so a crop shows where it began.
inline std::string two_tone(int w, int h, const char* suffix = ".png") {
    media::ensure_vips();
    const int half = w / 2;
    auto left = vips::VImage::black(half, h).new_from_image(std::vector<double>{220, 20, 20});
    auto right = vips::VImage::black(w - half, h).new_from_image(std::vector<double>{20, 20, 220});
    auto image = left.join(right, VIPS_DIRECTION_HORIZONTAL)
                     .cast(VIPS_FORMAT_UCHAR)
                     .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    void* buf = nullptr;
    std::size_t len = 0;
    image.write_to_buffer(suffix, &buf, &len);
    std::string out(static_cast<const char*>(buf), len);
    g_free(buf);
    return out;
}

template <class Base>
class EditFixtureOn : public Base {
protected:
    EditFixtureOn() { (void)vault::ensure_vault_initialized(this->vault_); }

    // Documents get their thumbnails from the thumbnailer child, which does not ship beside the
    // test program; a helper that fails at once stands in for it.
    ScopedEnv no_thumbnailer_{"BREVONIX_THUMBNAILER", "/bin/false"};

    std::string ingest(const std::string& bytes, const std::string& file_name, const std::string& media_type,
                       std::optional<std::string> title = std::nullopt) {
        models::IngestAssetPayload p;
        p.provider = "manual";
        p.origin_type = "ai_gen";
        p.media_type = media_type;
        p.file_name = file_name;
        p.title = std::move(title);
        auto db = this->open_db();
        return vault::ingest_asset_bytes_with_edge_override(this->vault_, db, p, bytes, std::nullopt).asset_id;
    }

    std::string one(const std::string& sql) {
        auto db = this->open_db();
        auto values = this->column(db, sql);
        return values.empty() ? "<none>" : values.front();
    }
    std::string rel_path(const std::string& id) { return one("SELECT file_rel_path FROM assets WHERE id = '" + id + "'"); }
    std::filesystem::path stored(const std::string& id) { return this->vault_ / rel_path(id); }
    std::string stored_bytes(const std::string& id) { return read_file_bytes(stored(id)); }
    models::VaultAssetMetaV1 sidecar(const std::string& id) {
        return models::sidecar_from_bytes(read_file_bytes(stored(id).parent_path() / "meta.json"));
    }
    std::filesystem::path snapshots() { return db::local_cache_dir(this->vault_) / "undo-snapshots"; }
    std::size_t snapshot_count() {
        if (!std::filesystem::exists(snapshots())) return 0;
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(snapshots()), {}));
    }
};

using EditFixture = EditFixtureOn<VaultFixture>;

// The same vault behind the dispatcher, with the edit commands registered and the vault open.
class EditCommandFixture : public EditFixtureOn<CommandFixture> {
protected:
    EditCommandFixture() { vault::register_quick_edit_commands(table); }
    bool can_undo() { return state.read([](const SharedCoreState& s) { return s.undo_history.view().can_undo; }); }
};

}  // namespace brevonix::testing
