#include "agent/cli_tools.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "common/child_process.h"
#include "common/errors.h"
#include "common/text.h"

extern char** environ;

namespace brevonix::mcp_host {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kNvmVersionsSearched = 6;
constexpr std::size_t kVersionFallbackChars = 36;

std::optional<std::string> cli_env_text(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

// Equal by components, so "/usr/bin/" equals "/usr/bin".
bool same_search_folder(const fs::path& a, const fs::path& b) {
    auto ai = a.begin();
    auto bi = b.begin();
    const auto skip_empty = [](fs::path::iterator& it, const fs::path::iterator& end) {
        while (it != end && it->empty()) ++it;
    };
    while (true) {
        skip_empty(ai, a.end());
        skip_empty(bi, b.end());
        if (ai == a.end() || bi == b.end()) return ai == a.end() && bi == b.end();
        if (*ai != *bi) return false;
        ++ai;
        ++bi;
    }
}

void add_search_folder(std::vector<fs::path>& dirs, const fs::path& dir) {
    for (const fs::path& known : dirs)
        if (same_search_folder(known, dir)) return;
    dirs.push_back(dir);
}

}  // namespace

std::string display_path(const fs::path& path) { return text::from_utf8_lossy(path.native()); }

std::vector<fs::path> collect_cli_search_dirs() {
    std::vector<fs::path> dirs;
    if (const auto path = cli_env_text("PATH")) {
        std::string_view rest = *path;
        while (true) {
            const std::size_t colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            if (!entry.empty()) add_search_folder(dirs, fs::path(std::string(entry)));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const char* fixed : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin"}) add_search_folder(dirs, fixed);
    if (const auto home_text = cli_env_text("HOME")) {
        const fs::path home(*home_text);
        for (const char* under : {".local/bin", ".npm-global/bin", ".volta/bin", ".bun/bin", ".cargo/bin",
                                  ".opencode/bin", ".antigravity/antigravity/bin", ".claude/local", "Library/pnpm"})
            add_search_folder(dirs, home / under);
        std::vector<fs::path> versions;
        std::error_code ec;
        for (fs::directory_iterator it(home / ".nvm" / "versions" / "node", ec), end; !ec && it != end;
             it.increment(ec)) {
            std::error_code type_ec;
            if (it->is_directory(type_ec)) versions.push_back(it->path());
        }
        std::sort(versions.begin(), versions.end(), std::greater<>());
        if (versions.size() > kNvmVersionsSearched) versions.resize(kNvmVersionsSearched);
        for (const fs::path& version : versions) add_search_folder(dirs, version / "bin");
    }
    for (const char* app_bin :
         {"/Applications/Cursor.app/Contents/Resources/app/bin", "/Applications/Antigravity.app/Contents/Resources/app/bin"})
        add_search_folder(dirs, app_bin);
    return dirs;
}

bool is_executable_candidate(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    const fs::file_status st = fs::status(path, ec);
    if (ec) return true;  // found, but its permissions cannot be read: taken as it is
    using P = fs::perms;
    return (st.permissions() & (P::owner_exec | P::group_exec | P::others_exec)) != P::none;
}

std::optional<fs::path> resolve_local_cli_binary(const std::vector<std::string>& names,
                                                 const std::optional<std::string>& custom_path) {
    if (custom_path) {
        const std::string trimmed(text::trim(*custom_path));
        if (!trimmed.empty()) {
            fs::path candidate(trimmed);
            if (trimmed.starts_with("~/"))
                if (const auto home = cli_env_text("HOME")) candidate = fs::path(*home) / trimmed.substr(2);
            if (is_executable_candidate(candidate)) return candidate;
            return std::nullopt;
        }
    }
    const std::vector<fs::path> dirs = collect_cli_search_dirs();
    for (const std::string& name : names)
        for (const fs::path& dir : dirs)
            if (const fs::path candidate = dir / name; is_executable_candidate(candidate)) return candidate;
    return std::nullopt;
}

CommandRun run_command_with_timeout(const fs::path& program, const std::vector<std::string>& args,
                                    std::chrono::milliseconds timeout) {
    std::vector<fs::path> dirs = collect_cli_search_dirs();
    const fs::path own = program.parent_path();
    if (!own.empty() && std::none_of(dirs.begin(), dirs.end(), [&](const fs::path& d) { return same_search_folder(d, own); }))
        dirs.insert(dirs.begin(), own);
    std::string child_path;
    bool joinable = true;
    for (const fs::path& dir : dirs) {
        if (dir.native().find(':') != std::string::npos) joinable = false;
        if (!child_path.empty()) child_path += ':';
        child_path += dir.native();
    }
    if (!joinable) child_path = cli_env_text("PATH").value_or("");

    std::vector<std::string> environment;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        if (entry.starts_with("PATH=") || entry.starts_with("NO_COLOR=")) continue;
        environment.emplace_back(entry);
    }
    environment.push_back("PATH=" + child_path);
    environment.push_back("NO_COLOR=1");

    platform::ChildOptions options;
    options.time_limit = timeout;
    options.poll_interval = std::chrono::milliseconds(25);
    options.capture_stdout = true;
    options.capture_stderr = true;
    options.max_output_bytes = kToolOutputCap;
    options.environment = std::move(environment);
    platform::ChildResult run;
    try {
        run = platform::run_child(program, args, options);
    } catch (const std::exception& e) {
        throw AppError(fmt::format("无法启动进程 {}：{}", text::from_utf8_lossy(program.native()), e.what()));
    }
    if (run.timed_out) throw AppError(fmt::format("命令检测超时（>{}ms）", timeout.count()));
    CommandRun out;
    out.stdout_text = std::string(text::trim(text::from_utf8_lossy(run.stdout_bytes)));
    out.stderr_text = std::string(text::trim(text::from_utf8_lossy(run.stderr_bytes)));
    out.exit_code = run.exit_code.value_or(-1);
    return out;
}

namespace {

bool version_piece_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '+';
}

bool version_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

std::string extract_clean_version(std::string_view text_in) {
    std::string_view line;
    std::string_view rest = text_in;
    while (true) {
        const std::size_t nl = rest.find('\n');
        std::string_view candidate = rest.substr(0, nl);
        if (candidate.ends_with('\r')) candidate.remove_suffix(1);
        if (!text::trim(candidate).empty()) {
            line = text::trim(candidate);
            break;
        }
        if (nl == std::string_view::npos) return {};
        rest.remove_prefix(nl + 1);
    }
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && version_space(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !version_space(line[i])) ++i;
        std::string_view piece = line.substr(start, i - start);
        while (!piece.empty() && !version_piece_char(piece.front())) piece.remove_prefix(1);
        while (!piece.empty() && !version_piece_char(piece.back())) piece.remove_suffix(1);
        if (piece.starts_with('v')) piece.remove_prefix(1);
        const std::size_t dot = piece.find('.');
        if (dot == std::string_view::npos || dot == 0) continue;
        const std::string_view major = piece.substr(0, dot);
        if (std::all_of(major.begin(), major.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return "v" + std::string(piece);
    }
    return std::string(text::take_chars(line, kVersionFallbackChars));
}

std::optional<std::string> probe_cli_version(const fs::path& tool) {
    try {
        const CommandRun run = run_command_with_timeout(tool, {"--version"}, kVersionProbeTimeout);
        const std::string& seen = run.stdout_text.empty() ? run.stderr_text : run.stdout_text;
        if (seen.empty()) return std::nullopt;
        std::string version = extract_clean_version(seen);
        if (version.empty()) return std::nullopt;
        return version;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace brevonix::mcp_host
