#pragma once
// Small files kept in memory for the media route, so that an original asked for again is
// answered without opening and reading it. An entry is taken only while a stat of its path
// still names the same file, unchanged: same device and inode, type and permissions, size,
// and modification and change times. Its bytes were read from a descriptor opened below the
// vault root, so a path that now leads elsewhere no longer matches. A file changed within the
// last second is not kept: a rewrite of the same size in the same clock tick would leave its
// times as they were.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace brevonix::rpc {

// Files larger than this are not kept.
inline constexpr std::size_t kSmallFileBytes = 64 * 1024;
// All kept bytes together; the least recently used go first.
inline constexpr std::size_t kSmallFilesBudget = 32 * 1024 * 1024;

struct SmallFile {
    std::shared_ptr<const std::string> bytes;
    struct stat st {};
};

class SmallFileCache {
public:
    explicit SmallFileCache(std::size_t budget = kSmallFilesBudget);
    ~SmallFileCache();
    SmallFileCache(const SmallFileCache&) = delete;
    SmallFileCache& operator=(const SmallFileCache&) = delete;

    // The kept file at `path` while it is unchanged; a changed or vanished one is dropped.
    std::optional<SmallFile> fresh(const std::filesystem::path& path);
    // Keeps `bytes`, read from the file that `st` describes, under `path` when it is small
    // and settled (see above). `now` is the wall clock at the read.
    void remember(const std::filesystem::path& path, const struct stat& st, std::shared_ptr<const std::string> bytes,
                  const struct timespec& now);
    void clear();
    std::size_t used_bytes() const;

    // The process-wide cache of the media route.
    static SmallFileCache& shared();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Whether two stats describe the same file with the same contents, as far as stat can tell.
bool same_file_state(const struct stat& a, const struct stat& b);

}  // namespace brevonix::rpc
