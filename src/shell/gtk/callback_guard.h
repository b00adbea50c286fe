#pragma once
// Every function that GTK, WebKit or GLib calls back runs its body through `at_c_boundary`:
// an exception must not unwind through the toolkit's C frames (that ends the process), so it
// stops here and is reported on standard error. Callbacks that owe an answer (a reply to the
// page, a finished request) give it in their own handler before the failure reaches this point.
#include <cstdio>
#include <exception>

namespace brevonix::shell {

inline void report_callback_failure(const char* where) noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brevonix: %s failed: %s\n", where, e.what());
    } catch (...) {
        std::fprintf(stderr, "brevonix: %s failed\n", where);
    }
}

template <class F>
void at_c_boundary(const char* where, F&& body) noexcept {
    try {
        body();
    } catch (...) {
        report_callback_failure(where);
    }
}

}  // namespace brevonix::shell
