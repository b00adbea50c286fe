#pragma once
// The audio and video edits that store their result in the vault: trims, GIFs and extracted
// sound, container conversions, joined clips and new sound tracks, plus the read-only
// waveform peaks and filmstrip stills of the media editors.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/asset_detail.h"
#include "editing/media_trim.h"
#include "models/undo_history.h"

namespace brevonix::app {
class EventSink;
}

namespace brevonix::vault_editing {

// Where a job finds the vault and how the details it answers build their media links.
struct MediaEditTarget {
    std::filesystem::path vault_root;
    std::uint16_t port = 0;
    std::string media_key;
};

struct TrimOutcome {
    std::string asset_id;
    std::optional<vault::UndoEntry> undo;  // only after an overwrite in place
};

// The span's trim, GIF or sound, as a new child version or (a "trim" in "overwrite" mode) in
// place with an undo entry. Without a task id the progress runs under "task_{ULID}".
TrimOutcome trim_or_convert_media_asset_with_progress(const std::filesystem::path& vault_root, SQLite::Database& db,
                                                      const TrimMediaAssetRequest& request,
                                                      const std::optional<std::string>& task_id, app::EventSink* sink);

// A new child version in another container; throws "不支持的目标格式：{}" for a target
// outside mp4, mov, webm, mp3, wav and m4a.
db::AssetDetail convert_media_asset(const MediaEditTarget& target, SQLite::Database& db, const std::string& asset_id,
                                    const std::string& target_format, const std::string& task_id,
                                    app::EventSink* sink);

// Two or more clips joined in order into a child of the first, linked to every other clip.
db::AssetDetail concat_video_assets(const MediaEditTarget& target, SQLite::Database& db,
                                    const std::vector<std::string>& asset_ids, const std::optional<std::string>& title,
                                    const std::string& task_id, app::EventSink* sink);

// The video with the audio asset's sound in place of (or, "mix", mixed into) its own.
db::AssetDetail replace_video_audio(const MediaEditTarget& target, SQLite::Database& db,
                                    const std::string& video_id, const std::string& audio_id,
                                    const std::optional<std::string>& mode, const std::string& task_id,
                                    app::EventSink* sink);

std::vector<float> extract_audio_peaks(const std::filesystem::path& vault_root, SQLite::Database& db,
                                       const std::string& asset_id, std::uint64_t buckets);
std::vector<std::string> extract_video_strip_frames(const std::filesystem::path& vault_root, SQLite::Database& db,
                                                    const std::string& asset_id, std::uint64_t count);

}  // namespace brevonix::vault_editing

namespace brevonix::app {
class CommandTable;
}

namespace brevonix::vault {

// The commands of the audio and video edits and of the media editors' overviews.
void register_media_edit_commands(app::CommandTable& table);

}  // namespace brevonix::vault
