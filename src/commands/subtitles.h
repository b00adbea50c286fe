#pragma once
// The subtitle jobs that store their result in the vault: speech to subtitles, subtitles
// burnt into a video, and subtitles translated through a chat-completions endpoint.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "db/asset_detail.h"
#include "media_tasks/subtitle_translation.h"

namespace brevonix::app {
class EventSink;
}

namespace brevonix::whisper_engine {

struct TranscribeResult {
    static constexpr std::string_view kRecordName = "TranscribeResult";
    db::AssetDetail subtitle_asset;
    std::uint32_t cue_count = 0;
    std::string language;
    bool parent_transcript_updated = false;

    template <class F>
    void fields(F& f) {
        f.req("subtitle_asset", subtitle_asset);
        f.req("cue_count", cue_count);
        f.req("language", language);
        f.req("parent_transcript_updated", parent_transcript_updated);
    }
};

// Where each job finds the vault and builds the media links of the details it answers.
struct JobTarget {
    std::filesystem::path vault_root;
    std::uint16_t port = 0;
    std::string media_key;
};

// Extracts a 16 kHz mono track, runs the speech worker on it and stores the cues as an SRT
// asset derived from the source ("cross_modal_derive"); the transcript becomes the source's
// searchable text. Emits progress under `task_id` and, on success, "vault://assets-updated".
TranscribeResult transcribe_media_asset(const JobTarget& target, const std::string& asset_id,
                                        const std::optional<std::string>& model,
                                        const std::optional<std::string>& language, const std::string& task_id,
                                        app::EventSink* sink);

// Writes the transcript into the parent's index row and sidecar; false when nothing was
// written (blank transcript, unknown asset).
bool update_parent_transcript_index(const std::filesystem::path& vault_root, SQLite::Database& db,
                                    const std::string& parent_id, const std::string& transcript);

// Draws the subtitles into the picture and stores the video as a "local_edit" child.
db::AssetDetail burn_subtitles_into_video(const JobTarget& target, const std::string& video_asset_id,
                                          const std::string& subtitle_asset_id, const std::string& task_id,
                                          app::EventSink* sink);
// The subtitles filter argument for a file path, escaped for the filter syntax.
std::string subtitles_filter_for(const std::string& path_text);

// Translates the subtitle asset and stores the result as a "local_edit" child.
db::AssetDetail translate_subtitle_asset(const JobTarget& target, const SubtitleTranslateRequest& request);

// The file-name stem: the name before its last ".", or `fallback` without one.
std::string file_stem_or(const std::string& file_name, std::string_view fallback);

}  // namespace brevonix::whisper_engine

namespace brevonix::app {
class CommandTable;
}

namespace brevonix::vault {

// cmd_transcribe_media_asset, cmd_burn_subtitles_into_video and cmd_translate_subtitle_asset.
void register_subtitle_commands(app::CommandTable& table);

}  // namespace brevonix::vault
