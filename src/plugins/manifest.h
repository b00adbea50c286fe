#pragma once
// Loading a plug-in folder: its `manifest.json` read, checked and turned into the kinds of
// entry point it offers ("window", "service", "inspector", "preview").
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/plugin_manifest.h"

namespace brevonix::plugins {

// The permissions a manifest may ask for, in the order validation names them.
inline constexpr std::array<std::string_view, 13> kPluginPermissions = {
    "assets:read", "assets:write", "assets:import", "projects:read", "projects:write", "tags:write", "vault:info",
    "ui:command",  "ui:contextMenu", "ui:notify",   "clipboard",     "shell:reveal",   "cli:exec"};

// 2 to 64 characters: an ASCII letter or digit, then ASCII letters, digits, "-", "." or "_";
// not the registry's file name nor that name followed by ".", in any letter case. Such an id
// is safe as one folder name in the plug-ins folder.
bool is_valid_plugin_id(std::string_view id);

// A non-empty relative path of plain names (and "." components) only: no leading slash or
// backslash, no "..", no root. Looks at the text alone.
bool is_safe_rel_path(std::string_view path);

// What the manifest offers, possibly nothing.
std::vector<std::string> detect_manifest_kinds(const models::PluginManifestV1& manifest);

// The kinds, after checking the manifest in a fixed order; throws AppError with the first
// failing check's message ("Unsupported schemaVersion: 2", "Invalid plugin id: x", …).
std::vector<std::string> validate_manifest(const models::PluginManifestV1& manifest);

struct LoadedManifest {
    models::PluginManifestV1 manifest;
    std::vector<std::string> kinds;
};

// Reads, parses and validates `dir`/manifest.json. Throws AppError: "Failed reading {}: {}",
// "Invalid manifest.json: {}" or the validation message.
// The most a manifest file may hold; a larger one is refused unread.
inline constexpr std::uint64_t kMaxManifestBytes = std::uint64_t{4} << 20;

LoadedManifest load_manifest_from_dir(const std::filesystem::path& dir);

}  // namespace brevonix::plugins
