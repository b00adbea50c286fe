/*
 * Looks for the sample project with one primary-key lookup, catching exceptions here because one
 * leaving a noexcept function would end the process.
 */
#include "db/sample_marker.h"

#include <SQLiteCpp/Statement.h>

namespace brevonix::vault {

bool has_sample_darkroom_project(SQLite::Database& db) noexcept {
    try {
        SQLite::Statement st(db, "SELECT 1 FROM projects WHERE id = ?1 LIMIT 1");
        st.bind(1, std::string(kSampleProjectId));
        return st.executeStep();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace brevonix::vault
