#pragma once
// Whole read-modify-write cycles on one file, serialised within this process. The atomic
// writer alone keeps each write whole, but two editors that both read before either writes
// would lose one edit; holding this lock from read to write prevents that.
#include <filesystem>
#include <memory>
#include <string>

namespace brevonix {

class PathLock {
public:
    explicit PathLock(const std::filesystem::path& file);
    ~PathLock();
    PathLock(const PathLock&) = delete;
    PathLock& operator=(const PathLock&) = delete;

    struct Entry;

private:
    std::string key_;
    Entry* entry_;
};

}  // namespace brevonix
