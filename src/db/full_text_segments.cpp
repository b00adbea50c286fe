#include "db/full_text_segments.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "db/sql_row.h"

namespace brevonix::db::full_text_fill_detail {

namespace {

// The parts' rows, read in batches on a thread of their own and handed over through a short
// queue: a batch holds rows of one table, each its first column (the id, renumbered) and the
// others as append_values writes them.
class PartReader {
public:
    enum Table : int { pages, terms, sizes };
    struct Batch {
        Table table = pages;
        std::string records;
    };

    explicit PartReader(const std::vector<CopiedPart>& parts) : parts_(parts), thread_([this] { run(); }) {}
    ~PartReader() {
        {
            std::lock_guard lock(mutex_);
            abandoned_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    PartReader(const PartReader&) = delete;
    PartReader& operator=(const PartReader&) = delete;

    // The next batch in order; nothing after the last. Rethrows what failed the reading.
    std::optional<Batch> next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !queue_.empty() || done_; });
        if (queue_.empty()) {
            if (failure_) std::rethrow_exception(failure_);
            return std::nullopt;
        }
        Batch b = std::move(queue_.front());
        queue_.pop_front();
        changed_.notify_all();
        return b;
    }

private:
    // A few megabytes in all: the copy comes at the end of a rebuild, when its memory peaks.
    static constexpr std::size_t kBatchBytes = 1 << 20;
    static constexpr std::size_t kBatchesQueued = 4;

    static Batch empty_batch(Table table) {
        Batch b{table, {}};
        // A page is a few kilobytes: the batch is full before it outgrows this.
        b.records.reserve(kBatchBytes + (kBatchBytes >> 2));
        return b;
    }

    void run() {
        try {
            for (const CopiedPart& part : parts_) {
                // Pages are numbered from their segment's id; the two records below it stay.
                const std::string pages_sql =
                    "SELECT id, block FROM f_data WHERE id > " + std::to_string(kSegmentRowBits);
                const bool read_all =
                    read(part, pages, pages_sql.c_str(),
                         [&](std::int64_t id) {
                             return (part.segment_of(id >> kSegmentShift) << kSegmentShift) | (id & kSegmentRowBits);
                         }) &&
                    read(part, terms, "SELECT segid, term, pgno FROM f_idx",
                         [&](std::int64_t id) { return part.segment_of(id); }) &&
                    read(part, sizes, "SELECT id, sz FROM f_docsize", [](std::int64_t id) { return id; });
                if (!read_all) break;
            }
        } catch (...) {
            std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
        }
        std::lock_guard lock(mutex_);
        done_ = true;
        changed_.notify_all();
    }

    // False when the copy was given up meanwhile.
    template <class First>
    bool read(const CopiedPart& part, Table table, const char* sql, First&& first) {
        RawRows from(*part.shard, sql);
        sqlite3_stmt* st = from.handle();
        Batch batch = empty_batch(table);
        while (from.step()) {
            put_u64le(batch.records, static_cast<std::uint64_t>(first(from.i64(0))));
            append_values(batch.records, st, 1, sqlite3_column_count(st) - 1);
            if (batch.records.size() >= kBatchBytes && !hand_over(std::exchange(batch, empty_batch(table))))
                return false;
        }
        return batch.records.empty() || hand_over(std::move(batch));
    }

    // False when the copy was given up.
    bool hand_over(Batch&& batch) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return queue_.size() < kBatchesQueued || abandoned_; });
        if (abandoned_) return false;
        queue_.push_back(std::move(batch));
        changed_.notify_all();
        return true;
    }

    const std::vector<CopiedPart>& parts_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> queue_;
    bool done_ = false;
    bool abandoned_ = false;
    std::exception_ptr failure_;
    std::thread thread_;  // last: started once the rest is made
};

}  // namespace

void copy_parts(SQLite::Database& db, const std::vector<CopiedPart>& parts) {
    RawRows put_page(db, "INSERT INTO assets_fts_data(id, block) VALUES (?1, ?2)");
    RawRows put_term(db, "INSERT INTO assets_fts_idx(segid, term, pgno) VALUES (?1, ?2, ?3)");
    RawRows put_size(db, "INSERT INTO assets_fts_docsize(id, sz) VALUES (?1, ?2)");
    PartReader reader(parts);
    while (auto batch = reader.next()) {
        RawRows& to = batch->table == PartReader::pages   ? put_page
                      : batch->table == PartReader::terms ? put_term
                                                          : put_size;
        sqlite3_stmt* st = to.handle();
        const int values = sqlite3_bind_parameter_count(st) - 1;
        const auto* p = reinterpret_cast<const unsigned char*>(batch->records.data());
        const auto* end = p + batch->records.size();
        while (p != end) {
            if (end - p < 8) throw bad_record();
            const int rc = sqlite3_bind_int64(st, 1, static_cast<std::int64_t>(get_u64le(p)));
            if (rc != SQLITE_OK) throw SQLite::Exception(db.getHandle(), rc);
            p += 8;
            bind_values(st, p, end, 2, values);
            (void)to.step();
            sqlite3_reset(st);
        }
    }
}

}  // namespace brevonix::db::full_text_fill_detail
