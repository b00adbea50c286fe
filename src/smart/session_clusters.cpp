#include "smart/session_clusters.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace brevonix::smart_organize {

namespace {

constexpr std::size_t kSessionThumbCap = 4;
constexpr std::size_t kSessionTagCap = 3;
constexpr std::uint64_t kMsPerMinute = 60'000;
constexpr std::int64_t kMsPerDay = 86'400'000;
// The years the calendar functions cover.
constexpr std::int64_t kCalendarYearLimit = 262'143;

// How many milliseconds `later` lies after `earlier`, 0 when it does not; exact over the whole
// range of the two values, where the plain difference could overflow.
std::uint64_t later_by(std::int64_t later, std::int64_t earlier) {
    if (later <= earlier) return 0;
    return static_cast<std::uint64_t>(later) - static_cast<std::uint64_t>(earlier);
}

// Names by count, highest first, ties by name.
std::vector<std::string> session_names_by_count(const std::map<std::string, std::uint64_t>& counts) {
    std::vector<std::pair<std::string, std::uint64_t>> ranked(counts.begin(), counts.end());
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> out;
    out.reserve(ranked.size());
    for (auto& [name, count] : ranked) out.push_back(std::move(name));
    return out;
}

SessionClusterProposal close_session(const std::vector<const SessionMember*>& members) {
    SessionClusterProposal c;
    const SessionMember& first = *members.front();
    const std::uint64_t minutes = later_by(members.back()->source_created_at, first.source_created_at) / kMsPerMinute;
    c.time_span_minutes = minutes <= 1 ? 1 : static_cast<std::uint32_t>(std::min<std::uint64_t>(minutes, UINT32_MAX));
    std::map<std::string, std::uint64_t> tag_counts, project_counts;
    for (const SessionMember* m : members) {
        c.asset_ids.push_back(m->asset_id);
        if (c.thumb_urls.size() < kSessionThumbCap) c.thumb_urls.push_back(m->thumb_url);
        if (m->suggested_tags)
            for (const auto& tag : *m->suggested_tags) ++tag_counts[tag];
        if (m->suggested_project_name && *m->suggested_project_name) ++project_counts[**m->suggested_project_name];
    }
    c.common_tags = session_names_by_count(tag_counts);
    if (c.common_tags.size() > kSessionTagCap) c.common_tags.resize(kSessionTagCap);
    if (!project_counts.empty()) c.suggested_project_name = session_names_by_count(project_counts).front();
    c.cluster_id = "sess_" + first.asset_id;
    const std::string suffix = c.common_tags.empty() ? std::string() : fmt::format(" · #{}", c.common_tags.front());
    c.label = fmt::format("{} 创作批次（{} 项{}）", session_time_label(first.source_created_at), members.size(), suffix);
    return c;
}

}  // namespace

std::string session_time_label(std::int64_t epoch_ms) {
    // Days and the time of day, rounding towards the past for times before 1970.
    std::int64_t days = epoch_ms / kMsPerDay;
    std::int64_t rest = epoch_ms % kMsPerDay;
    if (rest < 0) {
        rest += kMsPerDay;
        --days;
    }
    // Civil date of a day count (proleptic Gregorian calendar).
    const std::int64_t z = days + 719'468;
    const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
    const std::int64_t doe = z - era * 146'097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    if (year > kCalendarYearLimit || year < -kCalendarYearLimit) return "近期批次";
    const std::int64_t minute_of_day = rest / 60'000;
    return fmt::format("{:02}-{:02} {:02}:{:02}", month, day, minute_of_day / 60, minute_of_day % 60);
}

std::vector<SessionClusterProposal> build_session_clusters(std::vector<SessionMember> members) {
    std::stable_sort(members.begin(), members.end(), [](const SessionMember& a, const SessionMember& b) {
        return a.source_created_at < b.source_created_at;
    });
    std::vector<SessionClusterProposal> out;
    std::vector<const SessionMember*> current;
    auto close = [&] {
        if (current.size() >= kMinSessionMembers) out.push_back(close_session(current));
        current.clear();
    };
    for (const SessionMember& m : members) {
        if (!current.empty() && later_by(m.source_created_at, current.back()->source_created_at) > static_cast<std::uint64_t>(kSessionGapMs))
            close();
        current.push_back(&m);
    }
    close();
    return out;
}

}  // namespace brevonix::smart_organize
