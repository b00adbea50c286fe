#pragma once
// The library manifest `vault.json` at the root of a vault: identity, projects and
// categories, and the library-wide collections. Every change is a read-modify-write of the
// whole document; `update_vault_manifest` does that under the vault's manifest lock.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/json_codec.h"
#include "common/path_lock.h"
#include "models/automation_config.h"
#include "models/prompt_template.h"
#include "models/smart_folders.h"
#include "models/style_kit.h"

namespace brevonix::models {

inline constexpr std::string_view kVaultManifestFileName = "vault.json";
inline constexpr std::uint32_t kVaultManifestSchemaVersion = 1;

struct ProjectRecord {
    static constexpr std::string_view kRecordName = "ProjectRecord";
    std::string id;
    std::string name;
    std::optional<std::string> color;
    std::int32_t sort_order = 0;
    // The count at the last mirror from the index; never read back into the index.
    std::int64_t asset_count = 0;
    std::int64_t created_at = 0;
    std::vector<std::string> auto_tags;
    std::optional<std::string> parent_id;
    std::optional<std::string> description;

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("name", name);
        f.opt("color", color);
        f.req("sort_order", sort_order);
        f.req("asset_count", asset_count);
        f.req("created_at", created_at);
        f.def("auto_tags", auto_tags);
        f.opt("parent_id", parent_id);
        f.opt("description", description);
    }
};

struct CategoryRecord {
    static constexpr std::string_view kRecordName = "CategoryRecord";
    std::string id;
    std::optional<std::string> parent_id;
    std::string name;
    std::int32_t sort_order = 0;
    std::int64_t asset_count = 0;

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.opt("parent_id", parent_id);
        f.req("name", name);
        f.req("sort_order", sort_order);
        f.req("asset_count", asset_count);
    }
};

struct VaultManifestV1 {
    static constexpr std::string_view kRecordName = "VaultManifestV1";
    // Kept as read: no operation compares or changes it.
    std::uint32_t schema_version = kVaultManifestSchemaVersion;
    std::string vault_id;
    std::string name;
    std::int64_t created_at = 0;
    std::vector<ProjectRecord> projects;
    std::vector<CategoryRecord> categories;
    AutomationConfig automation;
    std::vector<PromptTemplateRecord> prompt_templates;
    std::vector<StyleKitRecord> style_kits;
    std::vector<SmartFolderRecord> smart_folders;
    std::vector<TagGroupRecord> tag_groups;
    // Tags of the organiser's own that the user gave by renaming or merging another tag into
    // them: its run still adds them but never withdraws them.
    std::vector<std::string> given_style_tags;

    template <class F>
    void fields(F& f) {
        f.req("schema_version", schema_version);
        f.req("vault_id", vault_id);
        f.req("name", name);
        f.req("created_at", created_at);
        f.req("projects", projects);
        f.req("categories", categories);
        f.def("automation", automation);
        f.def("prompt_templates", prompt_templates);
        f.def("style_kits", style_kits);
        f.def("smart_folders", smart_folders);
        f.def("tag_groups", tag_groups);
        f.def_omit_empty("given_style_tags", given_style_tags);
    }
};

std::filesystem::path vault_manifest_path(const std::filesystem::path& vault_root);

// The manifest of a vault created now: schema 1, a new "vlt" id, the four starter
// categories (sort orders 1 to 4), both automation switches on, and the three starter
// smart folders created at `created_at` + 0, 1 and 2.
VaultManifestV1 make_new_vault_manifest(std::string name, std::int64_t created_at);

// A new vault's name: the folder's last path component, or "QuonVault" when there is none
// or it is not valid UTF-8.
std::string vault_name_for_folder(const std::filesystem::path& vault_root);

// Reads and parses `vault.json`. Throws IoError with the system's message alone ("No such
// file or directory (os error 2)") when the file cannot be read, and
// codec::DecodeError ("path: message") when it is not a valid manifest.
VaultManifestV1 read_vault_manifest(const std::filesystem::path& vault_root);

// The manifest, or nothing when it is missing, unreadable or invalid: for the readers that
// fall back to empty collections instead of failing.
std::optional<VaultManifestV1> try_read_vault_manifest(const std::filesystem::path& vault_root);

// Writes the whole manifest, pretty-printed, atomically, with ordinary permissions.
// Throws IoError; the previous file is then left in place.
void write_vault_manifest(const std::filesystem::path& vault_root, const VaultManifestV1& manifest);

// Holds the vault's manifest lock: while it is held no other read-modify-write of this
// vault's `vault.json` in this process can run. Not re-entrant: while holding it, do not call
// `update_vault_manifest` or take another lock for the same vault.
class ManifestLock {
public:
    explicit ManifestLock(const std::filesystem::path& vault_root);

private:
    PathLock lock_;
};

template <class Fn>
decltype(auto) with_manifest_lock(const std::filesystem::path& vault_root, Fn&& fn) {
    ManifestLock lock(vault_root);
    return std::forward<Fn>(fn)();
}

// One read-modify-write cycle of the manifest, under the vault's lock: reads it (errors as
// `read_vault_manifest`), calls `change(manifest)`, then writes it. An exception from
// `change` leaves the file as it was. Returns what `change` returns.
template <class Fn>
decltype(auto) update_vault_manifest(const std::filesystem::path& vault_root, Fn&& change) {
    ManifestLock lock(vault_root);
    VaultManifestV1 manifest = read_vault_manifest(vault_root);
    if constexpr (std::is_void_v<std::invoke_result_t<Fn, VaultManifestV1&>>) {
        std::forward<Fn>(change)(manifest);
        write_vault_manifest(vault_root, manifest);
    } else {
        auto result = std::forward<Fn>(change)(manifest);
        write_vault_manifest(vault_root, manifest);
        return result;
    }
}

// Reads the manifest, creating it first when the vault has none (`make_new_vault_manifest`
// with the folder's name and the current time). An existing manifest is returned as read,
// never repaired or rewritten. Throws as `read_vault_manifest` / `write_vault_manifest`.
VaultManifestV1 open_or_create_vault_manifest(const std::filesystem::path& vault_root);

}  // namespace brevonix::models
