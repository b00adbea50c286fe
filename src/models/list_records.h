/*
 * Carries catalogue queries and their results between C++ and JSON. Each struct lists its members
 * in a fields template, which a visitor walks to read or write them; plain members go through req
 * and std::optional ones through opt. The filter also has its own Codec, which takes the expected
 * array length from that same walk. The structs hold data only, so counts, flags and lists that
 * belong together are kept consistent by the code that fills them.
 */
#pragma once
// The list records of the catalogue views: the filter an asset list is asked with, one asset
// in a gallery list, a page of them, one conversation of the conversations view, one tag of
// the tag list. Every key is always written; absent optional values as null.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"
#include "models/annotation.h"
#include "models/preview_meta.h"

namespace brevonix::db {

// What an asset list is asked for; every member is optional (absent and null alike mean no
// restriction or the default). Read from an object by key, or from an array that holds all
// twenty members in order.
struct AssetFilterQuery {
    static constexpr std::string_view kRecordName = "AssetFilterQuery";
    std::optional<std::string> search;
    std::optional<std::string> media_type;
    std::optional<std::string> project_id;
    std::optional<std::string> category_id;
    std::optional<std::string> conversation_id;
    std::optional<std::string> tag;
    std::optional<std::string> provider;
    std::optional<std::string> aspect;
    std::optional<std::string> color_family;
    std::optional<std::string> color_hex;
    std::optional<std::string> sort_by;
    // The flags have three states: absent, false and true. Test for a value before reading it; the
    // optional itself converts to true even when it holds false.
    std::optional<bool> favorites_only;
    std::optional<bool> archived_only;
    std::optional<bool> untagged_only;
    std::optional<bool> has_psd_only;
    std::optional<bool> has_annotations_only;
    // The record sets no range, so code that uses this must cope with values outside the rating
    // scale.
    std::optional<std::int32_t> min_rating;
    std::optional<bool> collapse_lineage;
    // Absent and 0 are distinct: an absent limit asks for the default, while 0 is an explicit
    // number.
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;

    // The position in this list is the position in the array form, from search at 0 to offset at
    // 19. The length check counts these calls, so a twenty-first member would make arrays of
    // twenty be refused.
    template <class F>
    void fields(F& f) {
        f.opt("search", search);
        f.opt("media_type", media_type);
        f.opt("project_id", project_id);
        f.opt("category_id", category_id);
        f.opt("conversation_id", conversation_id);
        f.opt("tag", tag);
        f.opt("provider", provider);
        f.opt("aspect", aspect);
        f.opt("color_family", color_family);
        f.opt("color_hex", color_hex);
        f.opt("sort_by", sort_by);
        f.opt("favorites_only", favorites_only);
        f.opt("archived_only", archived_only);
        f.opt("untagged_only", untagged_only);
        f.opt("has_psd_only", has_psd_only);
        f.opt("has_annotations_only", has_annotations_only);
        f.opt("min_rating", min_rating);
        f.opt("collapse_lineage", collapse_lineage);
        f.opt("limit", limit);
        f.opt("offset", offset);
    }
};

// Members with an initialiser or a plain type always have a value, while std::optional marks those
// that may be unknown. Keep the type and the req or opt call in fields in step when changing one.
struct AssetListItem {
    static constexpr std::string_view kRecordName = "AssetListItem";
    std::string id;
    std::string root_asset_id;
    std::string media_type;
    std::string mime_type;
    std::optional<std::string> file_name;
    std::optional<std::string> title;
    std::string origin_type;
    std::string provider;
    std::optional<std::string> model;
    std::optional<std::string> user_prompt;
    std::optional<std::string> revised_prompt;
    std::optional<std::string> conversation_title;
    std::optional<std::string> canonical_url;
    std::optional<std::string> external_msg_id;
    std::optional<std::string> batch_id;
    std::int64_t batch_size = 0;
    std::optional<std::string> project_id;
    // A list rather than an optional, so an asset in no project has an empty list here while
    // project_id is absent.
    std::vector<std::string> project_ids;
    std::optional<std::string> category_id;
    std::vector<std::string> tags;
    // Absent means not known, which a reader can tell from a stored 0; the same holds for the
    // optional sizes and counts below.
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<std::uint64_t> duration_ms;
    std::optional<std::uint32_t> page_count;
    std::optional<std::uint32_t> word_count;
    std::optional<std::string> code_language;
    std::optional<std::string> text_excerpt;
    std::optional<models::AssetPreviewMeta> preview_meta;
    std::uint64_t file_size = 0;
    std::optional<std::string> dominant_hex;
    std::int32_t rating = 0;
    bool is_favorite = false;
    bool is_archived = false;
    bool is_cover = false;
    std::optional<std::string> workflow_status;
    // PublishRecord comes from the annotation header, so that include is needed even though
    // annotations appear here only as a count.
    std::vector<models::PublishRecord> publish_records;
    bool has_psd_source = false;
    std::uint64_t annotation_count = 0;
    std::int64_t source_created_at = 0;
    std::int64_t version_count = 0;
    std::string thumb_url;
    std::string original_url;

