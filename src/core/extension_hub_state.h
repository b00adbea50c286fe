#pragma once
// What the browser extensions report while the program runs: their live sessions, the
// resources they discovered and the fetches handed back to them. Memory only, part of the
// shared core state and guarded by its lock; empty at every start. The operations below take
// no lock of their own: the caller holds the shared state's write lock for every change and
// at least its read lock for every read.
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/json_codec.h"
#include "models/ingest_payload.h"

namespace brevonix::extension_hub {

inline constexpr std::size_t kMaxDiscovered = 50;
inline constexpr std::size_t kMaxDiscoveredUrlBytes = 4096;
inline constexpr std::size_t kMaxPreviewUrlBytes = 110'000;
inline constexpr std::size_t kMaxPendingFetches = 50;
inline constexpr std::int64_t kPendingFetchLifeMs = 300'000;
inline constexpr std::int64_t kOnlineWindowMs = 120'000;

// `now - since` without wrapping round when the clocks are far apart.
inline std::int64_t elapsed_ms(std::int64_t now, std::int64_t since) {
    std::int64_t age = 0;
    if (__builtin_sub_overflow(now, since, &age))
        return since < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return age;
}

// An open tab of an AI site, as the extension reports it.
struct ActiveAiTabItem {
    static constexpr std::string_view kRecordName = "ActiveAiTabItem";
    std::string title;
    std::string url;
    std::string provider;

    template <class F>
    void fields(F& f) {
        f.req("title", title);
        f.req("url", url);
        f.req("provider", provider);
    }
};

// The latest heartbeat of one paired extension.
struct ExtensionLiveSession {
    static constexpr std::string_view kRecordName = "ExtensionLiveSession";
    std::string extension_id;
    std::string browser_name;
    std::string extension_version;
    std::int64_t last_seen_ms = 0;
    bool online = true;  // as of the moment it was read; recomputed by every snapshot
    std::string capture_mode = "auto";
    std::vector<ActiveAiTabItem> active_tabs;
    std::vector<std::string> granted_providers;

    template <class F>
    void fields(F& f) {
        f.req("extension_id", extension_id);
        f.req("browser_name", browser_name);
        f.req("extension_version", extension_version);
        f.req("last_seen_ms", last_seen_ms);
        f.req("online", online);
        f.req("capture_mode", capture_mode);
        f.req("active_tabs", active_tabs);
        f.req("granted_providers", granted_providers);
    }
};

// One resource as the extension reports it. Only `url` is required.
struct DiscoveredResourceInput {
    static constexpr std::string_view kRecordName = "DiscoveredResourceInput";
    std::string url;
    std::optional<std::string> page_url;
    std::optional<std::string> page_title;
    std::optional<std::string> provider;
    std::optional<std::string> media_type;
    std::optional<std::string> title;
    std::optional<std::string> meta_summary;
    std::optional<std::string> mime_type;
    std::optional<std::string> preview_url;
    std::optional<std::string> prompt_hint;
    std::optional<std::string> file_name;
    std::optional<std::string> external_file_id;
    std::optional<std::string> external_conv_id;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<bool> requires_browser_fetch;
    std::optional<models::IngestAssetPayload> raw_payload;

    template <class F>
    void fields(F& f) {
        f.req("url", url);
        f.opt("page_url", page_url);
        f.opt("page_title", page_title);
        f.opt("provider", provider);
        f.opt("media_type", media_type);
        f.opt("title", title);
        f.opt("meta_summary", meta_summary);
        f.opt("mime_type", mime_type);
        f.opt("preview_url", preview_url);
        f.opt("prompt_hint", prompt_hint);
        f.opt("file_name", file_name);
        f.opt("external_file_id", external_file_id);
        f.opt("external_conv_id", external_conv_id);
        f.opt("width", width);
        f.opt("height", height);
        f.opt("requires_browser_fetch", requires_browser_fetch);
        f.opt("raw_payload", raw_payload);
    }
};

// One entry of the discovered inbox. `raw_payload`, the latest complete ingest request the
// extension sent for it, stays in memory and is never part of the JSON form.
struct DiscoveredResource {
    static constexpr std::string_view kRecordName = "DiscoveredResource";
    std::string id;  // "dsc_" + ULID
    std::string url;
    std::optional<std::string> page_url;
    std::optional<std::string> page_title;
    std::string provider;
    std::string media_type;
    std::string title;
    std::string meta_summary;
    std::optional<std::string> mime_type;
    std::optional<std::string> preview_url;
    std::optional<std::string> prompt_hint;
    std::optional<std::string> file_name;
    std::optional<std::string> external_file_id;
    std::optional<std::string> external_conv_id;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::int64_t discovered_at = 0;
    std::optional<std::string> ingested_asset_id;
    bool requires_browser_fetch = false;
    std::optional<std::string> fetch_status;  // "idle", "fetching" or "failed"
    std::optional<std::string> fetch_error;
    std::optional<models::IngestAssetPayload> raw_payload;

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("url", url);
        f.opt("page_url", page_url);
        f.opt("page_title", page_title);
        f.req("provider", provider);
        f.req("media_type", media_type);
        f.req("title", title);
        f.req("meta_summary", meta_summary);
        f.opt("mime_type", mime_type);
        f.opt("preview_url", preview_url);
        f.opt("prompt_hint", prompt_hint);
        f.opt("file_name", file_name);
        f.opt("external_file_id", external_file_id);
        f.opt("external_conv_id", external_conv_id);
        f.opt("width", width);
        f.opt("height", height);
        f.req("discovered_at", discovered_at);
        f.opt("ingested_asset_id", ingested_asset_id);
        f.req("requires_browser_fetch", requires_browser_fetch);
        f.opt("fetch_status", fetch_status);
        f.opt("fetch_error", fetch_error);
    }
};

