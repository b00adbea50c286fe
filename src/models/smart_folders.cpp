#include "models/smart_folders.h"

#include <algorithm>

#include "common/errors.h"
#include "common/ids.h"
#include "common/text.h"

namespace brevonix::models {

std::vector<SmartFolderRecord> default_smart_folders(std::int64_t vault_created_at) {
    struct Seed {
        const char* name;
        const char* color;
        const char* query;
    };
    static constexpr Seed kSeeds[] = {
        {"高分精选", "#d9a441", "stars:4+"},
        {"近 7 天新作", "#5cb4b9", "date:7d"},
        {"待打标签", "#a1988e", "untagged:yes"},
    };
    std::vector<SmartFolderRecord> out;
    std::int64_t offset = 0;
    for (const auto& seed : kSeeds) {
        // Distinct creation times keep the three in this order wherever folders are sorted by age.
        out.push_back(SmartFolderRecord{vault::new_prefixed_id("smf"), seed.name, std::string(seed.color), seed.query,
                                        vault_created_at + offset++});
    }
    return out;
}

void upsert_smart_folder_in_list(std::vector<SmartFolderRecord>& folders, SmartFolderRecord folder,
                                 std::int64_t now) {
    folder.name = std::string(text::trim(folder.name));
    folder.query = std::string(text::trim(folder.query));
    if (folder.name.empty()) throw AppError("Smart folder name cannot be empty");
    if (text::trim(folder.id).empty()) {
        folder.id = vault::new_prefixed_id("smf");
        folder.created_at = now;
    }
    auto same = std::find_if(folders.begin(), folders.end(), [&](const auto& f) { return f.id == folder.id; });
    if (same != folders.end()) {
        *same = std::move(folder);
    } else {
        folders.push_back(std::move(folder));
    }
}

void remove_smart_folder_from_list(std::vector<SmartFolderRecord>& folders, std::string_view id) {
    std::erase_if(folders, [&](const auto& f) { return f.id == id; });
}

std::vector<TagGroupRecord> prepare_tag_groups_for_save(std::vector<TagGroupRecord> groups) {
    for (auto& g : groups) {
        if (text::trim(g.id).empty()) g.id = vault::new_prefixed_id("tgp");
        g.name = std::string(text::trim(g.name));
    }
    return groups;
}

bool rename_tag_in_groups(std::vector<TagGroupRecord>& groups, std::string_view old_name, std::string_view new_name) {
    bool changed = false;
    for (auto& g : groups) {
        if (std::find(g.tags.begin(), g.tags.end(), old_name) == g.tags.end()) continue;
        std::vector<std::string> rebuilt;
        rebuilt.reserve(g.tags.size());
        for (const auto& tag : g.tags) {
            std::string mapped = tag == old_name ? std::string(new_name) : tag;
            if (std::find(rebuilt.begin(), rebuilt.end(), mapped) == rebuilt.end()) rebuilt.push_back(std::move(mapped));
        }
        if (rebuilt != g.tags) {
            g.tags = std::move(rebuilt);
            changed = true;
        }
    }
    return changed;
}

}  // namespace brevonix::models
