#pragma once
// The sample project is made of ordinary assets; only its fixed project id marks it.
#include <SQLiteCpp/Database.h>

#include <string_view>

namespace brevonix::vault {

inline constexpr std::string_view kSampleProjectId = "prj_sample_darkroom";
inline constexpr std::string_view kSampleTemplateId = "tpl_sample_darkroom";
inline constexpr std::string_view kSampleConversationId = "sample-conv-brev";
inline constexpr std::string_view kSampleBatchId = "sample_batch_grid";

// True when the sample project's row exists; any error counts as false.
bool has_sample_darkroom_project(SQLite::Database& db) noexcept;

}  // namespace brevonix::vault
