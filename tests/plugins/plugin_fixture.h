#pragma once
// Plug-in folders written by the test, and a studio whose plug-in catalogue looks only there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "catalogue/catalogue_fixture.h"
#include "plugins/catalog.h"
#include "plugins/commands.h"
#include "plugins/dev_watcher.h"
#include "plugins/management_commands.h"

namespace brevonix::testing {

// `dir`/manifest.json with `manifest` (and any extra files the caller writes itself).
inline std::filesystem::path write_plugin(const std::filesystem::path& dir, const std::string& manifest) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "manifest.json", std::ios::binary) << manifest;
    return dir;
}

// A window plug-in with the given id, name and permissions (a JSON array's text).
inline std::string window_manifest(const std::string& id, const std::string& name,
                                   const std::string& permissions = "[]") {
    return R"({"id":")" + id + R"(","version":"1.0.0","name":")" + name +
           R"(","permissions":)" + permissions + R"(,"main":{"url":"index.html"}})";
}

class PluginFixture : public CatalogueFixture {
protected:
    PluginFixture() {
        plugins::register_plugin_commands(table);
        plugins::register_plugin_management_commands(table, dev_watcher);
        state.write([&](SharedCoreState& s) {
            s.official_plugins_dir = official_;
            s.plugin_runtime.plugins_root = installed_;
        });
    }
    std::filesystem::path official_ = tmp_ / "official-plugins";
    std::filesystem::path installed_ = tmp_ / "user-plugins";
    plugins::DevPluginWatcher dev_watcher{shell};
};

}  // namespace brevonix::testing
