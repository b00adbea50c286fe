#pragma once
// A vault whose assets are written as stored file plus sidecar and indexed by a rebuild, with
// the reads the recognition tests check.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"
#include "vault/rebuild.h"
#include "vault/vault_fixture.h"

namespace brevonix::testing {

// Black text on white, one line per "\n", large enough for the recogniser.
inline std::string text_png(const char* text) {
    media::ensure_vips();
    vips::VImage ink = vips::VImage::text(
        text, vips::VImage::option()->set("font", "Sans 40")->set("dpi", 150)->set("spacing", 30));
    ink = ink.embed(40, 40, ink.width() + 80, ink.height() + 80);
    return media::encode_png((255 - ink).cast(VIPS_FORMAT_UCHAR));
}

class SmartVaultFixture : public VaultFixture {
protected:
    // Writes every asset (with `bytes` as its stored file) and indexes them.
    void index_assets(const std::vector<models::VaultAssetMetaV1>& assets, const std::string& bytes = small_png()) {
        for (const auto& m : assets) write_asset(m, bytes);
        auto db = open_db();
        (void)vault::rebuild_index_from_disk(vault_, db);
    }

    std::filesystem::path sidecar_of(const std::string& id) { return vault_ / "assets/2024/05" / id / "meta.json"; }
    codec::json sidecar_json(const std::string& id) { return codec::json::parse(read_file(sidecar_of(id))); }

    // A nullable text column of one asset ("<null>" for NULL); its extracted text is kept beside the row.
    std::string cell(const std::string& column_name, const std::string& id) {
        auto db = open_db();
        const std::string column = column_name == "extracted_text" ? "t.extracted_text" : "a." + column_name;
        SQLite::Statement st(
            db,
            "SELECT " + column + " FROM assets a LEFT JOIN asset_texts t ON t.asset_rowid = a.rowid WHERE a.id = ?1");
        st.bind(1, id);
        if (!st.executeStep()) return "<no row>";
        return st.getColumn(0).isNull() ? "<null>" : st.getColumn(0).getString();
    }
};

}  // namespace brevonix::testing
