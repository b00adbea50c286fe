#pragma once
// Runs `wrk` (installed by scripts/deps) against the loopback server and reads its figures.
#include <cstdio>
#include <regex>
#include <string>

namespace brevonix::bench {

struct WrkResult {
    double rps = 0;
    double requests = 0;  // answers counted over the whole run
    bool errors = true;  // non-2xx answers, socket errors, or no figure at all
    std::string raw;
};

// `wrk_arguments` is everything after the program name, quoted for the shell by the caller
// (the benches pass only their own fixed options, script paths and loopback addresses).
inline WrkResult run_wrk(const std::string& wrk_arguments) {
    const std::string cmd = "wrk " + wrk_arguments + " 2>&1";
    WrkResult r;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        while (std::fgets(buf, sizeof buf, p)) r.raw += buf;
        ::pclose(p);
    }
    std::smatch m;
    if (std::regex_search(r.raw, m, std::regex(R"(Requests/sec:\s+([0-9.]+))"))) r.rps = std::stod(m[1]);
    if (std::regex_search(r.raw, m, std::regex(R"(([0-9]+) requests in)"))) r.requests = std::stod(m[1]);
    r.errors = r.raw.find("Non-2xx") != std::string::npos || r.raw.find("Socket errors") != std::string::npos ||
               r.rps == 0;
    return r;
}

}  // namespace brevonix::bench
