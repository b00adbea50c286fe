#pragma once
// The lineage family summary, the lineage picks and the kept totals of a rebuild, worked out on
// a thread of their own while the index's connection makes its indexes and full-text index.
// Each asset row the rebuild writes is written again, the same way and in the same order, into
// a scratch database with the same asset and link tables; after the last row, that database
// gets the indexes the summaries read and fills the summaries with the index's own statements.
// The index then takes the summaries' rows as they are, instead of reading all of its rows
// once more on its one writing connection.
#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vault/rebuild_rows.h"

namespace brevonix::vault {

// One asset row as the rebuild wrote it to the index, with what the writer resolved of it.
struct MirroredRow {
    std::string id;
    std::unique_ptr<AssetRow> row;
    std::optional<std::string> project;
    std::optional<std::string> category;
    std::optional<std::string> conversation;
    std::optional<std::string> thumb;
    std::vector<std::string> tag_ids;      // the tag links written, in order
    std::vector<std::string> project_ids;  // the project links written, in order
    bool repeated = false;                 // a row of its id was written before it
};

class SummaryMirror {
public:
    // Reads the tables' and indexes' statements from `index` (inside the rebuild's
    // transaction, before its indexes are dropped) and starts the mirror's thread, which makes
    // its database in `scratch_dir` under the temporary prefix. A mirror that cannot start
    // takes no rows and copies nothing.
    SummaryMirror(SQLite::Database& index, const std::filesystem::path& scratch_dir);
    // Stops the thread and removes the scratch database.
    ~SummaryMirror();
    SummaryMirror(const SummaryMirror&) = delete;
    SummaryMirror& operator=(const SummaryMirror&) = delete;

    // The next rows in writing order; waits while the mirror is a few batches behind. Rows
    // given to a mirror that failed are dropped at once.
    void add(std::vector<MirroredRow>&& rows);

    // After the last row: the mirror makes its indexes and fills its summaries.
    void rows_done();

    // Waits for the summaries and puts them in place of `index`'s (the family summary, the
    // picks and the kept totals, whose triggers come back). False, with `index` untouched, when
    // the mirror failed or missed a row: the caller then fills them from the rows itself.
    bool copy_into(SQLite::Database& index);

    // How long `add` and `copy_into` waited for the mirror.
    double waited_seconds() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace brevonix::vault
