#pragma once
// An initialised vault with its index open, and small helpers to ingest and inspect assets.
#include "commands/automation_run.h"
#include "common/atomic_write.h"
#include "ingest/ingest_core.h"
#include "media/media_fixtures.h"
#include "vault/vault_fixture.h"

namespace brevonix::testing {

// A PNG whose pixels encode `n`, so that every n gives different content.
inline std::string numbered_png(int n, int w = 8, int h = 6) {
    return png_bytes(solid_image(w, h, {double(n % 256), double((n / 256) % 256), 90}));
}

class IngestFixture : public VaultFixture {
protected:
    IngestFixture() {
        (void)vault::ensure_vault_initialized(vault_);
        db_.emplace(open_db());
    }

    // Leaves only the user's rules to the organiser: for tests of what a feature itself gives
    // an asset, without the tags and category the organiser would add from its kind and texts.
    void organiser_rules_only() {
        models::AutomationConfig config;
        config.auto_tag = false;
        config.auto_categorize = false;
        (void)vault::save_automation_config(vault_, config);
    }

    static models::IngestAssetPayload payload(const std::string& provider = "chatgpt",
                                              const std::string& origin = "ai_gen") {
        models::IngestAssetPayload p;
        p.provider = provider;
        p.origin_type = origin;
        return p;
    }

    models::IngestAssetResult ingest(const models::IngestAssetPayload& p, const std::string& bytes,
                                     const std::optional<std::string>& edge_override = std::nullopt) {
        return vault::ingest_asset_bytes_with_edge_override(vault_, *db_, p, bytes, edge_override);
    }

    std::string error_of(const models::IngestAssetPayload& p, const std::string& bytes) {
        try {
            ingest(p, bytes);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no error";
    }

    std::string value(const std::string& sql) {
        auto values = column(*db_, sql);
        return values.empty() ? "<no row>" : values.front();
    }
    std::string field(const std::string& id, const std::string& col) {
        return value("SELECT " + col + " FROM assets WHERE id = '" + id + "'");
    }
    std::filesystem::path stored_file(const std::string& id) { return vault_ / field(id, "file_rel_path"); }
    models::VaultAssetMetaV1 sidecar(const std::string& id) {
        return models::read_sidecar(stored_file(id).parent_path() / "meta.json");
    }
    int asset_count() { return std::stoi(value("SELECT COUNT(*) FROM assets")); }

    std::optional<SQLite::Database> db_;
};

}  // namespace brevonix::testing
