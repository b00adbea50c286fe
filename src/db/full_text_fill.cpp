#include "db/full_text_fill.h"

#include <SQLiteCpp/Statement.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/atomic_write.h"
#include "common/random_hex.h"
#include "common/thread_priority.h"
#include "common/unique_fd.h"
#include "db/full_text_records.h"
#include "db/full_text_segments.h"
#include "db/sql_row.h"

namespace brevonix::db {

namespace fs = std::filesystem;

namespace {

constexpr const char* kColumnList = "title, user_prompt, revised_prompt, thread_context, notes, extracted_text";

// The index's table as the schema makes it, without its white space.
constexpr std::string_view kExpectedTable =
    "CREATEVIRTUALTABLEassets_ftsUSINGfts5(title,user_prompt,revised_prompt,thread_context,notes,extracted_text,"
    "content='asset_search_source',content_rowid='asset_rowid',tokenize='trigram')";

}  // namespace

namespace full_text_fill_detail {

// One row's indexed values, copied with their storage class so that the worker tokenises
// exactly what the plain fill reads from the content view.
class Row {
public:
    explicit Row(sqlite3_stmt* st) : rowid_(sqlite3_column_int64(st, 0)) {
        for (std::size_t i = 0; i < kColumns; ++i) {
            values_[i] = sqlite3_value_dup(sqlite3_column_value(st, static_cast<int>(i + 1)));
            if (!values_[i]) throw std::bad_alloc();
        }
    }
    Row(Row&& o) noexcept : rowid_(o.rowid_), values_(std::exchange(o.values_, {})) {}
    Row& operator=(Row&&) = delete;
    Row(const Row&) = delete;
    ~Row() {
        for (sqlite3_value* v : values_) sqlite3_value_free(v);
    }

    std::int64_t rowid() const { return rowid_; }
    sqlite3_value* value(std::size_t i) const { return values_[i]; }

private:
    std::int64_t rowid_;
    std::array<sqlite3_value*, kColumns> values_{};
};

using Batch = std::vector<Row>;

}  // namespace full_text_fill_detail

using full_text_fill_detail::Batch;
using full_text_fill_detail::Row;

namespace {

using namespace full_text_fill_detail;


// The spool's records: the length of the rest (8 bytes, little-endian), the rowid (varint),
// then each indexed column as its storage class (one byte) and value: 8 bytes for an integer
// or a real, a varint length and the bytes for text or a blob, nothing for NULL.
constexpr std::size_t kLengthBytes = 8;
// The file offset of every this many records is kept, for cutting the file into shares.
constexpr std::uint64_t kSpoolMarkEvery = 256;
// Chunks of the spool waiting for its writing thread, at most.
constexpr std::size_t kSpoolChunksQueued = 4;
constexpr std::uint64_t kSpoolDiskMargin = 512ULL << 20;

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error(std::string("cannot write the full-text spool: ") + std::strerror(errno));
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

struct FullTextSpool::State {
    UniqueFd fd;
    std::size_t chunk_bytes = 0;
    std::string buffer;
    std::uint64_t appended = 0;  // bytes handed to the writing thread
    std::uint64_t records = 0;
    std::vector<std::uint64_t> marks;  // offset of records 0, kSpoolMarkEvery, ...
    std::atomic<bool> failed{false};

    // The writing thread and what it is handed.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> queue;  // under the mutex
    bool closing = false;           // under the mutex
    std::uint64_t written = 0;      // by the writing thread
    std::thread thread;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { close(); }

    void add(std::int64_t rowid, const FullTextValues& values) {
        if (failed.load(std::memory_order_relaxed)) return;
        if (records % kSpoolMarkEvery == 0) marks.push_back(appended + buffer.size());
        // The length first, filled in once the record is written.
        const std::size_t start = buffer.size();
        buffer.append(kLengthBytes, '\0');
        put_varint(buffer, static_cast<std::uint64_t>(rowid));
        // As append_values writes a row read from the table.
        for (const auto& value : values) {
            if (!value) {
                buffer.push_back(static_cast<char>(SQLITE_NULL));
                continue;
            }
            buffer.push_back(static_cast<char>(SQLITE_TEXT));
            put_varint(buffer, value->size());
            buffer.append(*value);
        }
        const std::uint64_t length = buffer.size() - start - kLengthBytes;
        for (std::size_t i = 0; i < kLengthBytes; ++i)
            buffer[start + i] = static_cast<char>((length >> (8 * i)) & 0xff);
        ++records;
        if (buffer.size() >= chunk_bytes) flush();
    }

