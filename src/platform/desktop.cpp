#include "platform/desktop.h"

#include <gio/gio.h>

#include <memory>
#include <stdexcept>

namespace brevonix::platform {

namespace {

struct ErrorGuard {
    GError* error = nullptr;
    ~ErrorGuard() {
        if (error) g_error_free(error);
    }
    [[noreturn]] void raise(const char* fallback) const {
        throw std::runtime_error(error && error->message ? error->message : fallback);
    }
};

std::string file_uri(const std::filesystem::path& path) {
    std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(path.c_str()), g_object_unref);
    std::unique_ptr<char, decltype(&g_free)> uri(g_file_get_uri(file.get()), g_free);
    return uri ? std::string(uri.get()) : std::string();
}

class GioDesktop final : public Desktop {
public:
    void open_uri(const std::string& uri) override {
        ErrorGuard e;
        if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &e.error)) e.raise("no application can open it");
    }

    void open_path(const std::filesystem::path& path) override { open_uri(file_uri(path)); }

    void reveal(const std::filesystem::path& path) override {
        if (show_items(path)) return;
        auto folder = std::filesystem::is_directory(path) ? path : path.parent_path();
        open_path(folder.empty() ? std::filesystem::path("/") : folder);
    }

private:
    // The freedesktop file-manager interface selects the item in its folder.
    static bool show_items(const std::filesystem::path& path) {
        ErrorGuard e;
        std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> bus(
            g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e.error), g_object_unref);
        if (!bus) return false;
        std::string uri = file_uri(path);
        const char* uris[] = {uri.c_str(), nullptr};
        GVariant* reply = g_dbus_connection_call_sync(
            bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &e.error);
        if (!reply) return false;
        g_variant_unref(reply);
        return true;
    }
};

}  // namespace

Desktop& system_desktop() {
    static GioDesktop desktop;
    return desktop;
}

}  // namespace brevonix::platform
