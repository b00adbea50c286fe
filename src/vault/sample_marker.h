#pragma once
// The sample project is made of ordinary assets; only its fixed project id marks it.
#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <string_view>

namespace brevonix::vault {

inline constexpr std::string_view kSampleProjectId = "prj_sample_darkroom";

// True when the sample project's row exists; any error counts as false.
bool has_sample_darkroom_project(SQLite::Database& db) noexcept;

// Seeds the sample project into an empty vault. The sample material and its seeding arrive
// with the ingest pipeline; until then this adds nothing (its callers ignore the outcome).
void seed_sample_darkroom_project(const std::filesystem::path& vault_root, SQLite::Database& db) noexcept;

}  // namespace brevonix::vault
