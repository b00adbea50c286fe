#pragma once
// Thumbnails a rebuild finds missing, made on every core: either before the rebuild writes its
// rows, or, at the first open of a vault the studio did not write, in the background beside
// the rows' writing and after it, each row given its thumbnail path once the rows are written
// and the file is there. Progress of either, and of the rebuild's own steps, goes to one
// listener of the process.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace brevonix::vault {

// One asset id whose thumbnail is missing, with its stored files in the order their sidecars
// were found: the first that yields a thumbnail makes it.
struct ThumbnailJob {
    struct Source {
        std::string path;        // native path text of the stored file
        std::string media_type;  // "image" or "presentation"; others make none
    };
    std::string id;
    std::vector<Source> sources;
};

// Makes "{id}.webp" in `thumbs` for every job on `threads` threads (at least one), until all
// are done or `stop` is set. `made` is called once per job attempted, from the thread that
// attempted it, with the index of the source that made the thumbnail, or -1 when none did.
void make_thumbnails(const std::vector<ThumbnailJob>& jobs, const std::filesystem::path& thumbs, unsigned threads,
                     const std::function<void(std::size_t job, int made_by)>& made,
                     const std::atomic<bool>* stop = nullptr);

// Queues the jobs for the vault on a worker of the process: thumbnails are made on every core,
// at a lower priority than the rest of the process, and the index rows of their assets (those
// still without a thumbnail path) get one, a few hundred per transaction.
void make_thumbnails_in_background(const std::filesystem::path& vault_root, std::vector<ThumbnailJob> jobs);

// While one lives, background thumbnails are still made, but their index rows are left alone
// and their progress is not reported: a rebuild that writes the index on its own connection
// holds them until it has returned. Then the rows made meanwhile are written and the progress
// reported.
class BackgroundThumbnailRowsHeld {
public:
    BackgroundThumbnailRowsHeld();
    ~BackgroundThumbnailRowsHeld();
    BackgroundThumbnailRowsHeld(const BackgroundThumbnailRowsHeld&) = delete;
    BackgroundThumbnailRowsHeld& operator=(const BackgroundThumbnailRowsHeld&) = delete;
};

// Waits until every queued job is done (tests and benchmarks).
void wait_for_background_thumbnails();

// Stops the work at the next thumbnail and waits for it (at exit); what is left is made by the
// next open's health check or rebuild.
void stop_background_thumbnails();

struct IndexProgress {
    enum class Step { reading_sidecars, writing_index, making_thumbnails };
    Step step = Step::reading_sidecars;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};

// The listener receives reports from whichever thread does the work, a few times a second at
// most per step, and always the last report of a step (done == total). Set it before the work
// starts; an empty function removes it.
void set_index_progress_listener(std::function<void(const IndexProgress&)> listener);

// Reports to the listener, if any; a report of an unfinished step within 200 ms of the
// previous one of that step is dropped.
void report_index_progress(const IndexProgress& progress);

}  // namespace brevonix::vault
