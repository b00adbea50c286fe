#pragma once
// What plug-in pages receive from the file route: the media type of each file, and for HTML
// pages the bootstrap (theme variables and the page SDK) inserted after the head tag.
#include <filesystem>
#include <string>
#include <string_view>

#include "models/plugin_manifest.h"

namespace brevonix::rpc {

// By the file's extension, ASCII letters folded; "application/octet-stream" otherwise.
std::string guess_plugin_mime(const std::filesystem::path& path);

// The style element with the theme's colour variables ("light" gives the light set, anything
// else the dark one) and the script that installs `window.brev` (and the compatibility object
// when the manifest's `compat` holds "eagle"). Values embedded in the script cannot end it.
std::string build_plugin_sdk_bootstrap_script(const models::PluginManifestV1& manifest, std::string_view token,
                                              std::string_view theme);

// The page's bytes as UTF-8 text, invalid sequences replaced; a page of ASCII alone (the
// common case) is taken as it is without decoding it character by character.
std::string utf8_page_text(std::string bytes);

// The page with `bootstrap` right after its first "<head>" (any letter case), or in front of
// the whole page when it has none.
std::string insert_plugin_bootstrap(std::string_view page, std::string_view bootstrap);

}  // namespace brevonix::rpc