// One fetch waiting for the extension to collect it: a resource only the browser can
// download (it needs the page's sign-in or a signed address).
struct PendingBrowserFetch {
    static constexpr std::string_view kRecordName = "PendingBrowserFetch";
    std::string fetch_id;  // "bf_" + ULID
    std::string discovered_id;
    std::string url;
    std::string provider;
    std::string media_type;
    std::string title;
    std::optional<std::string> file_name;
    std::optional<std::string> mime_type;
    std::optional<std::string> page_url;
    std::optional<std::string> prompt_hint;
    std::optional<std::string> external_file_id;
    std::optional<std::string> external_conv_id;
    std::optional<std::string> project_id;
    std::vector<std::string> extra_tags;
    std::int64_t created_at = 0;

    template <class F>
    void fields(F& f) {
        f.req("fetch_id", fetch_id);
        f.req("discovered_id", discovered_id);
        f.req("url", url);
        f.req("provider", provider);
        f.req("media_type", media_type);
        f.req("title", title);
        f.opt("file_name", file_name);
        f.opt("mime_type", mime_type);
        f.opt("page_url", page_url);
        f.opt("prompt_hint", prompt_hint);
        f.opt("external_file_id", external_file_id);
        f.opt("external_conv_id", external_conv_id);
        f.opt("project_id", project_id);
        f.req("extra_tags", extra_tags);
        f.req("created_at", created_at);
    }
};

// The provider key of a reported resource: trimmed and in lower case, "web" when absent or blank.
std::string normalize_discovered_provider(const std::optional<std::string>& provider);

// The media kind of a reported resource: a known kind named by the hint, else what the MIME
// type or the name (a file name or an address) says, else "image".
std::string normalize_discovered_media_type(const std::optional<std::string>& hint,
                                            const std::optional<std::string>& mime_type, std::string_view name);

struct ExtensionHubState {
    std::deque<DiscoveredResource> discovered;        // newest (or latest re-reported) first, at most 50
    std::deque<PendingBrowserFetch> pending_fetches;  // oldest first, at most 50, one per resource
    std::unordered_map<std::string, ExtensionLiveSession> live_sessions;  // by extension id

    // --- the discovered inbox ---

    // Records one reported resource, or refreshes the entry it matches (same trimmed url, or
    // same provider and external file id) and moves it to the front. `existing_asset_id` is a
    // vault asset already holding the resource. Nothing when the url is blank or longer than
    // 4096 bytes.
    std::optional<DiscoveredResource> upsert_discovered(DiscoveredResourceInput item,
                                                        const std::optional<std::string>& existing_asset_id,
                                                        std::int64_t now);
    // The first entry from the front with that id (byte for byte), or nothing.
    const DiscoveredResource* find_discovered(std::string_view id) const;
    // Copies of every entry, front first.
    std::vector<DiscoveredResource> list_discovered() const;
    // Sets the entry's fetch status and error (an absent error clears it). Unknown ids: nothing.
    void mark_discovered_fetch_state(std::string_view id, std::string status, std::optional<std::string> error);
    // Records a save: the entry gets the asset id, status "idle" and no error, and any fetch
    // queued for it is dropped (also when no entry has the id). A copy of the entry, or nothing.
    std::optional<DiscoveredResource> mark_discovered_ingested(std::string_view id, const std::string& asset_id);
    // Records a save made without the resource's id: every entry whose url equals the trimmed
    // url, or whose external file id equals the trimmed one, is marked; when any was, fetches
    // whose url or external file id equal the arguments as given are dropped.
    bool mark_discovered_ingested_by_url_or_ext(const std::optional<std::string>& url,
                                                const std::optional<std::string>& external_file_id,
                                                const std::string& asset_id);
    // Drops the entries with that id and their queued fetches.
    void dismiss_discovered(std::string_view id);
    // Drops every entry not yet saved (or every entry) and the whole fetch queue.
    void clear_discovered(bool include_ingested);

    // --- the browser fetch queue ---

    // Queues the job at the back, replacing any job of the same resource; beyond 50 jobs the
    // oldest go.
    void enqueue_pending_fetch(PendingBrowserFetch job);
    // Hands out every job not older than 300000 ms, oldest first, and empties the queue.
    std::vector<PendingBrowserFetch> drain_pending_fetches(std::int64_t now);

    // --- live sessions ---

    // True when some extension's last heartbeat is at most 120000 ms old.
    bool any_extension_online(std::int64_t now) const;
};

}  // namespace brevonix::extension_hub