    // Hands the buffer to the writing thread, waiting while it has enough to do.
    void flush() {
        if (failed.load(std::memory_order_relaxed) || buffer.empty() || !fd) return;
        std::unique_lock lock(mutex);
        if (!thread.joinable()) {
            try {
                thread = std::thread([this] { write_queued(); });
            } catch (const std::system_error&) {
                failed = true;  // declined by the filler, as a spool without its file
                return;
            }
        }
        changed.wait(lock, [&] { return queue.size() < kSpoolChunksQueued; });
        appended += buffer.size();
        queue.push_back(std::move(buffer));
        buffer = std::string();
        buffer.reserve(chunk_bytes + chunk_bytes / 4);
        changed.notify_all();
    }

    // Everything added is in the file (or the spool failed), and the thread is gone.
    void close() {
        flush();
        {
            std::lock_guard lock(mutex);
            closing = true;
        }
        changed.notify_all();
        if (thread.joinable()) thread.join();
    }

    void write_queued() {
        std::unique_lock lock(mutex);
        while (true) {
            changed.wait(lock, [&] { return closing || !queue.empty(); });
            if (queue.empty()) return;
            std::string chunk = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            if (!failed.load(std::memory_order_relaxed)) write_chunk(chunk);
            chunk = std::string();
            lock.lock();
            changed.notify_all();
        }
    }

    void write_chunk(const std::string& chunk) {
        // The index being written needs the disk more: the spool keeps at least as much free
        // space as it takes, and a margin, or lets its file go.
        struct statvfs fs_info {};
        if (::fstatvfs(fd.get(), &fs_info) == 0) {
            const std::uint64_t free_bytes = static_cast<std::uint64_t>(fs_info.f_bavail) * fs_info.f_frsize;
            if (free_bytes < 2 * (written + chunk.size()) + kSpoolDiskMargin) {
                failed = true;
                return;
            }
        }
        try {
            write_all(fd.get(), chunk.data(), chunk.size());
            written += chunk.size();
        } catch (const std::exception&) {
            failed = true;
        }
    }
};

FullTextSpool::FullTextSpool(const fs::path& scratch_dir, std::size_t chunk_bytes) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.chunk_bytes = chunk_bytes;
    // The rows' text, readable by the owner alone while it exists, under a new name, and gone
    // from the folder at once: the space comes back when the spool is let go, even after a crash.
    const fs::path path =
        scratch_dir / (std::string(media::kAtomicTempPrefix) + "fulltext-" + generate_random_hex(12) + ".spool");
    s.fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!s.fd) {
        s.failed = true;
        return;
    }
    ::unlink(path.c_str());
}

void FullTextSpool::add(std::int64_t rowid, const FullTextValues& values) { state_->add(rowid, values); }

FullTextSpool::~FullTextSpool() = default;
FullTextSpool::FullTextSpool(FullTextSpool&&) noexcept = default;

struct FullTextFiller::State {
    SQLite::Database& db;
    fs::path scratch_dir;
    FullTextFillOptions options;
    std::vector<std::pair<std::string, std::string>> settings;  // the main table's, but its version

    // Each worker takes one contiguous range of rowids, so that its segment covers that range
    // alone, as the segments FTS5 writes itself do: a search over part of the rowids then
    // reads few segments.
    struct Worker {
        fs::path path;
        std::unique_ptr<SQLite::Database> shard;
        std::thread thread;
        std::string error;
        std::uint64_t rows = 0;
        std::deque<Batch> queue;  // under the state's mutex
        bool fed = false;         // nothing more will be queued
        // Fed from the spool instead: the part of its file this worker reads.
        std::uint64_t spool_from = 0, spool_to = 0;
        std::chrono::steady_clock::time_point done_at{};
    };
    std::vector<Worker> workers;
    UniqueFd spool;  // the spool's file, when the workers read it

    std::mutex mutex;
    std::condition_variable changed;
    bool failed = false;
    std::uint64_t fed = 0;
    std::string cookie;
    std::chrono::steady_clock::time_point started{};

    State(SQLite::Database& d, fs::path dir, FullTextFillOptions o) : db(d), scratch_dir(std::move(dir)), options(o) {}

