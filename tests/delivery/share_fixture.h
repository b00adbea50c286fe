#pragma once
// A vault with an index whose caches live in the test's folder, a clipboard that records what
// would be put on it, and a compact way to add assets with stored files.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "db/db_fixture.h"
#include "delivery/share_ai.h"
#include "platform/clipboard.h"

namespace brevonix::testing {

class RecordingClipboard : public platform::CompoundClipboardWriter {
public:
    void write_entry(const platform::CompoundClipboardEntry& entry) override {
        if (fail) fail();
        entries.push_back(entry);
    }
    std::vector<platform::CompoundClipboardEntry> entries;
    std::function<void()> fail;
};

class ShareVaultTest : public VaultTest {
protected:
    ShareVaultTest() { platform::set_system_compound_clipboard_writer(clipboard); }
    ~ShareVaultTest() override { platform::set_system_compound_clipboard_writer(nullptr); }

    // An asset of `media_type`, its stored file at "assets/<id>/<file_name>" holding `bytes`
    // (no file without them); `columns` is an SQL assignment list for the rest.
    void add_asset(SQLite::Database& db, const std::string& id, const std::string& media_type,
                   const std::optional<std::string>& bytes, const std::string& columns = "",
                   const std::string& file_name = "stored.bin") {
        const std::string rel = "assets/" + id + "/" + file_name;
        insert_asset(db, {.id = id, .media_type = media_type, .file_rel_path = rel});
        if (!columns.empty()) {
            SQLite::Statement st(db, "UPDATE assets SET " + columns + " WHERE id = ?1");
            st.bind(1, id);
            st.exec();
        }
        if (bytes) {
            std::filesystem::create_directories(vault_ / "assets" / id);
            write_file(vault_ / rel, *bytes);
        }
    }

    std::filesystem::path stored(const std::string& id, const std::string& file_name = "stored.bin") const {
        return vault_ / "assets" / id / file_name;
    }
    std::filesystem::path pack_dir(const std::string& id) const {
        return db::local_cache_dir(vault_) / "ai-packs" / id;
    }

    share_ai::ShareToAiResult share(const std::string& id, std::optional<unsigned> max_frames = std::nullopt,
                                    bool write_clipboard = false) {
        auto db = open();
        return share_ai::build_asset_context_pack(vault_, db, id, 47831, "key", max_frames, write_clipboard);
    }

    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    ScopedEnv clipboard_env_{"BREVONIX_TEST_NO_CLIPBOARD", std::nullopt};
};

}  // namespace brevonix::testing
