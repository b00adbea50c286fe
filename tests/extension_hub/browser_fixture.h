#pragma once
// A made-up machine for browser detection: desktop-entry folders (the user's, the system's,
// a flatpak export) and a PATH folder, all inside one temporary folder.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/browser_apps.h"
#include "support/temp_dir.h"

namespace brevonix::testing {

class FakeBrowserMachine {
public:
    FakeBrowserMachine() {
        for (const auto& d : {user_apps(), system_apps(), flatpak_apps(), flatpak_bin(), bin()})
            std::filesystem::create_directories(d);
    }

    std::filesystem::path user_apps() const { return dir_ / "home/share/applications"; }
    std::filesystem::path system_apps() const { return dir_ / "usr/share/applications"; }
    std::filesystem::path flatpak_apps() const { return dir_ / "flatpak/exports/share/applications"; }
    std::filesystem::path flatpak_bin() const { return dir_ / "flatpak/exports/bin"; }
    std::filesystem::path bin() const { return dir_ / "bin"; }
    const std::filesystem::path& root() const { return dir_.path(); }

    platform::BrowserSearchRoots roots() const { return {{user_apps(), system_apps(), flatpak_apps()}, {bin()}}; }

    // An executable file; its body records the arguments it was started with beside itself.
    std::filesystem::path program(const std::filesystem::path& path, bool executable = true) const {
        std::filesystem::create_directories(path.parent_path());
        write_file(path, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.args.tmp\" && /bin/mv \"$0.args.tmp\" \"$0.args\"\n");
        ::chmod(path.c_str(), executable ? 0755 : 0644);
        return path;
    }
    std::filesystem::path on_path(const std::string& name, bool executable = true) const {
        return program(bin() / name, executable);
    }
    void desktop(const std::filesystem::path& folder, const std::string& id, const std::string& body) const {
        write_file(folder / (id + ".desktop"), body);
    }

private:
    TempDir dir_;
};

}  // namespace brevonix::testing
