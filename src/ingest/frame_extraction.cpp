/*
 * Turns a base64 picture taken from a video into an image asset that descends from that video.
 * extract_video_frame decodes the picture, reads the source's row and tags, fills an ingest
 * payload from them and hands both to the ingest, and only then applies the note and the cover
 * choice. Everything up to the ingest may throw and end the request, while failures of the two
 * later steps are swallowed. The codec at the end reads and writes the request record.
 */
#include "ingest/frame_extraction.h"

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <algorithm>

#include "catalogue/lineage_cover.h"
#include "catalogue/organization.h"
#include "common/encoding.h"
#include "common/errors.h"
#include "common/filled_prefix_record.h"
#include "common/text.h"
#include "db/asset_detail.h"
#include "db/sql_row.h"
#include "ingest/ingest_core.h"

namespace brevonix::vault {

namespace {

constexpr std::string_view kFrameTag = "视频抽帧";

// Filled by position in read_frame_source, so the field order must match the columns of its
// SELECT. The conversation fields are empty when the asset belongs to no conversation.
struct FrameSourceRow {
    std::optional<std::string> project_id;
    std::optional<std::string> category_id;
    std::optional<std::string> title;
    std::string provider;
    std::optional<std::string> external_conv_id;
    std::optional<std::string> conversation_title;
    std::optional<std::string> canonical_url;
    std::optional<std::string> user_prompt;
};

FrameSourceRow read_frame_source(SQLite::Database& db, const std::string& asset_id) {
    return db::sqlite_errors_as_app_errors([&] {
        // The LEFT JOIN keeps an asset without a conversation; an inner join would report it as
        // missing.
        SQLite::Statement st(db,
                             "SELECT a.project_id, a.category_id, a.title, a.provider, c.external_conv_id, c.title, "
                             "c.canonical_url, a.user_prompt FROM assets a "
                             "LEFT JOIN conversations c ON c.id = a.conversation_id WHERE a.id = ?1");
        st.bind(1, asset_id);
        if (!st.executeStep()) throw AppError(fmt::format("源视频资产不存在: {}", asset_id));
        return FrameSourceRow{db::row::opt_text(st, 0), db::row::opt_text(st, 1), db::row::opt_text(st, 2),
                              db::row::text(st, 3),     db::row::opt_text(st, 4), db::row::opt_text(st, 5),
                              db::row::opt_text(st, 6), db::row::opt_text(st, 7)};
    });
}

// A given title wins once trimmed; a blank one counts as not given. Otherwise a source titled
// "Clip" at 01:05.3 yields "Clip · 关键帧 01:05.3", and without a position "Clip · 抽帧参考".
std::string frame_title(const ExtractVideoFrameRequest& request, const FrameSourceRow& source,
                        const std::optional<std::string>& position) {
    if (request.title) {
        const std::string_view given = text::trim(*request.title);
        if (!given.empty()) return std::string(given);
    }
    // The source's title as stored, also when it is empty text.
    const std::string base = source.title.value_or("视频画面");
    return position ? fmt::format("{} · 关键帧 {}", base, *position) : fmt::format("{} · 抽帧参考", base);
}

// Four forms, by whether a position and a source prompt exist. The source's prompt is kept behind
// a bracketed mark, so the frame's prompt shows where it came from.
std::string frame_prompt(const std::optional<std::string>& position, const std::optional<std::string>& source_prompt) {
    if (!position) return source_prompt ? fmt::format("[视频抽帧] {}", *source_prompt) : std::string("视频关键帧截取");
    return source_prompt ? fmt::format("[视频抽帧 @ {}] {}", *position, *source_prompt)
                         : fmt::format("视频关键帧截取 @ {}", *position);
}

}  // namespace

// Cuts off instead of rounding: 65,390 ms gives 1 minute, 5 seconds and 390 / 100 = 3 tenths, so
// "01:05.3".
std::string frame_position_text(std::uint64_t ms) {
    return fmt::format("{:02}:{:02}.{}", ms / 60000, (ms / 1000) % 60, (ms % 1000) / 100);
}

models::IngestAssetResult extract_video_frame(const std::filesystem::path& vault_root, SQLite::Database& db,
                                              const ExtractVideoFrameRequest& request) {
    std::string frame;
    try {
        frame = encoding::decode_base64_content(request.frame_base64);
    } catch (const encoding::DecodeError& e) {
        throw AppError(fmt::format("无效的视频关键帧 Base64 数据: {}", e.what()));
    }

    const FrameSourceRow source = read_frame_source(db, request.video_asset_id);
    std::optional<std::string> position;
    // Tests for presence, not value: a timestamp of 0 is a real position and reads "00:00.0".
    if (request.timestamp_ms) position = frame_position_text(*request.timestamp_ms);

    std::vector<std::string> tags = db::fetch_tags_for_asset(db, request.video_asset_id);
    // The source may carry the tag already, and adding it again would put a duplicate in the list.
    if (std::find(tags.begin(), tags.end(), kFrameTag) == tags.end()) tags.emplace_back(kFrameTag);

    models::IngestAssetPayload payload;
    payload.provider = source.provider;
    payload.origin_type = "local_edit";
    payload.media_type = "image";
    // A fixed name, whatever image format the decoded bytes have.
    payload.file_name = "keyframe.png";
    payload.title = frame_title(request, source, position);
    payload.external_conv_id = source.external_conv_id;
    payload.conversation_title = source.conversation_title;
    payload.canonical_url = source.canonical_url;
    // Links the new asset to the video; the edge name passed to the ingest below labels this
    // relation.
    payload.parent_asset_id = request.video_asset_id;
    payload.user_prompt = frame_prompt(position, source.user_prompt);
    payload.project_id = source.project_id;
    payload.category_id = source.category_id;
    payload.tags = std::move(tags);

    const models::IngestAssetResult result =
        ingest_asset_bytes_with_edge_override(vault_root, db, payload, frame, std::string("video_frame_extract"));

    // The asset is in place; what follows only decorates it and never fails the request.
    if (request.notes) {
        const std::string_view note = text::trim(*request.notes);
        // A blank note is treated as none, so it cannot overwrite notes on an asset the ingest
        // found already stored.
        if (!note.empty()) {
            // Only the asset id and the notes are set in the patch.
            UpdateAssetMetaPatch patch;
            patch.asset_id = result.asset_id;
            patch.notes = std::string(note);
            try {
                update_asset_organization(vault_root, db, patch);
            } catch (const std::exception&) {
            }
        }
    }
    // A missing choice counts as no. The separate try block means a failed note does not keep the
    // cover from being set.
    if (request.set_as_cover.value_or(false)) {
        try {
            (void)set_lineage_cover_with_undo(vault_root, db, result.asset_id);
        } catch (const std::exception&) {
        }
    }
    // The ingest's own answer, unchanged by whether the note or the cover succeeded.
    return result;
}

}  // namespace brevonix::vault

namespace brevonix::codec {

// Passes the record's minimum array length on, so the rule for the array form stays with the type
// and is not repeated here.
void Codec<vault::ExtractVideoFrameRequest>::decode(Reader& r, const ojson& v, vault::ExtractVideoFrameRequest& out) {
    decode_with_filled_prefix(r, v, out, vault::ExtractVideoFrameRequest::kMinArrayLength);
}

ojson Codec<vault::ExtractVideoFrameRequest>::encode(const vault::ExtractVideoFrameRequest& value) {
    return encode_fields(value);
}

}  // namespace brevonix::codec