    // Adding a member to the struct is not enough: without a line here it compiles but never
    // reaches the JSON.
    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("root_asset_id", root_asset_id);
        f.req("media_type", media_type);
        f.req("mime_type", mime_type);
        f.opt("file_name", file_name);
        f.opt("title", title);
        f.req("origin_type", origin_type);
        f.req("provider", provider);
        f.opt("model", model);
        f.opt("user_prompt", user_prompt);
        f.opt("revised_prompt", revised_prompt);
        f.opt("conversation_title", conversation_title);
        f.opt("canonical_url", canonical_url);
        f.opt("external_msg_id", external_msg_id);
        f.opt("batch_id", batch_id);
        f.req("batch_size", batch_size);
        f.opt("project_id", project_id);
        f.req("project_ids", project_ids);
        f.opt("category_id", category_id);
        f.req("tags", tags);
        f.opt("width", width);
        f.opt("height", height);
        f.opt("duration_ms", duration_ms);
        f.opt("page_count", page_count);
        f.opt("word_count", word_count);
        f.opt("code_language", code_language);
        f.opt("text_excerpt", text_excerpt);
        f.opt("preview_meta", preview_meta);
        f.req("file_size", file_size);
        f.opt("dominant_hex", dominant_hex);
        f.req("rating", rating);
        f.req("is_favorite", is_favorite);
        f.req("is_archived", is_archived);
        f.req("is_cover", is_cover);
        f.opt("workflow_status", workflow_status);
        f.req("publish_records", publish_records);
        f.req("has_psd_source", has_psd_source);
        f.req("annotation_count", annotation_count);
        f.req("source_created_at", source_created_at);
        f.req("version_count", version_count);
        f.req("thumb_url", thumb_url);
        f.req("original_url", original_url);
    }
};

// The three members are independent: has_more is not worked out from total_matched or from the
// size of items, so the code building a page sets each one. A default page is empty, with 0 and
// false.
struct AssetListPage {
    static constexpr std::string_view kRecordName = "AssetListPage";
    std::vector<AssetListItem> items;
    std::int64_t total_matched = 0;
    bool has_more = false;

    template <class F>
    void fields(F& f) {
        f.req("items", items);
        f.req("total_matched", total_matched);
        f.req("has_more", has_more);
    }
};

// Only title and sample_prompt can be absent; a group with no projects or thumbnails carries empty
// lists instead.
struct ConversationGroupItem {
    static constexpr std::string_view kRecordName = "ConversationGroupItem";
    std::string id;
    std::string provider;
    std::string external_conv_id;
    std::optional<std::string> title;
    std::string canonical_url;
    std::int64_t asset_count = 0;
    // Kept as its own number, with no check here that it stays within asset_count.
    std::int64_t unassigned_count = 0;
    std::vector<std::string> project_ids;
    std::int64_t last_captured_at = 0;
    std::vector<std::string> sample_thumbs;
    std::optional<std::string> sample_prompt;

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("provider", provider);
        f.req("external_conv_id", external_conv_id);
        f.opt("title", title);
        f.req("canonical_url", canonical_url);
        f.req("asset_count", asset_count);
        f.req("unassigned_count", unassigned_count);
        f.req("project_ids", project_ids);
        f.req("last_captured_at", last_captured_at);
        f.req("sample_thumbs", sample_thumbs);
        f.opt("sample_prompt", sample_prompt);
    }
};

// The one record here that can be compared. The count takes part, so the same id and name with
// counts 3 and 4 are unequal.
struct TagRecord {
    static constexpr std::string_view kRecordName = "TagRecord";
    std::string id;
    std::string name;
    std::int64_t asset_count = 0;

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("name", name);
        f.req("asset_count", asset_count);
    }
    bool operator==(const TagRecord&) const = default;
};

}  // namespace brevonix::db

namespace brevonix::codec {

// Unlike other records, the filter's array form must hold all twenty members: a shorter
// array is refused rather than read with its missing tail taken as "no restriction".
template <>
struct Codec<db::AssetFilterQuery> {
    // Has to be visible before the filter's codec is first used, or the general template would be
    // chosen and short arrays would lose their check.
    static constexpr std::string_view expected = "a record";
    static void decode(Reader& r, const ojson& v, db::AssetFilterQuery& out) {
        // Collect first: the slots point decoding at the members of out, and their number is also
        // the length the check below needs.
        SlotCollector c;
        out.fields(c);
        // An array of 19 is refused and one of 20 passes; a longer one also passes this test and
        // goes on to the slot decoder. Values that are not arrays skip it.
        if (v.is_array() && v.size() < c.slots.size())
            r.fail("invalid length " + std::to_string(v.size()) + ", expected struct " +
                   std::string(db::AssetFilterQuery::kRecordName) + " with " + std::to_string(c.slots.size()) +
                   " elements");
        decode_record_slots(r, v, c.slots, db::AssetFilterQuery::kRecordName);
    }
    static ojson encode(const db::AssetFilterQuery& value) {
        FieldWriter w;
        // The field list is non-const because decoding writes through it, so encoding has to cast.
        // The caller's object may really be const, so the writer must only read.
        const_cast<db::AssetFilterQuery&>(value).fields(w);
        // A member of a local is not moved automatically on return, so without std::move the whole
        // JSON value would be copied.
        return std::move(w.out);
    }
};

}  // namespace brevonix::codec
