/*
 * Finds installed browsers and other desktop applications and starts one apart from the studio.
 * The search roots come from the environment and are kept in order of precedence, since the first
 * entry found for a desktop id decides it. Each entry file is parsed into its few relevant keys,
 * its Exec line is reduced to a program, and that program must exist and be executable to count.
 * Arguments in the Exec line are dropped: a launch passes only the program and the address.
 */
#include "platform/browser_apps.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include "common/child_process.h"
#include "common/io_error.h"
#include "common/text.h"

namespace brevonix::platform {

namespace fs = std::filesystem;

namespace {

// Desktop entries are a few KB; anything far larger is not one.
constexpr std::uintmax_t kMaxDesktopEntryBytes = 256 * 1024;

// Unset, empty and relative values all count as absent, so no result depends on the working
// folder.
std::optional<fs::path> absolute_env_path(const char* name) {
    const char* v = std::getenv(name);
    if (!v || v[0] != '/') return std::nullopt;
    return fs::path(v);
}

// The absolute entries of a colon-separated list; an empty or relative entry would make the
// search depend on the working folder.
std::vector<fs::path> absolute_entries(std::string_view list) {
    std::vector<fs::path> out;
    std::size_t start = 0;
    // The bound includes the size itself, so an empty list or a trailing colon yields one last
    // empty part, which is skipped. "/a::b:/c" gives "/a" and "/c".
    while (start <= list.size()) {
        const auto end = std::min(list.find(':', start), list.size());
        const std::string_view part = list.substr(start, end - start);
        if (!part.empty() && part.front() == '/') out.emplace_back(std::string(part));
        start = end + 1;
    }
    return out;
}

// Keeps the first occurrence, because the position in the list is its search priority.
void push_unique(std::vector<fs::path>& list, const fs::path& p) {
    const fs::path normal = p.lexically_normal();
    for (const auto& have : list)
        if (have == normal) return;
    list.push_back(normal);
}

bool is_executable_file(const fs::path& p) {
    std::error_code ec;
    // A folder can pass the X_OK test too, hence the check for a regular file.
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

std::optional<fs::path> search_programs(const std::vector<fs::path>& dirs, std::string_view name) {
    for (const auto& dir : dirs) {
        fs::path candidate = dir / std::string(name);
        if (is_executable_file(candidate)) return candidate;
    }
    return std::nullopt;
}

struct DesktopEntry {
    std::string exec;
    std::string name;
    std::string type;
    bool hidden = false;
    bool no_display = false;
};

// The string escapes of a desktop entry value: \s \n \t \r \\.
std::string unescape_value(std::string_view v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        // A lone backslash at the very end has nothing to escape and is kept as it is.
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        switch (v[++i]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            // Unknown escapes keep their backslash: in an Exec value, \" belongs to the quoting
            // that exec_words undoes afterwards.
            default: out += '\\'; out += v[i]; break;
        }
    }
    return out;
}

// The keys of the [Desktop Entry] group that matter here; none when the file cannot be read.
std::optional<DesktopEntry> read_desktop_entry(const fs::path& p) {
    std::error_code ec;
    // If the size cannot be read, file_size returns the largest value and sets the error, so the
    // file is refused.
    if (!fs::is_regular_file(p, ec) || fs::file_size(p, ec) > kMaxDesktopEntryBytes || ec) return std::nullopt;
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    DesktopEntry entry;
    bool in_main_group = false;
    std::string line;
    while (std::getline(in, line)) {
        std::string_view l = text::trim(line);
        if (l.empty() || l.front() == '#') continue;
        if (l.front() == '[') {
            // Other groups, such as "[Desktop Action new-window]", carry their own Name and Exec,
            // which would overwrite those of the application.
            in_main_group = l == "[Desktop Entry]";
            continue;
        }
        if (!in_main_group) continue;
        const auto eq = l.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = text::trim(l.substr(0, eq));
        const std::string_view value = text::trim(l.substr(eq + 1));
        // Keys must match exactly, so a translated "Name[de]" is passed over and the plain name
        // stays. If a key is repeated, its last value wins.
        if (key == "Exec") entry.exec = unescape_value(value);
        else if (key == "Name") entry.name = unescape_value(value);
        else if (key == "Type") entry.type = std::string(value);
        else if (key == "Hidden") entry.hidden = value == "true";
        else if (key == "NoDisplay") entry.no_display = value == "true";
    }
    return entry;
}

// The Exec value split into words, with its double quotes and their escapes undone.
std::vector<std::string> exec_words(std::string_view exec) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < exec.size()) {
        while (i < exec.size() && (exec[i] == ' ' || exec[i] == '\t')) ++i;
        if (i == exec.size()) break;
        std::string word;
        // A quoted word may hold blanks: "/opt/My App/run" in quotes followed by %U gives two
        // words, /opt/My App/run and %U. Without a closing quote the word takes the rest of the
        // line.
        if (exec[i] == '"') {
            for (++i; i < exec.size() && exec[i] != '"'; ++i) {
                if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
                word += exec[i];
            }
            ++i;  // the closing quote
        } else {
            while (i < exec.size() && exec[i] != ' ' && exec[i] != '\t') word += exec[i++];
        }
        words.push_back(std::move(word));
    }
    return words;
}

