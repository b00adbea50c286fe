#pragma once
// Plug-ins of the Eagle asset library (a folder, or a ZIP archive of one, with an Eagle
// manifest and web pages) converted into plug-ins of this program, with a grade of how much of
// them can run in a web view: pages that need Node.js or Electron cannot do everything here.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"
#include "models/plugin_manifest.h"

namespace brevonix::plugins {

struct EaglePluginImportReport {
    static constexpr std::string_view kRecordName = "EaglePluginImportReport";
    std::string plugin_id;
    std::string name;
    std::string version;
    std::string compatibility_tier;  // "full_web", "partial_compat" or "node_incompatible"
    std::vector<std::string> warnings;
    std::vector<std::string> node_apis_detected;
    std::string installed_dir;
    models::PluginManifestV1 manifest;

    template <class F>
    void fields(F& f) {
        f.req("plugin_id", plugin_id);
        f.req("name", name);
        f.req("version", version);
        f.req("compatibility_tier", compatibility_tier);
        f.req("warnings", warnings);
        f.req("node_apis_detected", node_apis_detected);
        f.req("installed_dir", installed_dir);
        f.req("manifest", manifest);
    }
};

struct NodeUsageScan {
    std::vector<std::string> labels;  // ascending byte order
    bool native = false;              // a ".node" binary module was found
};

// Looks at the first 1000 entries of the tree (depth first) for Node.js and Electron use:
// module requires and the renderer IPC object in scripts and pages, "node_modules" folders
// (not entered) and ".node" binaries. Symbolic links are not followed.
NodeUsageScan scan_dir_for_node_usage(const std::filesystem::path& dir);

// The tier and its warning (none for "full_web") for what the scan found.
struct CompatibilityGrade {
    std::string tier;
    std::vector<std::string> warnings;
};
CompatibilityGrade grade_node_usage(const NodeUsageScan& scan);

// The converted manifest of an Eagle manifest (a JSON value; members of other types count as
// absent) for a plug-in graded `tier`. Throws AppError when it has neither a page nor preview
// bindings.
models::PluginManifestV1 convert_eagle_manifest(const codec::json& eagle, std::string_view tier);

// Converts the folder or ZIP archive at `source` into `plugins_root`/{id}, replacing an earlier
// import of that id, keeping the Eagle manifest beside the new one as `manifest.eagle.json`.
// Archives are extracted under the same checks as `.vexplugin` packages; the copy takes at
// most 1000 entries and never follows a symbolic link. Throws AppError.
EaglePluginImportReport import_eagle_plugin_source(const std::filesystem::path& source,
                                                   const std::filesystem::path& plugins_root);

}  // namespace brevonix::plugins
