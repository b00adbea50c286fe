#pragma once
// Replacing files on disk: a reader sees either the old complete file or the new one. The
// writers that flush to disk leave that to the caller inside a DeferredFlushScope
// (common/group_flush.h).
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevonix::media {

// The name every temporary file of the writer starts with; a random suffix follows.
inline constexpr std::string_view kAtomicTempPrefix = ".bw_tmp_";

// The 32 process-wide mutexes that serialise writers of one path.
std::array<std::mutex, 32>& striped_write_lock();
std::size_t stripe_of(const std::filesystem::path& target);

// Creates missing parent folders, writes the bytes to an exclusive 0600 temporary file in
// the target's folder (locked while it is open), flushes it to disk, renames it over the
// target and syncs the folder.
// Throws IoError; on failure the target is untouched and the temporary file removed.
void write_atomic_impl(const std::filesystem::path& target, std::string_view bytes, bool private_file);

// Writes the bytes to a new file at `target` the way write_atomic_impl does, except that the
// finished temporary file is moved in only when nothing has that name (rename_no_replace):
// a file that must never replace another (a Trash entry, an export into a folder that may
// already hold the name). Throws IoError: EEXIST, naming the target, when the name is taken
// (the existing file untouched, the temporary file removed); the system's error otherwise.
void write_new_file_atomic(const std::filesystem::path& target, std::string_view bytes, bool private_file = false);

// A new file made under a temporary name in one folder and moved in, complete, under the first
// free name its writer offers: for a write that must never replace anything and whose name is
// settled only once the content is there (an export into a folder the user chose). A name that
// is taken costs a rename attempt, not a second copy of the content. The temporary file is
// removed unless it was installed.
class PendingNewFile {
public:
    // Creates the folder's missing parents and the exclusive temporary file. Throws IoError.
    explicit PendingNewFile(const std::filesystem::path& folder);
    ~PendingNewFile();
    PendingNewFile(const PendingNewFile&) = delete;
    PendingNewFile& operator=(const PendingNewFile&) = delete;

    // Throws IoError naming the temporary file.
    void write(std::string_view bytes);
    // Moves the file in at `target` when nothing has that name, first flushing it and then the
    // folder when `durable` (unless a DeferredFlushScope defers it). False, with the file still
    // pending, when the name is taken; throws IoError for any other failure.
    bool install(const std::filesystem::path& target, bool durable = true);

private:
    std::filesystem::path folder_;
    std::filesystem::path tmp_;
    int fd_ = -1;
    bool installed_ = false;
};

// Copies the open file `source_fd` (from its current offset to its end) into a file created at
// `target` only when nothing has that name (O_EXCL), the way the system's copy makes one: no
// flush, and the name is the file's from the start. Answers the bytes copied, or nothing when
// the name is taken. On a failure the partial file, which this call created, is removed; the
// IoError names `source_name` for a read failure and `target` for a write failure.
std::optional<std::uint64_t> copy_into_new_file(int source_fd, const std::filesystem::path& source_name,
                                                const std::filesystem::path& target);

// Moves `from` to `to` only when nothing has the name `to`, with a rename that refuses to
// replace (RENAME_NOREPLACE). Where the file system has no such rename, a hard link (which
// never replaces either) followed by removing `from` does the same for files. Returns 0, or
// the errno: EEXIST when the name is taken (both left as they were), EXDEV when the two lie on
// different file systems. Never check for the name first and then rename: another writer can
// take it in between.
int try_rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// The same, throwing IoError; its text names `to` when the name is taken.
void rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// The fallback of try_rename_no_replace (link, then unlink `from`), on its own so that the
// tests can run it on a file system that has the rename. Same results.
int link_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves an unreadable settings or registry file out of the way, to "<name>.rejected-<ms>" (a
// counter after it when that name is taken, never over another file), so that the program can
// start afresh while the user keeps what was there. Returns 0, or the errno of the rename; the
// new name in `aside` when it is given.
int set_aside_rejected(const std::filesystem::path& file, std::filesystem::path* aside = nullptr);

// The same replacement without flushing to disk: readers still see the old file or the new one,
// but after a power failure the file may be missing or empty. For files that are made again
// from others (thumbnails), where a sync per file would cost more than the file itself.
void write_cache_file_atomic(const std::filesystem::path& target, std::string_view bytes);

struct CopiedFile {
    std::uint64_t size = 0;
    std::string sha256;  // of the bytes copied
};
// Copies the file at `source` over `target` the way write_atomic_impl writes bytes, reading
// 1 MiB at a time so that a file of any size passes without being held in memory.
// Throws IoError; on failure the target is untouched and the temporary file removed.
CopiedFile copy_file_atomic(const std::filesystem::path& source, const std::filesystem::path& target);

// Moves a finished file that this process made and no one else writes (a tool's output in a
// work folder) to `target` (a new name in a folder of the caller's own) with one rename, then flushes the file and
// the target's folder to disk. Returns false, touching nothing, when the two lie on different
// file systems: the caller then copies. Throws IoError for any other failure.
bool move_file_durably(const std::filesystem::path& source, const std::filesystem::path& target);

// Flushes the file's bytes to disk (not its folder). Throws IoError.
void flush_file(const std::filesystem::path& file);

// When this process started, in nanoseconds since the Unix epoch on the clock that stamps file
// times (recorded once, before main runs). A temporary file modified before it belongs to a
// writer that no longer runs.
std::int64_t process_start_unix_ns();

// Removes the writer's temporary files below `folder` (the folder itself included, every
// level below it) whose modification time is earlier than `older_than_unix_ns`, unless a
// writer still holds one (the writer locks its temporary file while it works), and the work
// folders under the same prefix (of media jobs) last changed before then, with their content. Links are
// neither followed nor removed; unreadable folders and files that cannot be removed are
// skipped. Stops early, between folders, once `stop` is set. Returns how many files it removed;
// never fails.
std::size_t remove_stale_temp_files(const std::filesystem::path& folder, std::int64_t older_than_unix_ns,
                                    const std::atomic<bool>* stop = nullptr);

// The same walk, which also collects in `marked` every folder holding a plain file named
// `marker_name` modified before the cut-off (a marker a killed writer left), for the caller to
// judge.
std::size_t remove_stale_temp_files(const std::filesystem::path& folder, std::int64_t older_than_unix_ns,
                                    const std::atomic<bool>* stop, std::string_view marker_name,
                                    std::vector<std::filesystem::path>& marked);

std::string compute_sha256_hex(std::string_view bytes);
// Streams the file in 64 KiB reads; throws IoError.
std::string compute_file_sha256_hex(const std::filesystem::path& path);

// Saves a base64 text (a whole data URL is accepted) to `dest_path` through the atomic
// writer. Throws AppError with the message the user sees.
void write_base64_file(const std::filesystem::path& dest_path, std::string_view data_base64);

}  // namespace brevonix::media
