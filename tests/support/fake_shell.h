#pragma once
// A window shell and a desktop that only record what the core asks of them.
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/app_menu.h"
#include "core/core_services.h"
#include "platform/desktop.h"

namespace brevonix::testing {

class RecordingShell : public app::WindowShell {
public:
    void emit(std::string_view event, const codec::json& payload) override {
        {
            std::lock_guard lock(mu);
            events.emplace_back(std::string(event), payload);
        }
        if (on_emit) on_emit(event, payload);
    }
    bool has_main_window() const override { return window; }
    void show_main_window() override { ++shown; }
    void set_always_on_top(bool pinned) override {
        if (refuse_pin) throw std::runtime_error("window refused");
        on_top = pinned;
    }
    void set_window_title(const std::string& t) override { title = t; }
    void request_exit(int code) override { exit_code = code; }
    void request_restart() override {
        std::lock_guard lock(mu);
        restarts.push_back(std::chrono::steady_clock::now());
    }
    void request_attention() override { ++attention; }
    void apply_menus(const app_menu::MenuSnapshot& snapshot) override { menus.push_back(snapshot); }
    std::optional<std::filesystem::path> resource_dir() const override { return resources; }
    bool focus_plugin_window(const std::string& label) override {
        std::lock_guard lock(mu);
        for (const auto& w : plugin_windows)
            if (w.label == label) {
                ++plugin_window_focuses;
                return true;
            }
        return false;
    }
    void open_plugin_window(const app::PluginWindowRequest& request) override {
        if (refuse_windows) throw std::runtime_error("no display");
        std::lock_guard lock(mu);
        plugin_windows.push_back(request);
    }

    std::mutex mu;
    std::vector<std::pair<std::string, codec::json>> events;
    // Called after each event is recorded, on the emitting thread; set before the events start.
    std::function<void(std::string_view, const codec::json&)> on_emit;
    bool window = true;
    bool refuse_pin = false;
    bool refuse_windows = false;
    std::vector<app::PluginWindowRequest> plugin_windows;
    int plugin_window_focuses = 0;
    bool on_top = false;
    int shown = 0;
    int exit_code = -1;
    std::vector<std::chrono::steady_clock::time_point> restarts;  // under mu
    int attention = 0;
    std::string title;
    std::vector<app_menu::MenuSnapshot> menus;
    std::optional<std::filesystem::path> resources;  // none unless a test gives the program resources
};

class RecordingDesktop : public platform::Desktop {
public:
    void open_uri(const std::string& uri) override { record("open_uri", uri); }
    void open_path(const std::filesystem::path& p) override { record("open_path", p.string()); }
    void reveal(const std::filesystem::path& p) override { record("reveal", p.string()); }

    std::vector<std::pair<std::string, std::string>> calls;
    bool fail = false;

private:
    void record(const char* what, std::string arg) {
        if (fail) throw std::runtime_error("no handler");
        calls.emplace_back(what, std::move(arg));
    }
};

}  // namespace brevonix::testing