// Recognises the NAME=value words that may follow env. "A1=x" is one; "=x", "1A=x" and "--opt=x"
// are not, because the name must be non-empty, made of letters, digits and underscores, and must
// not start with a digit.
bool is_assignment(const std::string& word) {
    const auto eq = word.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    for (std::size_t i = 0; i < eq; ++i) {
        const char c = word[i];
        const bool ok = c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (i > 0 && c >= '0' && c <= '9');
        if (!ok) return false;
    }
    return true;
}

// ".../exports/share/applications": the flatpak export folder whose "bin" holds one launcher
// per application id.
std::optional<fs::path> flatpak_exports_of(const fs::path& application_dir) {
    // For "/var/lib/flatpak/exports/share/applications" this walks up to
    // "/var/lib/flatpak/exports".
    const fs::path share = application_dir.parent_path();
    const fs::path exports = share.parent_path();
    if (application_dir.filename() != "applications" || share.filename() != "share" || exports.filename() != "exports")
        return std::nullopt;
    return exports;
}

std::optional<fs::path> program_of_entry(const DesktopEntry& entry, const fs::path& application_dir,
                                         std::string_view desktop_id, const std::vector<fs::path>& program_dirs) {
    const fs::path program(desktop_exec_program(entry.exec));
    if (program.empty()) return std::nullopt;
    // Such an entry runs flatpak with the application as an argument. As arguments are dropped,
    // flatpak alone would not open the application, so its exported launcher, named after the
    // desktop id, is used instead.
    if (program.filename() == "flatpak") {
        auto exports = flatpak_exports_of(application_dir);
        if (!exports) return std::nullopt;
        fs::path launcher = *exports / "bin" / std::string(desktop_id);
        return is_executable_file(launcher) ? std::optional(launcher) : std::nullopt;
    }
    if (program.is_absolute()) return is_executable_file(program) ? std::optional(program) : std::nullopt;
    if (program.has_parent_path()) return std::nullopt;  // relative to whatever folder we run in
    return search_programs(program_dirs, program.string());
}

}  // namespace

// Takes the first word, skipping a leading env and its assignments: "env LANG=C /usr/bin/app %U"
// gives "/usr/bin/app". The result is empty when no word is left, which program_of_entry treats as
// no program.
std::string desktop_exec_program(std::string_view exec) {
    const auto words = exec_words(exec);
    std::size_t i = 0;
    if (i < words.size() && words[i] == "env") {
        ++i;
        while (i < words.size() && is_assignment(words[i])) ++i;
    }
    return i < words.size() ? words[i] : std::string();
}

