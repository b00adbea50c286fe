#pragma once
// The share-to-AI context pack: one asset turned into something a person can paste into an
// outside AI chat in one go. The pack folder (cache folder / "ai-packs" / asset id) holds
// "context.md" (identity, technical facts, prompts, notes, keyframes, transcript, slide
// outline, extracted text, versions), a "frames" folder of keyframes for a video and a small
// "meta.json"; on request the Markdown, the same text as HTML and the asset's files go on the
// system clipboard as one entry.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"
#include "db/asset_detail.h"
#include "models/preview_meta.h"

namespace brevonix::share_ai {

struct ShareToAiResult {
    static constexpr std::string_view kRecordName = "ShareToAiResult";
    std::string asset_id;
    std::string pack_dir;
    std::string context_md_path;
    std::vector<std::string> frame_paths;
    bool clipboard_written = false;
    std::string summary_text;  // the whole Markdown, exactly as written to "context.md"

    template <class F>
    void fields(F& f) {
        f.req("asset_id", asset_id);
        f.req("pack_dir", pack_dir);
        f.req("context_md_path", context_md_path);
        f.req("frame_paths", frame_paths);
        f.req("clipboard_written", clipboard_written);
        f.req("summary_text", summary_text);
    }
    bool operator==(const ShareToAiResult&) const = default;
};

// "meta.json" of a pack; written with its keys in alphabetical order, which is this order.
struct ShareToAiMeta {
    static constexpr std::string_view kRecordName = "ShareToAiMeta";
    std::string asset_id;
    std::string context_md;
    std::vector<std::string> frames;
    std::int64_t generated_at = 0;  // ms since the Unix epoch
    std::string media_type;

    template <class F>
    void fields(F& f) {
        f.req("asset_id", asset_id);
        f.req("context_md", context_md);
        f.req("frames", frames);
        f.req("generated_at", generated_at);
        f.req("media_type", media_type);
    }
    bool operator==(const ShareToAiMeta&) const = default;
};

// Builds (or rebuilds) the pack of `asset_id`. `port` and `media_key` only reach the asset
// detail query. `max_frames` overrides the keyframe count chosen from a video's duration.
// Throws AppError: the asset detail's error unchanged ("Asset not found: {}"),
// "无法创建 AI 打包目录：{}", "写入 context.md 失败：{}", and the clipboard's two texts (the pack
// files then stay on disk). A failed keyframe step or a missing ffmpeg only leaves the pack
// without keyframes; an unwritable "meta.json" is ignored.
ShareToAiResult build_asset_context_pack(const std::filesystem::path& vault_root, SQLite::Database& db,
                                         const std::string& asset_id, std::uint16_t port,
                                         const std::string& media_key, std::optional<unsigned> max_frames,
                                         bool write_clipboard);

// The Markdown document of a pack. Never fails.
std::string build_context_markdown(const db::AssetDetail& detail, const std::vector<std::filesystem::path>& keyframes,
                                   const std::string& transcript);

// The cues of the newest live subtitle asset of the family `root_asset_id`; empty on any
// failure (statement error, no row, a record that does not read, a record without cues).
std::vector<models::PreviewSubtitleCue> find_linked_subtitle_cues(SQLite::Database& db,
                                                                  const std::string& root_asset_id) noexcept;

// The HTML representation of the Markdown: escaped, each line feed a break, wrapped in a div.
std::string context_html(const std::string& markdown);

// Puts the text, the HTML and the attachments that are existing regular files on the system
// clipboard as one entry. False (and nothing written) when BREVONIX_TEST_NO_CLIPBOARD holds
// "1" or "true". Throws AppError "初始化系统剪贴板失败：{}" or "写入复合剪贴板失败：{}".
bool write_compound_clipboard(const std::string& plain_text, const std::string& html,
                              const std::vector<std::filesystem::path>& files);

}  // namespace brevonix::share_ai
