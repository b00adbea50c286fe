#pragma once
// The assets a free-text search finds, as a set of rowids: for every term, the rows whose
// indexed text holds it (the full-text table), whose conversation title holds it, or that
// carry a tag whose name holds it; the set is what all terms have in common. On a large
// index the full-text table is read in rowid ranges on connections of their own, in
// parallel, while the caller goes on with its own work; a term found in few rows is read on
// the caller's connection alone. The connections are kept warm between searches
// (ConnectionKeeper); with workers, the caller's thread takes one too for its own long
// reads.
#include <SQLiteCpp/Database.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "db/connection_keeper.h"
#include "db/sql_row.h"

namespace brevonix::db {


// The smallest and largest rowid of a table; {0, -1} when it is empty.
enum class RowidTable { Assets, Conversations };
std::pair<std::int64_t, std::int64_t> rowid_bounds(SQLite::Database& db, RowidTable table);

struct TextTerm {
    std::string phrase;   // the full-text query: the term as one quoted phrase
    std::string pattern;  // the LIKE pattern: the term between two "%"
};

// Distinct rowids with a quick membership test.
class RowidSet {
public:
    RowidSet() = default;
    // `rowids` sorted and without repeats.
    explicit RowidSet(std::vector<std::int64_t> rowids);

    bool contains(std::int64_t rowid) const;
    std::size_t size() const { return rowids_.size(); }
    const std::vector<std::int64_t>& rowids() const { return rowids_; }

private:
    std::vector<std::int64_t> rowids_;
    // A bit per rowid from rowids_.front() on, where the rowids are dense enough for it.
    std::vector<std::uint64_t> bits_;
};

// Gathers the set for `terms` (at least one). The work starts in the constructor; wait()
// returns the set. A part that failed on a worker's connection is done again on `db`, so
// errors surface as errors of `db` (AppError from the database layer's text).
class TextMatches {
public:
    TextMatches(SQLite::Database& db, std::vector<TextTerm> terms);
    ~TextMatches();
    TextMatches(const TextMatches&) = delete;
    TextMatches& operator=(const TextMatches&) = delete;

    // Workers are running: the caller's connection is free meanwhile.
    bool parallel() const { return !threads_.empty(); }
    // Every worker has finished (always true without workers).
    bool ready() const;
    // The set; gathered on `db` now if there are no workers. Call once.
    RowidSet wait();

    // Runs fn(SQLite::Database&) on the caller thread's kept connection, or on the caller's
    // connection when there is none or fn failed on the kept one (so fn may run twice and
    // must start afresh; it must not call on_reader itself). A failure on the caller's
    // connection throws AppError with the database layer's text.
    template <class Fn>
    decltype(auto) on_reader(Fn&& fn) {
        if (own_) {
            try {
                return fn(own_.db());
            } catch (const SQLite::Exception&) {
                own_.discard();
            } catch (const ColumnError& e) {
                throw_app_error(e.what());
            }
        }
        return sqlite_errors_as_app_errors([&]() -> decltype(auto) { return fn(db_); });
    }

    // The rows of the index, by rowid: first and last, and their span.
    std::int64_t first_rowid() const { return first_; }
    std::int64_t span() const { return last_ >= first_ ? last_ - first_ + 1 : 0; }

private:
    // Where a piece of work finds rows: the full-text table, conversation titles, tag names.
    enum class Source { FullText, Titles, Tags };
    // One piece of work, for every term: the full-text rows in [low, high], the rows of the
    // conversations in [low, high] whose title holds the term, or the rows carrying a tag whose
    // name holds it.
    struct Part {
        Source source = Source::FullText;
        std::int64_t low = 0;
        std::int64_t high = -1;
        std::vector<std::vector<std::int64_t>> per_term;
        // The first term's full-text rows, where the probe found all of them.
        std::optional<std::vector<std::int64_t>> first_term;
        std::exception_ptr error;
        bool done = false;
    };

    void run_part(SQLite::Database& conn, Part& part) const;
    // A thread that runs `part` on a kept connection of its own; a counted one counts
    // towards ready().
    std::thread start(Part& part, const std::string& path, bool counted);
    // A counted thread that takes the full-text ranges not taken yet, one after the other, on
    // a kept connection of its own.
    std::thread start_ranges(const std::string& path);

    SQLite::Database& db_;
    ConnectionKeeper::Lease own_;  // the caller thread's kept connection, when there are workers
    std::vector<TextTerm> terms_;
    std::int64_t first_ = 0;
    std::int64_t last_ = -1;
    std::vector<Part> parts_;
    std::vector<std::thread> threads_;
    std::vector<std::thread> sides_;  // the titles read beside few full-text rows
    std::atomic<std::size_t> finished_{0};
    std::size_t text_parts_ = 0;  // the full-text ranges: the first parts
    std::atomic<std::size_t> next_range_{0};
};

}  // namespace brevonix::db
