#include "core/extension_hub_state.h"

#include <algorithm>

#include "common/text.h"

namespace brevonix::extension_hub {

namespace {

// The argument trimmed, or nothing when it is absent or blank.
std::optional<std::string_view> given_trimmed(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    const std::string_view t = text::trim(*s);
    if (t.empty()) return std::nullopt;
    return t;
}

void mark_saved(DiscoveredResource& entry, const std::string& asset_id) {
    entry.ingested_asset_id = asset_id;
    entry.fetch_status = "idle";
    entry.fetch_error.reset();
}

}  // namespace

const DiscoveredResource* ExtensionHubState::find_discovered(std::string_view id) const {
    for (const auto& entry : discovered)
        if (entry.id == id) return &entry;
    return nullptr;
}

std::vector<DiscoveredResource> ExtensionHubState::list_discovered() const {
    return {discovered.begin(), discovered.end()};
}

void ExtensionHubState::mark_discovered_fetch_state(std::string_view id, std::string status,
                                                    std::optional<std::string> error) {
    for (auto& entry : discovered) {
        if (entry.id != id) continue;
        entry.fetch_status = std::move(status);
        entry.fetch_error = std::move(error);
        return;
    }
}

std::optional<DiscoveredResource> ExtensionHubState::mark_discovered_ingested(std::string_view id,
                                                                              const std::string& asset_id) {
    std::erase_if(pending_fetches, [&](const PendingBrowserFetch& job) { return job.discovered_id == id; });
    for (auto& entry : discovered) {
        if (entry.id != id) continue;
        mark_saved(entry, asset_id);
        return entry;
    }
    return std::nullopt;
}

bool ExtensionHubState::mark_discovered_ingested_by_url_or_ext(const std::optional<std::string>& url,
                                                               const std::optional<std::string>& external_file_id,
                                                               const std::string& asset_id) {
    const auto wanted_url = given_trimmed(url);
    const auto wanted_ext = given_trimmed(external_file_id);
    bool marked = false;
    for (auto& entry : discovered) {
        const bool by_url = wanted_url && entry.url == *wanted_url;
        const bool by_ext = wanted_ext && entry.external_file_id && *entry.external_file_id == *wanted_ext;
        if (!by_url && !by_ext) continue;
        mark_saved(entry, asset_id);
        marked = true;
    }
    if (!marked) return false;
    std::erase_if(pending_fetches, [&](const PendingBrowserFetch& job) {
        return (url && job.url == *url) || (external_file_id && job.external_file_id == external_file_id);
    });
    return true;
}

void ExtensionHubState::dismiss_discovered(std::string_view id) {
    std::erase_if(discovered, [&](const DiscoveredResource& entry) { return entry.id == id; });
    std::erase_if(pending_fetches, [&](const PendingBrowserFetch& job) { return job.discovered_id == id; });
}

void ExtensionHubState::clear_discovered(bool include_ingested) {
    if (include_ingested)
        discovered.clear();
    else
        std::erase_if(discovered, [](const DiscoveredResource& entry) { return !entry.ingested_asset_id; });
    pending_fetches.clear();
}

void ExtensionHubState::enqueue_pending_fetch(PendingBrowserFetch job) {
    std::erase_if(pending_fetches,
                  [&](const PendingBrowserFetch& queued) { return queued.discovered_id == job.discovered_id; });
    pending_fetches.push_back(std::move(job));
    while (pending_fetches.size() > kMaxPendingFetches) pending_fetches.pop_front();
}

std::vector<PendingBrowserFetch> ExtensionHubState::drain_pending_fetches(std::int64_t now) {
    std::vector<PendingBrowserFetch> out;
    out.reserve(pending_fetches.size());
    for (auto& job : pending_fetches)
        if (elapsed_ms(now, job.created_at) <= kPendingFetchLifeMs) out.push_back(std::move(job));
    pending_fetches.clear();
    return out;
}

bool ExtensionHubState::any_extension_online(std::int64_t now) const {
    return std::any_of(live_sessions.begin(), live_sessions.end(),
                       [&](const auto& kv) { return elapsed_ms(now, kv.second.last_seen_ms) <= kOnlineWindowMs; });
}

}  // namespace brevonix::extension_hub
