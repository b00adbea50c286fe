#pragma once
// Many writers sharing one flush to disk. Work that stores many small files at once (an import
// on every core) would otherwise spend most of its time waiting on a sync per file, which the
// disk serves one after the other: inside a DeferredFlushScope the durable writers of
// atomic_write.h leave their syncs out, and the work calls flush_deferred_writes() where it
// needs what it wrote to be on disk; one flush of the file system then serves every writer
// that was waiting for it.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>

#include "common/unique_fd.h"

namespace brevonix::media {

class GroupFlush {
public:
    // Flushes the file system that holds `any_path` (a folder). Throws IoError when it cannot
    // be opened.
    explicit GroupFlush(const std::filesystem::path& any_path);

    // Returns once everything written on any thread before the call is on disk: the caller
    // joins a flush that starts after it arrived, or starts one. Throws IoError when the file
    // system reports a failure to write back; every later call then fails too, since what
    // was lost cannot be told apart.
    void flush();

private:
    UniqueFd fd_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::uint64_t requested_ = 0;
    std::uint64_t done_ = 0;
    bool running_ = false;
    int failed_errno_ = 0;
};

// While alive, the durable writers on this thread (write_atomic_impl, write_new_file_atomic,
// copy_file_atomic, move_file_durably, flush_file) skip their syncs; flush_deferred_writes()
// on this thread flushes through `group`. Scopes nest; the innermost holds.
class DeferredFlushScope {
public:
    explicit DeferredFlushScope(GroupFlush* group);
    ~DeferredFlushScope();
    DeferredFlushScope(const DeferredFlushScope&) = delete;
    DeferredFlushScope& operator=(const DeferredFlushScope&) = delete;

private:
    GroupFlush* previous_;
};

// The group of this thread's scope, or null outside any (writes then sync themselves). A
// thread that starts helpers for its writes hands them this, so they defer too.
GroupFlush* current_group_flush();

// Inside a scope: flushes through its group. Outside: nothing (every write was synced).
void flush_deferred_writes();

}  // namespace brevonix::media
