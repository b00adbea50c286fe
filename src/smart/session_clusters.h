#pragma once
// Creative sessions of an organise plan's batch: assets made within 30 minutes of their
// neighbour belong to one session, and every session of three or more is reported with a
// label, four thumbnails, its length and the tags and project proposed most for it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::smart_organize {

inline constexpr std::int64_t kSessionGapMs = 1'800'000;
inline constexpr std::size_t kMinSessionMembers = 3;

struct SessionClusterProposal {
    static constexpr std::string_view kRecordName = "SessionClusterProposal";
    std::string cluster_id;  // "sess_" and the earliest member's id
    std::string label;       // "{time} 创作批次（{n} 项 · #{tag}）"
    std::vector<std::string> asset_ids;  // earliest first
    std::vector<std::string> thumb_urls;  // of the first 4 members
    std::uint32_t time_span_minutes = 1;
    std::optional<std::string> suggested_project_name;
    std::vector<std::string> common_tags;  // up to 3, most frequent first
    template <class F>
    void fields(F& f) {
        f.req("cluster_id", cluster_id);
        f.req("label", label);
        f.req("asset_ids", asset_ids);
        f.req("thumb_urls", thumb_urls);
        f.req("time_span_minutes", time_span_minutes);
        f.opt("suggested_project_name", suggested_project_name);
        f.req("common_tags", common_tags);
    }
};

// One asset of the batch as the session step sees it.
struct SessionMember {
    std::string asset_id;
    std::int64_t source_created_at = 0;  // milliseconds since the Unix epoch
    std::string thumb_url;
    // What the plan proposes for it; none when it has no proposal.
    const std::vector<std::string>* suggested_tags = nullptr;
    const std::optional<std::string>* suggested_project_name = nullptr;
};

// The sessions of the batch in chronological order. Ties among tag or project counts go to
// the name that sorts first. Never fails.
std::vector<SessionClusterProposal> build_session_clusters(std::vector<SessionMember> members);

// "%m-%d %H:%M" of the UTC time, or "近期批次" when it lies outside the calendar.
std::string session_time_label(std::int64_t epoch_ms);

}  // namespace brevonix::smart_organize
