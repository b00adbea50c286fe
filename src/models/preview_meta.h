/*
 * Plain value records for JSON: in each type, fields() hands every member with its stored name to
 * a codec visitor, so the C++ member can be renamed freely while the string must stay as it is for
 * existing text to be read. The small records are the elements of the lists in AssetPreviewMeta,
 * the outermost record, which preview_meta_from_column yields from the index's text. Nothing here
 * checks one member against another, and equality goes member by member down into the nested
 * lists.
 */
#pragma once
// Per-kind preview facts of an asset and the items they list (slides, sheets, archive
// entries, subtitle cues). Every field is optional; absent ones are never written.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::models {

struct PreviewSlideMeta {
    static constexpr std::string_view kRecordName = "PreviewSlideMeta";
    std::uint32_t index = 0;
    std::string title;
    std::vector<std::string> bullets;
    std::optional<std::string> notes;

    template <class F>
    void fields(F& f) {
        // A slide without `index` or `title` does not read, and a failure in a nested record fails
        // the text around it, so one bad slide costs the asset all its preview facts.
        f.req("index", index);
        f.req("title", title);
        f.def("bullets", bullets);
        f.opt("notes", notes);
    }
    bool operator==(const PreviewSlideMeta&) const = default;
};

struct PreviewSheetMeta {
    static constexpr std::string_view kRecordName = "PreviewSheetMeta";
    std::string name;
    // Stored on their own, not derived from `headers` or `sample_rows`: a sheet may say 5000 rows
    // and carry 10 samples, so take the sheet's size from here and loop bounds from the vectors.
    std::uint32_t row_count = 0;
    std::uint32_t col_count = 0;
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> sample_rows;

    template <class F>
    void fields(F& f) {
        f.req("name", name);
        f.req("row_count", row_count);
        f.req("col_count", col_count);
        f.def("headers", headers);
        f.def("sample_rows", sample_rows);
    }
    bool operator==(const PreviewSheetMeta&) const = default;
};

struct PreviewArchiveEntry {
    static constexpr std::string_view kRecordName = "PreviewArchiveEntry";
    std::string path;
    std::uint64_t size = 0;
    bool is_dir = false;
    std::optional<std::string> media_type;

    template <class F>
    void fields(F& f) {
        f.req("path", path);
        f.req("size", size);
        f.def("is_dir", is_dir);
        f.opt_omit("media_type", media_type);
    }
    bool operator==(const PreviewArchiveEntry&) const = default;
};

struct PreviewSubtitleCue {
    static constexpr std::string_view kRecordName = "PreviewSubtitleCue";
    std::uint32_t index = 0;
    // No order is enforced between the two times. Both are unsigned, so compare before
    // subtracting: start 2000 with end 1500 would give a huge duration, not -500.
    std::uint64_t start_ms = 0;
    std::uint64_t end_ms = 0;
    std::string text;

    template <class F>
    void fields(F& f) {
        f.req("index", index);
        f.req("start_ms", start_ms);
        f.req("end_ms", end_ms);
        f.req("text", text);
    }
    bool operator==(const PreviewSubtitleCue&) const = default;
};

struct AssetPreviewMeta {
    static constexpr std::string_view kRecordName = "AssetPreviewMeta";
    // Absent and empty are different states here and compare unequal: an empty list is still a
    // stored fact. The same holds for the flags below, where absent is not the same as false.
    std::optional<std::vector<PreviewSlideMeta>> slides;
    std::optional<std::vector<std::string>> headings;
    std::optional<bool> has_scripts;
    std::optional<bool> has_canvas;
    std::optional<bool> has_styles;
    std::optional<std::string> svg_viewbox;
    std::optional<std::string> video_codec;
    std::optional<std::string> audio_codec;
    std::optional<float> fps;
    std::optional<std::uint32_t> line_count;
    std::optional<std::string> artifact_id;
    std::optional<std::string> artifact_title;
    std::optional<std::vector<PreviewSheetMeta>> sheets;
    std::optional<std::vector<PreviewArchiveEntry>> archive_entries;
    std::optional<std::uint32_t> archive_total_files;
    std::optional<std::uint64_t> archive_uncompressed_bytes;
    std::optional<std::vector<PreviewSubtitleCue>> subtitle_cues;
    std::optional<std::string> diagram_kind;
    std::optional<std::uint32_t> mesh_vertices;
    std::optional<std::uint32_t> mesh_faces;
    std::optional<bool> is_lottie;

    template <class F>
    void fields(F& f) {
        f.opt_omit("slides", slides);
        f.opt_omit("headings", headings);
        f.opt_omit("has_scripts", has_scripts);
        f.opt_omit("has_canvas", has_canvas);
        f.opt_omit("has_styles", has_styles);
        f.opt_omit("svg_viewbox", svg_viewbox);
        f.opt_omit("video_codec", video_codec);
        f.opt_omit("audio_codec", audio_codec);
        f.opt_omit("fps", fps);
        f.opt_omit("line_count", line_count);
        f.opt_omit("artifact_id", artifact_id);
        f.opt_omit("artifact_title", artifact_title);
        f.opt_omit("sheets", sheets);
        f.opt_omit("archive_entries", archive_entries);
        f.opt_omit("archive_total_files", archive_total_files);
        f.opt_omit("archive_uncompressed_bytes", archive_uncompressed_bytes);
        f.opt_omit("subtitle_cues", subtitle_cues);
        f.opt_omit("diagram_kind", diagram_kind);
        f.opt_omit("mesh_vertices", mesh_vertices);
        f.opt_omit("mesh_faces", mesh_faces);
        f.opt_omit("is_lottie", is_lottie);
    }
    // `fps` is compared exactly as a float, so records differing only by rounding are unequal, and
    // one holding NaN does not even equal its own copy.
    bool operator==(const AssetPreviewMeta&) const = default;
};

// The index keeps the facts as compact text; text that does not read counts as none.
std::optional<AssetPreviewMeta> preview_meta_from_column(const std::optional<std::string>& text);

}  // namespace brevonix::models
