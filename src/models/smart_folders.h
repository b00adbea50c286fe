#pragma once
// Saved searches and tag groups of the library manifest, and the list rules that the
// catalogue applies when it changes them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::models {

struct SmartFolderRecord {
    static constexpr std::string_view kRecordName = "SmartFolderRecord";
    std::string id;
    std::string name;
    std::optional<std::string> color;
    std::string query;
    std::int64_t created_at = 0;

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("name", name);
        f.opt("color", color);
        f.req("query", query);
        f.req("created_at", created_at);
    }
};

struct TagGroupRecord {
    static constexpr std::string_view kRecordName = "TagGroupRecord";
    std::string id;
    std::string name;
    std::string color;
    std::vector<std::string> tags;

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("name", name);
        f.req("color", color);
        f.req("tags", tags);
    }
};

// The three saved searches of a new vault, created at T, T + 1 and T + 2.
std::vector<SmartFolderRecord> default_smart_folders(std::int64_t vault_created_at);

// Upsert of one folder: a blank id gets a new "smf" id and `created_at` = now; name and query
// are trimmed; a folder with the same id keeps its place, a new one goes to the end.
// Throws AppError("Smart folder name cannot be empty") and leaves the list unchanged.
void upsert_smart_folder_in_list(std::vector<SmartFolderRecord>& folders, SmartFolderRecord folder,
                                 std::int64_t now);

// Removes every folder with exactly this id; an unknown id changes nothing.
void remove_smart_folder_from_list(std::vector<SmartFolderRecord>& folders, std::string_view id);

// The list that a save of tag groups stores: blank ids get a new "tgp" id, names are trimmed,
// nothing else is checked or reordered.
std::vector<TagGroupRecord> prepare_tag_groups_for_save(std::vector<TagGroupRecord> groups);

// Renames (or merges) a tag inside every group that holds it; a name that the rebuilt list
// already holds is dropped, so the first occurrence keeps its position. True when any
// group's list changed.
bool rename_tag_in_groups(std::vector<TagGroupRecord>& groups, std::string_view old_name, std::string_view new_name);

}  // namespace brevonix::models
