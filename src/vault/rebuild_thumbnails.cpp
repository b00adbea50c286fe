#include "vault/rebuild_thumbnails.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "common/atomic_write.h"
#include "common/text.h"
#include "common/thread_priority.h"
#include "db/cache_dir.h"
#include "db/open.h"
#include "ingest/thumbnails.h"
#include "media/scratch.h"
#include "vault/rebuild_scan.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

bool make_one(const ThumbnailJob::Source& source, const fs::path& thumb) noexcept {
    try {
        const fs::path stored(source.path);
        if (source.media_type == "image") return write_image_thumbnail(stored, thumb);
        if (source.media_type != "presentation" || !text::to_lower(stored.filename().string()).ends_with(".pptx"))
            return false;
        auto webp = presentation_thumbnail_webp(stored);
        if (!webp) return false;
        media::write_cache_file_atomic(thumb, *webp);
        return true;
    } catch (const std::exception&) {
        return false;  // no thumbnail, as for a file that cannot be decoded
    }
}

// Gives the rows of the assets whose thumbnails were made their path, in one transaction.
// False when the index could not take them now (busy, say); they are tried again later.
bool record_thumbnails(const fs::path& vault_root, const std::vector<std::string>& ids) noexcept {
    try {
        db::PooledDb db = db::lease_vault_db(vault_root);
        SQLite::Transaction tx(*db, SQLite::TransactionBehavior::IMMEDIATE);
        SQLite::Statement set(*db, "UPDATE assets SET thumb_rel_path = ?1 WHERE id = ?2 AND thumb_rel_path IS NULL");
        for (const auto& id : ids) {
            set.reset();
            set.bind(1, thumb_rel_path_for(id));
            set.bind(2, id);
            set.exec();
        }
        tx.commit();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// One worker thread for the process, started at the first job; its state is never destroyed.
class ThumbnailWorker {
public:
    static ThumbnailWorker& instance() {
        static auto* worker = new ThumbnailWorker;
        return *worker;
    }

    void queue(fs::path root, std::vector<ThumbnailJob> jobs) {
        std::lock_guard lock(mu_);
        if (stopping_) return;
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        queue_.push_back({std::move(root), std::move(jobs)});
        ++queued_;
        changed_.notify_all();
    }

    void wait() {
        std::unique_lock lock(mu_);
        changed_.wait(lock, [&] { return finished_ == queued_; });
    }

    void hold_rows() {
        std::lock_guard lock(mu_);
        ++holds_;
    }

    void release_rows() {
        std::lock_guard lock(mu_);
        --holds_;
        changed_.notify_all();
    }

    void stop() {
        std::thread thread;
        {
            std::lock_guard lock(mu_);
            stopping_ = true;
            stop_ = true;
            changed_.notify_all();
            thread.swap(thread_);
        }
        if (thread.joinable()) thread.join();
        std::lock_guard lock(mu_);
        finished_ = queued_;  // work left in the queue is given up
        changed_.notify_all();
    }

private:
    struct Work {
        fs::path root;
        std::vector<ThumbnailJob> jobs;
    };

    void run() {
        // Background work: the interface and index writes go first; the pool it starts inherits this.
        lower_this_thread_priority();
        std::unique_lock lock(mu_);
        while (true) {
            changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            Work work = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            do_work(work);
            work = {};
            lock.lock();
            ++finished_;
            changed_.notify_all();
        }
    }

    bool rows_held() {
        std::lock_guard lock(mu_);
        return holds_ > 0;
    }

    // Until the rows are no longer held, or the worker stops.
    void wait_for_rows() {
        std::unique_lock lock(mu_);
        changed_.wait(lock, [&] { return holds_ == 0 || stopping_; });
    }

    void do_work(const Work& work) {
        const fs::path thumbs = db::thumbs_dir(work.root);
        const std::uint64_t total = work.jobs.size();
        std::mutex made_mu;
        std::vector<std::string> made_ids;
        std::uint64_t done = 0;
        bool last_reported = false;
        auto last_write = Clock::now();
        // The rows are given their paths a few hundred at a time, or after a second; none while
        // they are held.
        auto flush = [&](bool last) {
            if (rows_held()) return;
            std::vector<std::string> ids;
            {
                std::lock_guard lock(made_mu);
                const bool due = made_ids.size() >= 500 || Clock::now() - last_write > std::chrono::seconds(1);
                if (made_ids.empty() || (!last && !due)) return;
                ids.swap(made_ids);
                last_write = Clock::now();
            }
            if (!record_thumbnails(work.root, ids)) {
                std::lock_guard lock(made_mu);
                made_ids.insert(made_ids.end(), ids.begin(), ids.end());
            }
        };
        make_thumbnails(
            work.jobs, thumbs, rebuild_thread_count(),
            [&](std::size_t job, int made_by) {
                std::uint64_t now_done;
                {
                    std::lock_guard lock(made_mu);
                    if (made_by >= 0) made_ids.push_back(work.jobs[job].id);
                    now_done = ++done;
                }
                // Held rows hold the progress too: the index is still being written.
                if (rows_held()) return;
                if (now_done == total) last_reported = true;
                report_index_progress({IndexProgress::Step::making_thumbnails, now_done, total});
                flush(false);
            },
            &stop_);
        wait_for_rows();
        // Stopped while the index was being written: the next open's health check records them.
        if (rows_held()) return;
        if (!last_reported && done == total)
            report_index_progress({IndexProgress::Step::making_thumbnails, done, total});
        // What is still to be recorded, with a few tries should the index be busy.
        for (int attempt = 0; attempt < 5; ++attempt) {
            flush(true);
            {
                std::lock_guard lock(made_mu);
                if (made_ids.empty()) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    std::mutex mu_;
    std::condition_variable changed_;
    std::deque<Work> queue_;
    std::uint64_t queued_ = 0;
    std::uint64_t finished_ = 0;
    int holds_ = 0;
    bool stopping_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct ProgressListener {
    std::mutex mu;
    std::function<void(const IndexProgress&)> listener;
    Clock::time_point last[3];
};

ProgressListener& progress() {
    static auto* p = new ProgressListener;
    return *p;
}

}  // namespace

void make_thumbnails(const std::vector<ThumbnailJob>& jobs, const fs::path& thumbs, unsigned threads,
                     const std::function<void(std::size_t job, int made_by)>& made, const std::atomic<bool>* stop) {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        const media::ScratchScope scratch;  // one picture's working memory serves the next
        for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) {
            if (stop && stop->load()) return;
            const fs::path thumb = thumbs / (jobs[i].id + ".webp");
            int made_by = -1;
            for (std::size_t k = 0; k < jobs[i].sources.size() && made_by < 0; ++k)
                if (make_one(jobs[i].sources[k], thumb)) made_by = static_cast<int>(k);
            made(i, made_by);
        }
    };
    std::vector<std::jthread> pool;
    for (unsigned i = 1; i < std::min<std::size_t>(std::max(threads, 1u), jobs.size()); ++i) pool.emplace_back(work);
    work();
}

void make_thumbnails_in_background(const fs::path& vault_root, std::vector<ThumbnailJob> jobs) {
    if (jobs.empty()) return;
    try {
        ThumbnailWorker::instance().queue(vault_root, std::move(jobs));
    } catch (const std::exception&) {
        // No thread to be had: the health check or a rebuild makes them later.
    }
}

void wait_for_background_thumbnails() { ThumbnailWorker::instance().wait(); }

BackgroundThumbnailRowsHeld::BackgroundThumbnailRowsHeld() { ThumbnailWorker::instance().hold_rows(); }

BackgroundThumbnailRowsHeld::~BackgroundThumbnailRowsHeld() { ThumbnailWorker::instance().release_rows(); }

void stop_background_thumbnails() { ThumbnailWorker::instance().stop(); }

void set_index_progress_listener(std::function<void(const IndexProgress&)> listener) {
    std::lock_guard lock(progress().mu);
    progress().listener = std::move(listener);
    for (auto& t : progress().last) t = {};
}

void report_index_progress(const IndexProgress& p) {
    auto& g = progress();
    std::lock_guard lock(g.mu);
    if (!g.listener) return;
    auto& last = g.last[static_cast<int>(p.step)];
    const auto now = Clock::now();
    if (p.done < p.total && now - last < std::chrono::milliseconds(200)) return;
    last = now;
    g.listener(p);
}

}  // namespace brevonix::vault
