#pragma once
// A frame of a video asset, captured by the interface and sent as base64 image, taken in as
// an image asset of its own: a child of the video in its lineage chain that inherits the
// video's provider, project, category, conversation and tags.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_codec.h"
#include "models/ingest_payload.h"

namespace brevonix::vault {

struct ExtractVideoFrameRequest {
    static constexpr std::string_view kRecordName = "ExtractVideoFrameRequest";
    // The array form fills everything up to the notes (null allowed); only the cover choice may
    // be left off.
    static constexpr std::size_t kMinArrayLength = 5;
    std::string video_asset_id;
    std::string frame_base64;  // optionally behind a data-URL prefix
    std::optional<std::uint64_t> timestamp_ms;
    std::optional<std::string> title;
    std::optional<std::string> notes;
    std::optional<bool> set_as_cover;

    template <class F>
    void fields(F& f) {
        f.req("video_asset_id", video_asset_id);
        f.req("frame_base64", frame_base64);
        f.opt("timestamp_ms", timestamp_ms);
        f.opt("title", title);
        f.opt("notes", notes);
        f.opt("set_as_cover", set_as_cover);
    }
};

// "mm:ss.t" of a playback position; the minutes are not wrapped at an hour (62:05.9).
std::string frame_position_text(std::uint64_t ms);

// Decodes the frame (nothing is looked up or written when it does not decode), ingests it as
// "keyframe.png" with the lineage edge "video_frame_extract" under the source asset, then
// applies the request's note and cover choice to the asset the ingest produced or found (their
// failures are ignored; the cover change keeps no undo entry). Throws AppError:
// "无效的视频关键帧 Base64 数据: {}", "源视频资产不存在: {}", the database's or the ingest's text.
models::IngestAssetResult extract_video_frame(const std::filesystem::path& vault_root, SQLite::Database& db,
                                              const ExtractVideoFrameRequest& request);

}  // namespace brevonix::vault

namespace brevonix::codec {

template <>
struct Codec<vault::ExtractVideoFrameRequest> {
    static constexpr std::string_view expected = "a record";
    static void decode(Reader& r, const ojson& v, vault::ExtractVideoFrameRequest& out);
    static ojson encode(const vault::ExtractVideoFrameRequest& value);
};

}  // namespace brevonix::codec
