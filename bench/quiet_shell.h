#pragma once
// A shell and a desktop that show nothing, for benchmarks that run commands without a window.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/core_services.h"
#include "platform/desktop.h"

namespace brevonix::bench {

class QuietShell : public app::WindowShell {
public:
    void emit(std::string_view, const codec::json&) override {}
    bool has_main_window() const override { return false; }
    void show_main_window() override {}
    void set_always_on_top(bool) override {}
    void set_window_title(const std::string&) override {}
    void request_exit(int) override {}
    void request_restart() override {}
};

class NoDesktop : public platform::Desktop {
public:
    void open_uri(const std::string&) override {}
    void open_path(const std::filesystem::path&) override {}
    void reveal(const std::filesystem::path&) override {}
};

}  // namespace brevonix::bench
