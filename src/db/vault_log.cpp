/*
 * Builds one block of text in memory from the entries, then appends it with POSIX writes, after
 * moving an oversized log aside. The size check, the move and the append share one process-wide
 * mutex, and a failure ends the call quietly, because the caller gets no result to check.
 */
#include "db/vault_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>

#include "common/unique_fd.h"
#include "db/cache_dir.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

namespace {

std::string utc_now_text() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    char buf[32];
    return std::string(buf, std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm));
}

}  // namespace

void append_to_vault_log(const fs::path& vault_root, std::string_view topic,
                         const std::vector<std::string>& entries) noexcept {
    if (entries.empty()) return;
    try {
        // One writer at a time in this process, so that a rotation cannot cut another's lines.
        static std::mutex mutex;
        std::lock_guard lock(mutex);
        const fs::path log = db::vault_log_path(vault_root);
        std::error_code ec;
        fs::create_directories(log.parent_path(), ec);
        struct stat st {};
        // The size is tested before the append, so one call may carry the file past the limit and
        // the next call moves it. If the move fails, the lines still go to the old file.
        if (::stat(log.c_str(), &st) == 0 && static_cast<std::size_t>(st.st_size) >= kVaultLogLimitBytes)
            fs::rename(log, fs::path(log.native() + ".1"), ec);

        const std::string lead = utc_now_text() + " " + std::string(topic) + ": ";
        std::string text;
        for (const auto& entry : entries) {
            text += lead;
            for (char c : entry) text += c == '\n' || c == '\r' ? ' ' : c;
            text += '\n';
        }
        UniqueFd fd(::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
        if (fd.get() < 0) return;
        const char* p = text.data();
        std::size_t left = text.size();
        // A write may take only part of the text, so the loop goes on from the first byte not yet
        // taken; an interrupted call is repeated.
        while (left > 0) {
            const ssize_t n = ::write(fd.get(), p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    } catch (const std::exception&) {
        // The log is a convenience: what it would say is in the caller's result as well.
    }
}

}  // namespace brevonix::vault
