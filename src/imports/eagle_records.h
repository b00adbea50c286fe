#pragma once
// The bookkeeping of an Eagle asset library as this program reads it: the library's root
// metadata (folder tree, tag groups, smart folders) and one item's metadata. The files are
// written by another application, so they are read strictly: a value of the wrong type fails
// the whole file with the field and its line and column, unknown keys are skipped, and nesting
// of what is read stops at 127 levels.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::eagle_import {

struct EagleFolderNode {
    static constexpr std::string_view kRecordName = "EagleFolderNode";
    std::string id;
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> icon_color;
    std::optional<std::string> color;
    std::vector<std::string> tags;
    std::optional<std::string> password;
    std::vector<EagleFolderNode> children;

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("name", name);
        f.opt("description", description);
        f.opt("iconColor", icon_color);
        f.opt("color", color);
        f.def("tags", tags);
        f.opt("password", password);
        f.def("children", children);
    }
};

struct EagleTagGroupNode {
    static constexpr std::string_view kRecordName = "EagleTagGroupNode";
    std::string id;
    std::string name;
    std::vector<std::string> tags;
    std::optional<std::string> color;

    template <class F>
    void fields(F& f) {
        f.def("id", id);
        f.def("name", name);
        f.def("tags", tags);
        f.opt("color", color);
    }
};

struct EagleSmartRule {
    static constexpr std::string_view kRecordName = "EagleSmartRule";
    std::string property;
    std::string method;
    codec::json value;  // as the library wrote it; null when absent

    template <class F>
    void fields(F& f) {
        f.def("property", property);
        f.def("method", method);
        f.def("value", value);
    }
};

struct EagleSmartConditionGroup {
    static constexpr std::string_view kRecordName = "EagleSmartConditionGroup";
    std::optional<std::string> match;
    std::vector<EagleSmartRule> rules;

    template <class F>
    void fields(F& f) {
        f.opt("match", match);
        f.def("rules", rules);
    }
};

struct EagleSmartFolderNode {
    static constexpr std::string_view kRecordName = "EagleSmartFolderNode";
    std::string id;
    std::string name;
    std::optional<std::string> icon_color;
    std::optional<std::string> color;
    std::vector<EagleSmartConditionGroup> conditions;
    std::vector<EagleSmartFolderNode> children;

    template <class F>
    void fields(F& f) {
        f.def("id", id);
        f.def("name", name);
        f.opt("iconColor", icon_color);
        f.opt("color", color);
        f.def("conditions", conditions);
        f.def("children", children);
    }
};

struct EagleRootMetadata {
    static constexpr std::string_view kRecordName = "EagleRootMetadata";
    std::vector<EagleFolderNode> folders;
    std::vector<EagleTagGroupNode> tags_groups;  // also spelt `tagGroups`
    std::vector<EagleSmartFolderNode> smart_folders;

    template <class F>
    void fields(F& f) {
        f.def("folders", folders);
        f.def("tagsGroups", tags_groups);
        f.def("smartFolders", smart_folders);
    }
};

struct EagleCommentNode {
    static constexpr std::string_view kRecordName = "EagleCommentNode";
    std::optional<std::string> id;
    std::optional<float> x;
    std::optional<float> y;
    std::optional<float> width;
    std::optional<float> height;
    std::optional<std::string> annotation;
    std::optional<std::string> content;
    std::optional<std::string> text;
    std::optional<double> duration;
    std::optional<std::int64_t> last_modified;

    template <class F>
    void fields(F& f) {
        f.opt("id", id);
        f.opt("x", x);
        f.opt("y", y);
        f.opt("width", width);
        f.opt("height", height);
        f.opt("annotation", annotation);
        f.opt("content", content);
        f.opt("text", text);
        f.opt("duration", duration);
        f.opt("lastModified", last_modified);
    }
};

struct EagleItemMetadata {
    static constexpr std::string_view kRecordName = "EagleItemMetadata";
    std::string id;
    std::string name;
    std::string ext;
    std::uint64_t size = 0;
    std::vector<std::string> tags;
    std::vector<std::string> folders;
    std::string annotation;
    std::string url;
    std::optional<std::int32_t> star;
    std::optional<std::int32_t> rating;
    bool is_deleted = false;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<double> duration;
    std::vector<codec::json> palettes;
    std::vector<EagleCommentNode> comments;
    std::optional<std::int64_t> btime;
    std::optional<std::int64_t> mtime;
    std::optional<std::int64_t> last_modified;
    std::optional<std::int64_t> modification_time;
    std::optional<codec::json> bpm;
    std::optional<codec::json> order_value;
    std::optional<bool> is_protected;
    std::optional<bool> no_thumbnail;

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.def("name", name);
        f.def("ext", ext);
        f.def("size", size);
        f.def("tags", tags);
        f.def("folders", folders);
        f.def("annotation", annotation);
        f.def("url", url);
        f.opt("star", star);
        f.opt("rating", rating);
        f.def("isDeleted", is_deleted);
        f.opt("width", width);
        f.opt("height", height);
        f.opt("duration", duration);
        f.def("palettes", palettes);
        f.def("comments", comments);
        f.opt("btime", btime);
        f.opt("mtime", mtime);
        f.opt("lastModified", last_modified);
        f.opt("modificationTime", modification_time);
        f.opt("bpm", bpm);
        f.opt("orderValue", order_value);
        f.opt("isProtected", is_protected);
        f.opt("noThumbnail", no_thumbnail);
    }
};

// The deepest nesting of arrays and objects that is read (the outermost object is level 1).
inline constexpr std::size_t kEagleMaxReadDepth = 127;

// Read the whole text of a root metadata file (or a package's "pack.json") / of an item's
// "metadata.json". Throw AppError with the reader's message and its place:
// "missing field `id` at line 1 column 2", "recursion limit exceeded at line 9 column 40".
EagleRootMetadata read_root_metadata_text(std::string_view text);
EagleItemMetadata read_item_metadata_text(std::string_view text);

}  // namespace brevonix::eagle_import

// These records are read by their own rules (nesting counted, the root file's alias), never
// by the codec's general record reader.
namespace brevonix::codec {
#define BREVONIX_EAGLE_RECORD_CODEC(Type)                                       \
    template <>                                                                 \
    struct Codec<eagle_import::Type> {                                          \
        static constexpr std::string_view expected = "a record";                \
        static void decode(Reader& r, const ojson& v, eagle_import::Type& out); \
    };
BREVONIX_EAGLE_RECORD_CODEC(EagleFolderNode)
BREVONIX_EAGLE_RECORD_CODEC(EagleTagGroupNode)
BREVONIX_EAGLE_RECORD_CODEC(EagleSmartRule)
BREVONIX_EAGLE_RECORD_CODEC(EagleSmartConditionGroup)
BREVONIX_EAGLE_RECORD_CODEC(EagleSmartFolderNode)
BREVONIX_EAGLE_RECORD_CODEC(EagleRootMetadata)
BREVONIX_EAGLE_RECORD_CODEC(EagleCommentNode)
BREVONIX_EAGLE_RECORD_CODEC(EagleItemMetadata)
#undef BREVONIX_EAGLE_RECORD_CODEC
}  // namespace brevonix::codec
