#pragma once
// Review notes on an asset (a region, a moment, a page or a quoted passage) and the
// per-channel publishing records kept in the asset's organisation block.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::models {

std::string default_annotation_status();  // "open"
std::string default_publish_status();     // "todo"

struct AssetAnnotation {
    static constexpr std::string_view kRecordName = "AssetAnnotation";
    std::string id;
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;
    std::string text;
    std::int64_t created_at = 0;
    std::optional<std::uint64_t> timestamp_ms;
    std::optional<std::uint32_t> slide_index;
    std::optional<std::string> selector_quote;
    std::string status = default_annotation_status();
    std::optional<std::string> agent_reply;
    std::optional<std::string> resolved_asset_id;

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("x", x);
        f.req("y", y);
        f.req("w", w);
        f.req("h", h);
        f.req("text", text);
        f.req("created_at", created_at);
        f.opt_omit("timestamp_ms", timestamp_ms);
        f.opt_omit("slide_index", slide_index);
        f.opt_omit("selector_quote", selector_quote);
        f.def("status", status);
        f.opt_omit("agent_reply", agent_reply);
        f.opt_omit("resolved_asset_id", resolved_asset_id);
    }
    // A coordinate beyond the 32-bit range would be written as null, which no reader takes
    // back: the whole sidecar would become unreadable. Refuse it on the way in instead.
    void check(codec::Reader& r) const;

    // Floating-point comparison: 0 equals -0 and NaN equals nothing.
    bool operator==(const AssetAnnotation&) const = default;
};

struct PublishRecord {
    static constexpr std::string_view kRecordName = "PublishRecord";
    std::string channel;
    std::string status = default_publish_status();
    std::optional<std::int64_t> published_at;
    std::optional<std::string> post_url;
    bool is_hit = false;
    std::optional<std::string> metrics_note;

    template <class F>
    void fields(F& f) {
        f.req("channel", channel);
        f.def("status", status);
        f.opt("published_at", published_at);
        f.opt("post_url", post_url);
        f.def("is_hit", is_hit);
        f.opt("metrics_note", metrics_note);
    }
    bool operator==(const PublishRecord&) const = default;
};

// Column readers of the index: text that does not read as a list counts as an empty list.
std::vector<AssetAnnotation> annotations_from_column(const std::optional<std::string>& text);
std::vector<PublishRecord> publish_records_from_column(const std::optional<std::string>& text);

}  // namespace brevonix::models
