#pragma once
// Starting a plug-in from a template: a manifest and one page that already talks to the host
// through the page SDK, written into a folder the developer chose.
#include <filesystem>
#include <string>
#include <string_view>

#include "models/plugin_manifest.h"

namespace brevonix::plugins {

// The folder the interface falls back to when the developer picks none: under the shared
// temporary folder, so it is made private and must belong to this user.
inline constexpr std::string_view kScaffoldFallbackParent = "/tmp/brev-dev-plugins";

// The template's manifest as written: keys of every object in ascending order, two-space
// indent, no trailing newline. "inspector", "preview" and "service" name those templates,
// any other text the window template.
std::string scaffold_manifest_text(std::string_view kind, std::string_view plugin_id, std::string_view plugin_name);

// Checks the id (throws AppError "Invalid plugin id: {}" before writing anything), creates
// `dest_dir` and writes `manifest.json` and the kind's page into it, replacing only those two
// files, then returns the manifest read back and validated. A `dest_dir` directly inside
// kScaffoldFallbackParent is refused unless that folder is a real folder owned by this user;
// it is created with mode 0700.
models::PluginManifestV1 scaffold_plugin_template(std::string_view kind, const std::filesystem::path& dest_dir,
                                                  std::string_view plugin_id, std::string_view plugin_name);

}  // namespace brevonix::plugins