BrowserSearchRoots system_browser_search_roots() {
    std::optional<fs::path> data_home = absolute_env_path("XDG_DATA_HOME");
    if (!data_home) {
        if (auto home = absolute_env_path("HOME")) data_home = *home / ".local/share";
    }
    // The order matters: the user's own folder comes first so that its entries override the
    // system's, and the flatpak exports come last. Exports already listed in XDG_DATA_DIRS keep
    // their earlier place, since push_unique ignores the repeat.
    std::vector<fs::path> data_dirs;
    if (data_home) data_dirs.push_back(*data_home);
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    // An empty XDG_DATA_DIRS counts as unset and gets the standard two folders.
    auto listed = absolute_entries(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
    data_dirs.insert(data_dirs.end(), listed.begin(), listed.end());
    if (data_home) data_dirs.push_back(*data_home / "flatpak/exports/share");
    data_dirs.emplace_back("/var/lib/flatpak/exports/share");

    BrowserSearchRoots roots;
    for (const auto& d : data_dirs) push_unique(roots.application_dirs, d / "applications");
    const char* path = std::getenv("PATH");
    for (const auto& d : absolute_entries(path ? path : "")) push_unique(roots.program_dirs, d);
    return roots;
}

std::optional<fs::path> find_browser_program(const BrowserInstallNames& names, const BrowserSearchRoots& roots) {
    std::set<std::string_view> decided;
    // Folders form the outer loop, so any wanted id in an earlier folder beats every id in a later
    // one; the order of ids decides only within a folder.
    for (const auto& dir : roots.application_dirs) {
        for (std::string_view id : names.desktop_ids) {
            if (decided.contains(id)) continue;
            auto entry = read_desktop_entry(dir / (std::string(id) + ".desktop"));
            if (!entry) continue;
            // From here the id is settled, even if the entry is hidden or its program is gone: the
            // same id in a later folder is not consulted. A missing or unreadable entry settles
            // nothing.
            decided.insert(id);
            // Hidden marks an entry as deleted. NoDisplay only keeps it out of menus, so it does
            // not matter here, unlike in list_desktop_apps.
            if (entry->hidden) continue;
            if (auto program = program_of_entry(*entry, dir, id, roots.program_dirs)) return program;
        }
    }
    // Reached when no desktop entry gave a program, for instance with a browser that is only on
    // PATH.
    for (std::string_view name : names.programs)
        if (auto program = search_programs(roots.program_dirs, name)) return program;
    return std::nullopt;
}

std::vector<DesktopApp> list_desktop_apps(const BrowserSearchRoots& roots) {
    std::vector<DesktopApp> out;
    std::set<std::string> decided;
    for (const auto& dir : roots.application_dirs) {
        std::error_code ec;
        std::vector<fs::path> files;
        // A missing or unreadable folder sets the error and adds no files. Subfolders are not
        // entered.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".desktop") files.push_back(it->path());
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            std::string id = file.stem().string();
            // The id is claimed before the file is read, so a hidden entry in the user's folder
            // also keeps the system's entry of that name off the list.
            if (!decided.insert(id).second) continue;
            auto entry = read_desktop_entry(file);
            if (!entry || entry->hidden || entry->no_display || entry->type != "Application") continue;
            if (auto program = program_of_entry(*entry, dir, id, roots.program_dirs))
                out.push_back(DesktopApp{std::move(id), entry->name.empty() ? file.stem().string() : entry->name,
                                         std::move(*program)});
        }
    }
    // Ids are unique by now, so this order does not depend on which folder an entry came from.
    std::sort(out.begin(), out.end(), [](const DesktopApp& a, const DesktopApp& b) { return a.desktop_id < b.desktop_id; });
    return out;
}

std::optional<fs::path> find_program_on_path(const BrowserSearchRoots& roots, std::string_view name) {
    return search_programs(roots.program_dirs, name);
}

// The address is one argument of its own and needs no shell quoting, even with spaces or "&" in
// it.
std::vector<std::string> browser_launch_argv(const fs::path& program, const std::string& address) {
    return {program.string(), address};
}

void start_detached(const std::vector<std::string>& argv) {
    // There is no PATH search at this point; a bare or relative name is reported as a missing
    // file.
    if (argv.empty() || !fs::path(argv.front()).is_absolute()) throw IoError::from_errno(ENOENT);
    ChildPlan plan;
    plan.program = argv.front();
    plan.args.assign(argv.begin() + 1, argv.end());
    // A session of its own and no parent-death signal: the browser outlives the studio and its
    // signals, and holds none of the studio's descriptors.
    plan.lifetime = ChildLifetime::outlives_studio;
    const pid_t pid = start_child(plan);
    // Reaped whenever it ends, which for a browser may be long after this call.
    std::thread([pid] {
        int status = 0;
        // Waiting collects the exit status, without which the ended child would remain a zombie. A
        // wait interrupted by a signal is repeated; any other error ends the thread.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace brevonix::platform
