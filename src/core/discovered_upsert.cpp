// Recording what the extension reports: the media kind, title and summary of a resource, and
// the insert-or-refresh of its inbox entry.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "common/ids.h"
#include "common/text.h"
#include "common/web_url.h"
#include "core/extension_hub_state.h"

namespace brevonix::extension_hub {

namespace {

constexpr std::size_t kDiscoveredTitleChars = 160;
constexpr std::size_t kPageTitleChars = 120;
constexpr std::size_t kUrlSegmentChars = 64;
constexpr std::size_t kSummaryChars = 120;
constexpr std::string_view kUntitledDiscovery = "浏览器发现资源";

constexpr std::array<std::string_view, 13> kMediaKinds = {
    "image",   "video",    "audio",    "svg",         "html",        "code",        "diagram",
    "archive", "model3d",  "document", "subtitle",    "spreadsheet", "presentation"};

// The text trimmed, or nothing when it is absent or blank.
std::optional<std::string_view> reported_text(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    std::string_view t = text::trim(*s);
    if (t.empty()) return std::nullopt;
    return t;
}

// What the address itself can name: its last non-empty path segment, else its host.
std::optional<std::string> title_from_url(std::string_view url) {
    auto parsed = web_url::parse(url);
    if (!parsed) return std::nullopt;
    if (!parsed->opaque_path) {
        for (auto it = parsed->path.rbegin(); it != parsed->path.rend(); ++it)
            if (!it->empty()) return std::string(text::take_chars(*it, kUrlSegmentChars));
    }
    if (parsed->host && !parsed->host->empty()) return *parsed->host;
    return std::nullopt;
}

std::string discovered_title(const DiscoveredResourceInput& item, std::string_view url) {
    if (auto t = reported_text(item.title)) return std::string(text::take_chars(*t, kDiscoveredTitleChars));
    if (auto f = reported_text(item.file_name)) return std::string(*f);
    if (auto p = reported_text(item.page_title)) return std::string(text::take_chars(*p, kPageTitleChars));
    if (auto u = title_from_url(url)) return std::move(*u);
    return std::string(kUntitledDiscovery);
}

// "PNG · 1024×768": the MIME subtype (or the media kind) and the size when both sides are known.
std::string discovered_summary(const DiscoveredResourceInput& item, std::string_view media_kind) {
    if (auto s = reported_text(item.meta_summary)) return std::string(text::take_chars(*s, kSummaryChars));
    std::string label;
    const auto slash = item.mime_type ? item.mime_type->find('/') : std::string::npos;
    if (slash != std::string::npos) {
        std::string_view sub = std::string_view(*item.mime_type).substr(slash + 1);
        sub = sub.substr(0, sub.find('/'));
        sub = sub.substr(0, sub.find('+'));
        label = text::to_upper(sub);
    } else {
        label = text::to_upper(media_kind);
    }
    if (item.width && item.height && *item.width != 0 && *item.height != 0)
        return fmt::format("{} · {}×{}", label, *item.width, *item.height);
    return label;
}

std::optional<std::string> usable_preview(const std::optional<std::string>& preview) {
    if (!preview || preview->size() > kMaxPreviewUrlBytes || text::trim(*preview).empty()) return std::nullopt;
    return preview;
}

template <class T>
void take_if_given(std::optional<T>& field, std::optional<T>& reported) {
    if (reported) field = std::move(reported);
}

}  // namespace

std::string normalize_discovered_provider(const std::optional<std::string>& provider) {
    auto p = reported_text(provider);
    return p ? text::to_lower(*p) : std::string("web");
}

std::string normalize_discovered_media_type(const std::optional<std::string>& hint,
                                            const std::optional<std::string>& mime_type, std::string_view name) {
    if (auto h = reported_text(hint)) {
        const std::string kind = text::to_lower(*h);
        if (std::find(kMediaKinds.begin(), kMediaKinds.end(), kind) != kMediaKinds.end()) return kind;
    }
    const std::string m = mime_type ? text::to_lower(*mime_type) : std::string();
    if (m == "image/svg+xml") return "svg";
    const std::string lower_name = text::to_lower(name);
    if (lower_name.ends_with(".svg")) return "svg";
    if (m.starts_with("image/")) return "image";
    if (m.starts_with("video/")) return "video";
    if (m.starts_with("audio/")) return "audio";
    if (m == "text/html") return "html";
    if (m == "text/markdown" || m == "application/pdf") return "document";

    struct Ending {
        std::string_view suffix;
        std::string_view kind;
    };
    static constexpr Ending kEndings[] = {
        {".mp4", "video"},         {".webm", "video"},   {".mov", "video"},  {".mp3", "audio"},
        {".wav", "audio"},         {".m4a", "audio"},    {".pptx", "presentation"},
        {".ppt", "presentation"},  {".pdf", "document"}, {".md", "document"}, {".docx", "document"},
        {".html", "html"},         {".htm", "html"},     {".ts", "code"},     {".tsx", "code"},
        {".py", "code"},           {".json", "code"},
    };
    const std::string_view stem = std::string_view(lower_name).substr(0, lower_name.find('?'));
    for (const auto& e : kEndings)
        if (stem.ends_with(e.suffix)) return std::string(e.kind);
    return "image";
}

std::optional<DiscoveredResource> ExtensionHubState::upsert_discovered(
    DiscoveredResourceInput item, const std::optional<std::string>& existing_asset_id, std::int64_t now) {
    const std::string url(text::trim(item.url));
    if (url.empty() || url.size() > kMaxDiscoveredUrlBytes) return std::nullopt;
    const std::string provider = normalize_discovered_provider(item.provider);
    const std::string media_type =
        normalize_discovered_media_type(item.media_type, item.mime_type, item.file_name ? *item.file_name : url);
    std::string title = discovered_title(item, url);
    std::string summary = discovered_summary(item, media_type);
    auto preview = usable_preview(item.preview_url);

    // A blank file id names no file: two resources without one are not the same resource.
    const bool has_file_id = item.external_file_id && !text::trim(*item.external_file_id).empty();
    auto found = std::find_if(discovered.begin(), discovered.end(), [&](const DiscoveredResource& e) {
        if (e.url == url) return true;
        return has_file_id && e.external_file_id == item.external_file_id && e.provider == provider;
    });

    if (found != discovered.end()) {
        DiscoveredResource entry = std::move(*found);
        discovered.erase(found);
        entry.title = std::move(title);
        entry.meta_summary = std::move(summary);
        entry.discovered_at = now;
        take_if_given(entry.page_url, item.page_url);
        take_if_given(entry.page_title, item.page_title);
        take_if_given(entry.prompt_hint, item.prompt_hint);
        take_if_given(entry.width, item.width);
        take_if_given(entry.height, item.height);
        take_if_given(entry.raw_payload, item.raw_payload);
        if (preview) entry.preview_url = std::move(preview);
        if (!entry.ingested_asset_id && existing_asset_id) entry.ingested_asset_id = existing_asset_id;
        discovered.push_front(std::move(entry));
        return discovered.front();
    }

    DiscoveredResource entry;
    entry.id = vault::new_prefixed_id("dsc");
    entry.url = url;
    entry.page_url = std::move(item.page_url);
    entry.page_title = std::move(item.page_title);
    entry.provider = provider;
    entry.media_type = media_type;
    entry.title = std::move(title);
    entry.meta_summary = std::move(summary);
    entry.mime_type = std::move(item.mime_type);
    entry.preview_url = std::move(preview);
    entry.prompt_hint = std::move(item.prompt_hint);
    entry.file_name = std::move(item.file_name);
    entry.external_file_id = std::move(item.external_file_id);
    entry.external_conv_id = std::move(item.external_conv_id);
    entry.width = item.width;
    entry.height = item.height;
    entry.discovered_at = now;
    entry.ingested_asset_id = existing_asset_id;
    entry.requires_browser_fetch = item.requires_browser_fetch.value_or(false);
    entry.fetch_status = "idle";
    entry.raw_payload = std::move(item.raw_payload);
    discovered.push_front(std::move(entry));
    while (discovered.size() > kMaxDiscovered) discovered.pop_back();
    return discovered.front();
}

}  // namespace brevonix::extension_hub
