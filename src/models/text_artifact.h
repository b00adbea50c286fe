#pragma once
// Requests that turn a text into an asset: a new text artifact, and an edited text saved as
// a new version below the asset it was edited from.
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::models {

struct IngestTextArtifactRequest {
    static constexpr std::string_view kRecordName = "IngestTextArtifactRequest";
    // The array form may leave off only the two members after `parent_asset_id`.
    static constexpr std::size_t kMinArrayLength = 12;

    std::optional<std::string> title;
    std::optional<std::string> media_type;  // any spelling the media-type words know
    std::optional<std::string> file_name;
    std::optional<std::string> mime_type;
    std::optional<std::string> code_language;
    std::string content;
    std::optional<std::string> provider;
    std::optional<std::string> user_prompt;
    std::optional<std::string> project_id;
    std::optional<std::string> category_id;
    std::optional<std::vector<std::string>> tags;
    std::optional<std::string> parent_asset_id;
    std::optional<std::vector<std::string>> parent_asset_ids;
    std::optional<std::string> lineage_edge_type;

    template <class F>
    void fields(F& f) {
        f.opt("title", title);
        f.opt("media_type", media_type);
        f.opt("file_name", file_name);
        f.opt("mime_type", mime_type);
        f.opt("code_language", code_language);
        f.req("content", content);
        f.opt("provider", provider);
        f.opt("user_prompt", user_prompt);
        f.opt("project_id", project_id);
        f.opt("category_id", category_id);
        f.opt("tags", tags);
        f.opt("parent_asset_id", parent_asset_id);
        f.opt("parent_asset_ids", parent_asset_ids);
        f.opt("lineage_edge_type", lineage_edge_type);
    }
    bool operator==(const IngestTextArtifactRequest&) const = default;
};

struct UpdateTextArtifactVersionRequest {
    static constexpr std::string_view kRecordName = "UpdateTextArtifactVersionRequest";
    // The array form fills title and note (null allowed); only the cover flag may be left off.
    static constexpr std::size_t kMinArrayLength = 4;

    std::string parent_asset_id;
    std::string content;
    std::optional<std::string> title;      // blank: the parent's title
    std::optional<std::string> edit_note;  // becomes the version's prompt; blank: the parent's
    bool set_as_cover = true;              // null is refused, not read as the default

    template <class F>
    void fields(F& f) {
        f.req("parent_asset_id", parent_asset_id);
        f.req("content", content);
        f.opt("title", title);
        f.opt("edit_note", edit_note);
        f.def("set_as_cover", set_as_cover);
    }
    bool operator==(const UpdateTextArtifactVersionRequest&) const = default;
};

}  // namespace brevonix::models

namespace brevonix::codec {

template <>
struct Codec<models::IngestTextArtifactRequest> {
    static constexpr std::string_view expected = "a record";
    static void decode(Reader& r, const ojson& v, models::IngestTextArtifactRequest& out);
    static ojson encode(const models::IngestTextArtifactRequest& value);
};

template <>
struct Codec<models::UpdateTextArtifactVersionRequest> {
    static constexpr std::string_view expected = "a record";
    static void decode(Reader& r, const ojson& v, models::UpdateTextArtifactVersionRequest& out);
    static ojson encode(const models::UpdateTextArtifactVersionRequest& value);
};

}  // namespace brevonix::codec
