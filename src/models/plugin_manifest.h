#pragma once
// A plug-in's `manifest.json` and the user's plug-in choices in `plugin-registry.json`, as
// records. Reading is strict: a repeated member, a value of the wrong type or a missing
// required member fails the whole document, and every failure names where in the text it
// stood ("… at line 3 column 14"). What the manifest must also satisfy to be loaded (known
// permissions, safe page paths, at least one entry point) is checked by the plug-in loader.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::models {

struct PluginMainConfig {
    static constexpr std::string_view kRecordName = "PluginMainConfig";
    std::string url;
    bool service_mode = false;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<std::uint32_t> min_width;
    std::optional<std::uint32_t> min_height;
    std::optional<bool> always_on_top;
    std::optional<bool> resizable;
    std::optional<std::string> shortcut;
    std::optional<bool> multiple;

    template <class F>
    void fields(F& f) {
        f.req("url", url);
        f.def("serviceMode", service_mode);
        f.opt("width", width);
        f.opt("height", height);
        f.opt("minWidth", min_width);
        f.opt("minHeight", min_height);
        f.opt("alwaysOnTop", always_on_top);
        f.opt("resizable", resizable);
        f.opt("shortcut", shortcut);
        f.opt("multiple", multiple);
    }
};

struct PluginInspectorSpec {
    static constexpr std::string_view kRecordName = "PluginInspectorSpec";
    std::string path;
    std::optional<std::string> title;
    std::optional<std::uint32_t> height;
    std::optional<bool> multi_select;

    template <class F>
    void fields(F& f) {
        f.req("path", path);
        f.opt("title", title);
        f.opt("height", height);
        f.opt("multiSelect", multi_select);
    }
};

struct PluginViewerSpec {
    static constexpr std::string_view kRecordName = "PluginViewerSpec";
    std::string path;
    std::optional<std::string> title;

    template <class F>
    void fields(F& f) {
        f.req("path", path);
        f.opt("title", title);
    }
};

struct PluginThumbnailSpec {
    static constexpr std::string_view kRecordName = "PluginThumbnailSpec";
    std::optional<std::string> path;
    std::optional<std::string> cli_action_id;
    std::optional<std::uint32_t> size;

    template <class F>
    void fields(F& f) {
        f.opt("path", path);
        f.opt("cliActionId", cli_action_id);
        f.opt("size", size);
    }
};

struct PluginPreviewBinding {
    static constexpr std::string_view kRecordName = "PluginPreviewBinding";
    std::optional<PluginInspectorSpec> inspector;
    std::optional<PluginViewerSpec> viewer;
    std::optional<PluginThumbnailSpec> thumbnail;

    template <class F>
    void fields(F& f) {
        f.opt("inspector", inspector);
        f.opt("viewer", viewer);
        f.opt("thumbnail", thumbnail);
    }
};

struct PluginCommandSpec {
    static constexpr std::string_view kRecordName = "PluginCommandSpec";
    std::string id;
    std::string title;
    std::optional<std::string> shortcut;
    std::optional<std::string> description;

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("title", title);
        f.opt("shortcut", shortcut);
        f.opt("description", description);
    }
};

struct PluginContextMenuSpec {
    static constexpr std::string_view kRecordName = "PluginContextMenuSpec";
    std::string id;
    std::string label;
    std::optional<std::vector<std::string>> media_types;
    std::optional<std::vector<std::string>> extensions;
    std::optional<std::string> selection;

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("label", label);
        f.opt("mediaTypes", media_types);
        f.opt("extensions", extensions);
        f.opt("selection", selection);
    }
};

struct PluginCliActionSpec {
    static constexpr std::string_view kRecordName = "PluginCliActionSpec";
    std::string id;
    std::string label;
    std::string description;
    std::string binary;
    std::optional<std::string> script_path;
    std::optional<std::uint64_t> timeout_ms;

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("label", label);
        f.req("description", description);
        f.req("binary", binary);
        f.opt("scriptPath", script_path);
        f.opt("timeoutMs", timeout_ms);
    }
};

struct PluginManifestV1 {
    static constexpr std::string_view kRecordName = "PluginManifestV1";
    std::uint32_t schema_version = 1;
    std::string id;
    std::string version;
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> author;
    std::optional<std::string> logo;
    std::vector<std::string> keywords;
    std::optional<std::string> min_app_version;
    std::vector<std::string> compat;
    std::vector<std::string> permissions;
    std::optional<PluginMainConfig> main;
    std::map<std::string, PluginPreviewBinding> preview;
    std::vector<PluginCommandSpec> commands;
    std::vector<PluginContextMenuSpec> context_menu;
    std::vector<PluginCliActionSpec> cli_actions;

    template <class F>
    void fields(F& f) {
        f.def("schemaVersion", schema_version);
        f.req("id", id);
        f.req("version", version);
        f.req("name", name);
        f.opt("description", description);
        f.opt("author", author);
        f.opt("logo", logo);
        f.def("keywords", keywords);
        f.opt("minAppVersion", min_app_version);
        f.def("compat", compat);
        f.def("permissions", permissions);
        f.opt("main", main);
        f.def("preview", preview);
        f.def("commands", commands);
        f.def("contextMenu", context_menu);
        f.def("cliActions", cli_actions);
    }
};

struct PluginRegistryPersisted {
    static constexpr std::string_view kRecordName = "PluginRegistryPersisted";
    std::vector<std::string> disabled_ids;
    std::vector<std::string> dev_links;
    std::map<std::string, std::vector<std::string>> trusted_cli_actions;
    std::map<std::string, std::string> custom_cli_paths;

    template <class F>
    void fields(F& f) {
        f.def("disabled_ids", disabled_ids);
        f.def("dev_links", dev_links);
        f.def("trusted_cli_actions", trusted_cli_actions);
        f.def("custom_cli_paths", custom_cli_paths);
    }
};

// Reads `manifest.json` text. Throws codec::DecodeError whose message ends with the line and
// column of the fault: "missing field `id` at line 4 column 1", "duplicate field `id` at …",
// "invalid type: …, expected u32 at …". The text must be one JSON object and nothing else;
// a byte-order mark in front of it is refused like any other stray character.
PluginManifestV1 parse_plugin_manifest(std::string_view text);

// Reads `plugin-registry.json` text by the same rules. Throws codec::DecodeError.
PluginRegistryPersisted parse_plugin_registry(std::string_view text);

}  // namespace brevonix::models