    std::optional<Batch> next(Worker& w) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !w.queue.empty() || w.fed; });
        if (w.queue.empty()) return std::nullopt;
        Batch b = std::move(w.queue.front());
        w.queue.pop_front();
        changed.notify_all();
        return b;
    }

    static constexpr std::size_t kFull = std::numeric_limits<std::size_t>::max();

    // A worker still to be fed whose queue has room, the one after `last` first; nothing when
    // every worker is fed or one failed. When every queue is full: `kFull` if `wait` is false,
    // else the first worker with room once there is one.
    std::optional<std::size_t> room(std::size_t last, bool wait) {
        std::unique_lock lock(mutex);
        while (true) {
            if (failed) return std::nullopt;
            bool waiting = false;
            for (std::size_t i = 1; i <= workers.size(); ++i) {
                const std::size_t k = (last + i) % workers.size();
                if (workers[k].fed) continue;
                waiting = true;
                if (workers[k].queue.size() < options.batches_queued) return k;
            }
            if (!waiting) return std::nullopt;
            if (!wait) return kFull;
            changed.wait(lock);
        }
    }

    void hand_out(Worker& w, Batch&& batch, bool last) {
        std::lock_guard lock(mutex);
        if (!batch.empty()) w.queue.push_back(std::move(batch));
        w.fed = w.fed || last;
        changed.notify_all();
    }

    void close() {
        std::lock_guard lock(mutex);
        for (Worker& w : workers) w.fed = true;
        changed.notify_all();
    }

    void run(Worker& w) {
        // The connection's own work (the indexes made meanwhile) goes first.
        lower_this_thread_priority();
        try {
            // The rows' text, readable by the owner alone, as the index is; a new name, never
            // a file or link that was there.
            UniqueFd made(::open(w.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
            if (!made) throw std::runtime_error("cannot make " + w.path.string());
            ::fchmod(made.get(), 0600);
            w.shard = std::make_unique<SQLite::Database>(w.path.string(), SQLite::OPEN_READWRITE);
            SQLite::Database& shard = *w.shard;
            // Large pages, as the index has: FTS5's segment pages (about 4 KB each) fit in one
            // page of the scratch file rather than spilling over two.
            shard.exec(
                "PRAGMA page_size = 16384; PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"
                "PRAGMA locking_mode = EXCLUSIVE; PRAGMA cache_size = -4096");
            shard.exec(std::string("CREATE VIRTUAL TABLE f USING fts5(") + kColumnList +
                       ", content='', tokenize='trigram')");
            SQLite::Statement set(shard, "INSERT INTO f(f, rank) VALUES (?1, ?2)");
            for (const auto& [key, value] : settings) {
                set.reset();
                set.bind(1, key);
                set.bind(2, value);
                set.exec();
            }
            set.reset();
            set.bind(1, "hashsize");
            set.bind(2, static_cast<int64_t>(options.hash_bytes));
            set.exec();
            // The share's segments are left as they are written and merged once, at the end
            // ('optimize' below). FTS5's own merging while rows go in would rewrite every term's
            // entries several times over: about a third of a worker's time. A level holds at most
            // 1,999 segments before FTS5 merges anyway; a worker's share writes far fewer.
            for (const auto& [key, value] : {std::pair{"automerge", 0}, std::pair{"crisismerge", 1999}}) {
                set.reset();
                set.bind(1, key);
                set.bind(2, value);
                set.exec();
            }

            shard.exec("BEGIN");
            const std::string insert_sql =
                std::string("INSERT INTO f(rowid, ") + kColumnList + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
            RawRows insert(shard, insert_sql.c_str());
            sqlite3_stmt* st = insert.handle();
            if (spool) {
                insert_spooled(w, insert);
            } else {
                while (auto batch = next(w)) {
                    for (const Row& r : *batch) {
                        int rc = sqlite3_bind_int64(st, 1, r.rowid());
                        for (std::size_t i = 0; i < kColumns && rc == SQLITE_OK; ++i)
                            rc = sqlite3_bind_value(st, static_cast<int>(i + 2), r.value(i));
                        if (rc != SQLITE_OK) throw SQLite::Exception(shard.getHandle(), rc);
                        (void)insert.step();
                        sqlite3_reset(st);
                        ++w.rows;
                    }
                }
            }
            shard.exec("COMMIT");
            {
                std::lock_guard lock(mutex);
                if (failed) return;  // the fill is given up: no need to merge
            }
            // One segment for the share: the index gets one segment per worker.
            shard.exec("INSERT INTO f(f) VALUES('optimize')");
        } catch (const std::exception& e) {
            std::lock_guard lock(mutex);
            w.error = e.what();
            failed = true;
            changed.notify_all();
        }
        w.done_at = std::chrono::steady_clock::now();
    }

    bool given_up() {
        std::lock_guard lock(mutex);
        return failed;
    }

    // The worker's part of the spool, record by record, read in pieces of a megabyte or so.
    void insert_spooled(Worker& w, RawRows& insert) {
        sqlite3_stmt* st = insert.handle();
        std::vector<unsigned char> buf(1 << 20);
        std::size_t have = 0, pos = 0;
        std::uint64_t at = w.spool_from;
        // Makes `need` bytes from `pos` on available; false at the end of the part.
        auto available = [&](std::size_t need) {
            if (have - pos >= need) return true;
            std::memmove(buf.data(), buf.data() + pos, have - pos);
            have -= pos;
            pos = 0;
            if (buf.size() < need) buf.resize(std::max(need, buf.size() * 2));
            while (have < need) {
                if (at == w.spool_to) return false;
                const std::size_t want =
                    static_cast<std::size_t>(std::min<std::uint64_t>(buf.size() - have, w.spool_to - at));
                const ssize_t n = ::pread(spool.get(), buf.data() + have, want, static_cast<off_t>(at));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) throw std::runtime_error("cannot read the full-text spool");
                have += static_cast<std::size_t>(n);
                at += static_cast<std::uint64_t>(n);
            }
            return true;
        };
        while (available(kLengthBytes)) {
            const std::uint64_t length = get_u64le(buf.data() + pos);
            if (length > w.spool_to - w.spool_from) throw bad_record();
            pos += kLengthBytes;
            if (!available(static_cast<std::size_t>(length))) throw bad_record();
            const unsigned char* p = buf.data() + pos;
            const unsigned char* end = p + length;
            std::uint64_t rowid = 0;
            if (!get_varint(p, end, rowid)) throw bad_record();
            const int rc = sqlite3_bind_int64(st, 1, static_cast<std::int64_t>(rowid));
            if (rc != SQLITE_OK) throw SQLite::Exception(sqlite3_db_handle(st), rc);
            bind_values(st, p, end, 2, static_cast<int>(kColumns));
            if (p != end) throw bad_record();
            (void)insert.step();
            sqlite3_reset(st);
            pos += static_cast<std::size_t>(length);
            if (++w.rows % kSpoolMarkEvery == 0 && given_up()) return;
        }
    }

    // Checks that the full-text table is the known one, keeps its settings and empties it.
    bool empty_index() {
        settings.clear();
        {
            SQLite::Statement table(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'assets_fts'");
            if (!table.executeStep()) return false;
            std::string compact;
            for (char c : table.getColumn(0).getString())
                if (c != ' ' && c != '\n' && c != '\t' && c != '\r') compact.push_back(c);
            if (compact != kExpectedTable) return false;
            SQLite::Statement read(db, "SELECT k, v FROM assets_fts_config WHERE k <> 'version'");
            while (read.executeStep())
                settings.emplace_back(read.getColumn(0).getString(), read.getColumn(1).getString());
        }
        // Emptied through the table itself, which also makes it part of this transaction (its
        // cached structure is dropped at the end of finish()).
        db.exec("INSERT INTO assets_fts(assets_fts) VALUES('delete-all')");
        const auto empty = decode_structure(row_blob(db, "assets_fts_data", kStructureRow));
        if (!empty || !empty->levels.empty()) return false;
        cookie = empty->cookie;
        for (unsigned i = 0; i < options.workers; ++i) {
            auto& w = workers.emplace_back();
            const std::string name = std::string(media::kAtomicTempPrefix) + "fulltext-" + generate_random_hex(12);
            w.path = scratch_dir / (name + ".db");
        }
        return true;
    }

    void start_workers() {
        started = std::chrono::steady_clock::now();
        for (auto& w : workers) w.thread = std::thread([this, &w] { run(w); });
    }

    void join() {
        close();
        for (Worker& w : workers)
            if (w.thread.joinable()) w.thread.join();
    }

    void remove_scratch() {
        for (Worker& w : workers) {
            w.shard.reset();
            std::error_code ec;
            fs::remove(w.path, ec);
        }
    }
};

FullTextFiller::FullTextFiller(SQLite::Database& db, fs::path scratch_dir, FullTextFillOptions options)
    : state_(std::make_unique<State>(db, std::move(scratch_dir), options)) {
    state_->options.workers = std::max(1u, options.workers);
    state_->options.rows_per_batch = std::max<std::size_t>(1, options.rows_per_batch);
    state_->options.batches_queued = std::max<std::size_t>(1, options.batches_queued);
}

FullTextFiller::~FullTextFiller() {
    {
        std::lock_guard lock(state_->mutex);
        state_->failed = true;  // a feed still waiting for room gives up
        for (auto& w : state_->workers) w.queue.clear();
    }
    state_->join();
    state_->remove_scratch();
}

std::uint64_t FullTextFiller::rows() const { return state_->fed; }

double FullTextFiller::tokenising_seconds() const {
    const State& s = *state_;
    auto last = s.started;
    for (const auto& w : s.workers) last = std::max(last, w.done_at);
    return std::chrono::duration<double>(last - s.started).count();
}

bool FullTextFiller::feed(const std::function<bool()>& meanwhile) {
    State& s = *state_;
    if (!s.empty_index()) return false;
    s.start_workers();

    // The rowids cut into one range a worker, each read by a statement of its own on this
    // connection; a batch is read for whichever worker has room in its queue.
    std::int64_t low = 0, high = -1;
    {
        SQLite::Statement bounds(s.db, "SELECT MIN(rowid), MAX(rowid) FROM assets");
        if (bounds.executeStep() && !bounds.getColumn(0).isNull()) {
            low = bounds.getColumn(0).getInt64();
            high = bounds.getColumn(1).getInt64();
        }
    }
    const std::string read_sql =
        std::string("SELECT asset_rowid, ") + kColumnList +
        " FROM asset_search_source WHERE asset_rowid >= ?1 AND asset_rowid <= ?2 ORDER BY asset_rowid";
    std::vector<std::unique_ptr<RawRows>> ranges;
    const std::uint64_t span = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low) + 1;
    const std::uint64_t share = span / s.workers.size(), extra = span % s.workers.size();
    auto start_of = [&](std::uint64_t k) {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(low) + k * share + std::min(k, extra));
    };
    for (std::size_t k = 0; k < s.workers.size(); ++k) {
        const std::int64_t from = start_of(k), to = start_of(k + 1) - 1;
        auto& range = ranges.emplace_back(std::make_unique<RawRows>(s.db, read_sql.c_str()));
        sqlite3_bind_int64(range->handle(), 1, from);
        sqlite3_bind_int64(range->handle(), 2, to);
    }
    std::size_t last = s.workers.size() - 1;
    bool other_work = static_cast<bool>(meanwhile);
    while (auto k = s.room(last, !other_work)) {
        if (*k == State::kFull) {
            other_work = meanwhile();
            continue;
        }
        last = *k;
        Batch batch;
        batch.reserve(s.options.rows_per_batch);
        bool more = true;
        RawRows& range = *ranges[*k];
        while (batch.size() < s.options.rows_per_batch && (more = range.step())) batch.emplace_back(range.handle());
        s.fed += batch.size();
        s.hand_out(s.workers[*k], std::move(batch), !more);
    }
    s.close();
    return true;
}

