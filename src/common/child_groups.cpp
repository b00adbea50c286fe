#include "common/child_groups.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/io_error.h"
#include "common/unique_fd.h"

namespace brevonix::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRecordPrefix = "child-groups-";
// A record holds a line of some twenty bytes per child; anything beyond this is not read.
constexpr std::size_t kMaxRecordBytes = 4 * 1024 * 1024;

template <class Int>
std::optional<Int> parse_number(std::string_view text) {
    Int value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

struct ProcessFacts {
    pid_t pid = 0;
    pid_t pgrp = 0;
    pid_t session = 0;
    unsigned long long start = 0;  // clock ticks after boot
};

// The group and start time of `pid` from /proc/<pid>/stat (the fields after the command
// name, which may hold spaces and parentheses, so the last ")" ends it); none when it is
// gone or a zombie.
std::optional<ProcessFacts> facts_of(pid_t pid) {
    std::ifstream in(fs::path("/proc") / std::to_string(pid) / "stat");
    std::string stat;
    if (!std::getline(in, stat)) return std::nullopt;
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(stat.substr(close + 1));
    std::vector<std::string> fields;  // from field 3 (state) on
    for (std::string word; fields.size() < 20 && rest >> word;) fields.push_back(word);
    if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X") return std::nullopt;
    const auto pgrp = parse_number<pid_t>(fields[2]);
    const auto session = parse_number<pid_t>(fields[3]);
    const auto start = parse_number<unsigned long long>(fields[19]);
    if (!pgrp || !session || !start) return std::nullopt;
    return ProcessFacts{pid, *pgrp, *session, *start};
}

std::string boot_id() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    return id;
}

std::mutex record_mu;
int record_fd = -1;  // guarded by record_mu, as is the path below
fs::path record_path;

void append(int fd, const std::string& line) {
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a full runtime folder costs only the cleanup of the next start
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

void record_child_groups_in(const fs::path& folder) {
    const auto self = facts_of(::getpid());
    if (!self) throw IoError::from_errno(ESRCH);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw IoError::at_path(errno, folder);
    const fs::path path = folder / (std::string(kRecordPrefix) + std::to_string(self->pid) + "-" +
                                    std::to_string(self->start));
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) throw IoError::at_path(errno, path);
    // The header: the boot, and the session every group of this studio stays in.
    append(fd.get(), boot_id() + " " + std::to_string(self->session) + "\n");
    std::lock_guard lock(record_mu);
    if (record_fd >= 0) ::close(record_fd);
    record_fd = fd.release();
    record_path = path;
}

void forget_child_groups() {
    std::lock_guard lock(record_mu);
    if (record_fd < 0) return;
    ::close(record_fd);
    record_fd = -1;
    std::error_code ec;
    fs::remove(record_path, ec);
}

void note_child_group(pid_t pgid) {
    // Read before the lock: starts from several lanes do not queue on each other's /proc reads.
    const auto leader = facts_of(pgid);
    if (!leader) return;
    std::lock_guard lock(record_mu);
    if (record_fd < 0) return;
    append(record_fd, std::to_string(pgid) + " " + std::to_string(leader->start) + "\n");
}

std::size_t end_leftover_child_groups(const fs::path& folder) {
    const std::string this_boot = boot_id();
    std::vector<fs::path> records;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(kRecordPrefix, 0) != 0) continue;
        // "{pid}-{start}": a studio still running keeps its record.
        const std::string_view rest = std::string_view(name).substr(kRecordPrefix.size());
        const auto dash = rest.find('-');
        const auto pid = parse_number<pid_t>(rest.substr(0, dash));
        const auto start =
            dash == std::string_view::npos ? std::nullopt : parse_number<unsigned long long>(rest.substr(dash + 1));
        if (pid && start)
            if (const auto studio = facts_of(*pid); studio && studio->start == *start) continue;
        records.push_back(it->path());
    }

    std::vector<ProcessFacts> processes;
    bool scanned = false;
    std::size_t killed = 0;
    for (const fs::path& record : records) {
        UniqueFd fd(::open(record.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        struct stat st {};
        std::string bytes;
        if (fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid()) {
            bytes.resize(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), kMaxRecordBytes));
            ssize_t n = 0;
            std::size_t got = 0;
            while (got < bytes.size() && ((n = ::read(fd.get(), bytes.data() + got, bytes.size() - got)) > 0 ||
                                          (n < 0 && errno == EINTR)))
                if (n > 0) got += static_cast<std::size_t>(n);
            bytes.resize(got);
        }
        std::istringstream lines(bytes);
        std::string line;
        // A record of another boot names numbers that mean nothing now.
        std::optional<pid_t> session;
        if (std::getline(lines, line) && !this_boot.empty() && line.rfind(this_boot + " ", 0) == 0)
            session = parse_number<pid_t>(std::string_view(line).substr(this_boot.size() + 1));
        if (session) {
            if (!scanned) {
                for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec))
                    if (const auto pid = parse_number<pid_t>(it->path().filename().string()))
                        if (const auto facts = facts_of(*pid)) processes.push_back(*facts);
                scanned = true;
            }
            while (std::getline(lines, line)) {
                const auto space = line.find(' ');
                if (space == std::string::npos) continue;
                const auto pgid = parse_number<pid_t>(std::string_view(line).substr(0, space));
                const auto leader_start = parse_number<unsigned long long>(std::string_view(line).substr(space + 1));
                if (!pgid || !leader_start || *pgid <= 1) continue;
                // A number in use by another process as its pid was free at some point since
                // the record: the group it named had ended, and whoever carries it now is not ours.
                if (const auto holder = facts_of(*pgid); holder && holder->start != *leader_start) continue;
                for (const ProcessFacts& p : processes)
                    if (p.pgrp == *pgid && p.session == *session && p.start >= *leader_start && p.pid != ::getpid() &&
                        ::kill(p.pid, SIGKILL) == 0)
                        ++killed;
            }
        }
        fs::remove(record, ec);
    }
    return killed;
}

}  // namespace brevonix::platform