bool FullTextFiller::feed(FullTextSpool&& spool) {
    State& s = *state_;
    FullTextSpool::State& sp = *spool.state_;
    sp.close();
    if (sp.failed) return false;
    // Every row written was copied (rows are only added while spooling); with as many rows as
    // copies, none was replaced since.
    if (static_cast<std::uint64_t>(s.db.execAndGet("SELECT COUNT(*) FROM assets").getInt64()) != sp.records)
        return false;
    if (!s.empty_index()) return false;
    // One run of whole records a worker, cut at the kept offsets.
    const std::size_t marks = sp.marks.size(), n = s.workers.size();
    for (std::size_t k = 0; k < n; ++k) {
        auto& w = s.workers[k];
        w.spool_from = k * marks / n < marks ? sp.marks[k * marks / n] : sp.appended;
        w.spool_to = (k + 1) * marks / n < marks ? sp.marks[(k + 1) * marks / n] : sp.appended;
        w.fed = true;
    }
    s.fed = sp.records;
    s.spool = std::move(sp.fd);
    s.start_workers();
    return true;
}

void FullTextFiller::finish() {
    State& s = *state_;
    s.join();
    for (const auto& w : s.workers)
        if (!w.error.empty()) throw std::runtime_error("a full-text worker failed: " + w.error);

    // No savepoint around the copy: over an existing library its pages reuse the old index's,
    // and a savepoint would write each of those aside once more (gigabytes at a million). A
    // copy that fails is undone by emptying the table again.
    try {
        Structure whole;
        whole.cookie = s.cookie;
        std::vector<Segment> segments;
        std::size_t top_level = 0;
        std::vector<std::uint64_t> totals(kColumns + 1, 0);
        std::uint64_t rows = 0;

        // Each part's segments get the next free ids; its pages, terms and sizes are then read
        // on a thread of their own while this connection writes them (most of the time goes to
        // the writing, and the reading is no longer in its way).
        std::vector<CopiedPart> parts;
        for (auto& w : s.workers) {
            if (w.rows == 0) continue;
            SQLite::Database& shard = *w.shard;
            const auto part = decode_structure(row_blob(shard, "f_data", kStructureRow));
            const auto averages = decode_averages(row_blob(shard, "f_data", kAveragesRow));
            if (!part || !averages || averages->empty())
                throw std::runtime_error("a full-text part is not in the expected form");
            for (std::size_t i = 0; i < totals.size(); ++i) totals[i] += (*averages)[i];
            rows += w.rows;
            whole.write_counter += part->write_counter;

            CopiedPart& copied =
                parts.emplace_back(CopiedPart{&shard, std::vector<std::int64_t>(kMaxSegmentId + 1, 0)});
            for (std::size_t l = 0; l < part->levels.size(); ++l) {
                for (const Segment& old : part->levels[l]) {
                    Segment seg = old;
                    seg.id = segments.size() + 1;
                    if (seg.id > kMaxSegmentId) throw std::runtime_error("too many full-text segments");
                    copied.renumbered[old.id] = static_cast<std::int64_t>(seg.id);
                    segments.push_back(seg);
                    top_level = std::max(top_level, l);
                }
            }
        }
        if (rows != s.fed) throw std::runtime_error("the full-text workers did not index every row");
        copy_parts(s.db, parts);

        // The segments from the highest level any part reached upwards, fewer to a level than
        // start an automatic merge, so that the next writes do not begin by merging them.
        std::size_t per_level = 3;
        for (const auto& [key, value] : s.settings)
            if (key == "automerge") per_level = static_cast<std::size_t>(std::max(2, std::atoi(value.c_str())) - 1);
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const std::size_t level = top_level + i / per_level;
            if (level >= kMaxLevels) throw std::runtime_error("too many full-text levels");
            if (whole.levels.size() <= level) whole.levels.resize(level + 1);
            whole.levels[level].push_back(segments[i]);
        }
        std::string averages;
        if (rows > 0)
            for (std::uint64_t v : totals) put_varint(averages, v);
        SQLite::Statement put_record(s.db, "INSERT OR REPLACE INTO assets_fts_data(id, block) VALUES (?1, ?2)");
        put_record.bind(1, static_cast<int64_t>(kAveragesRow));
        put_record.bind(2, averages.data(), static_cast<int>(averages.size()));
        put_record.exec();
        const std::string structure = encode_structure(whole);
        put_record.reset();
        put_record.bind(1, static_cast<int64_t>(kStructureRow));
        put_record.bind(2, structure.data(), static_cast<int>(structure.size()));
        put_record.exec();
    } catch (...) {
        // Unless SQLite ended the transaction itself (a full disk, say), the pages copied so far
        // go: FTS5 empties its tables whatever its structure record says.
        if (!sqlite3_get_autocommit(s.db.getHandle())) {
            try {
                s.db.exec("INSERT INTO assets_fts(assets_fts) VALUES('delete-all')");
            } catch (const SQLite::Exception&) {
                // left as it is: the callers refill the table with FTS5's 'rebuild', which empties it first
            }
            // FTS5 forgets its cached structure when rolled back to a savepoint.
            try {
                s.db.exec("SAVEPOINT full_text_reload; ROLLBACK TO full_text_reload; RELEASE full_text_reload");
            } catch (const SQLite::Exception&) {
                // the failure above is the one reported
            }
        }
        throw;
    }
    // Should the table on this connection have read its structure again since it emptied
    // itself, rolling back to a savepoint makes it drop what it read.
    s.db.exec("SAVEPOINT full_text_reload; ROLLBACK TO full_text_reload; RELEASE full_text_reload");
    s.remove_scratch();
}

}  // namespace brevonix::db
