#include "delivery/share_ai.h"

#include <fcntl.h>
#include <unistd.h>

#include <SQLiteCpp/Statement.h>

#include <cerrno>
#include <fmt/format.h>
#include <system_error>

#include "common/errors.h"
#include "common/ids.h"
#include "common/io_error.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "db/cache_dir.h"
#include "delivery/transcript_digest.h"
#include "delivery/video_keyframes.h"
#include "platform/clipboard.h"

namespace brevonix::share_ai {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kExtractedTextChars = 6000;

std::string path_text(const fs::path& path) { return text::from_utf8_lossy(path.native()); }

bool regular_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool blank(std::string_view s) { return text::trim(s).empty(); }
bool absent_or_blank(const std::optional<std::string>& s) { return !s || blank(*s); }

// The keyframe count of a video when the caller names none: longer videos get more frames.
unsigned automatic_frame_count(const std::optional<std::uint64_t>& duration_ms) {
    if (!duration_ms || *duration_ms < 11'000) return 6;
    if (*duration_ms < 31'000) return 8;
    return 12;
}

// The pack folder is named by the asset id: an id that is not one plain path segment would
// place it elsewhere, so such an id gets no pack.
bool is_plain_segment(std::string_view id) {
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
           id.find('\0') == std::string_view::npos;
}

// Created or truncated and written in place. Returns the errno of a failure, 0 on success.
int write_in_place(const fs::path& path, std::string_view bytes) {
    UniqueFd fd{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
    if (fd.get() < 0) return errno;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

std::vector<models::PreviewSubtitleCue> subtitle_cues_for(SQLite::Database& db, const db::AssetDetail& detail) {
    if (detail.preview_meta && detail.preview_meta->subtitle_cues && !detail.preview_meta->subtitle_cues->empty())
        return *detail.preview_meta->subtitle_cues;
    return find_linked_subtitle_cues(db, detail.item.root_asset_id);
}

}  // namespace

ShareToAiResult build_asset_context_pack(const fs::path& vault_root, SQLite::Database& db, const std::string& asset_id,
                                         std::uint16_t port, const std::string& media_key,
                                         std::optional<unsigned> max_frames, bool write_clipboard) {
    const db::AssetDetail detail = db::get_asset_detail(db, vault_root, asset_id, port, media_key);
    const db::AssetListItem& item = detail.item;

    if (!is_plain_segment(asset_id))
        throw AppError(fmt::format("无法创建 AI 打包目录：{}", os_error_text(EINVAL)));
    const fs::path pack_dir = db::local_cache_dir(vault_root) / "ai-packs" / asset_id;
    std::error_code ec;
    fs::create_directories(pack_dir, ec);
    if (ec) throw AppError(fmt::format("无法创建 AI 打包目录：{}", IoError::from_errno(ec.value()).what()));
    const fs::path frames_dir = pack_dir / "frames";

    std::vector<fs::path> keyframes;
    std::vector<fs::path> attachments;
    if (item.media_type == "video") {
        const unsigned count = max_frames.value_or(automatic_frame_count(item.duration_ms));
        if (regular_file(detail.file_abs_path)) {
            try {
                keyframes = extract_video_keyframes(detail.file_abs_path, frames_dir, item.duration_ms, count);
            } catch (const std::exception&) {
                // A pack without keyframes still carries the asset's context.
                keyframes.clear();
            }
        }
        attachments = keyframes;
    } else if (regular_file(detail.file_abs_path)) {
        attachments.push_back(detail.file_abs_path);
    }

    const std::string transcript = format_transcript_30s_paragraphs(subtitle_cues_for(db, detail));
    const std::string markdown = build_context_markdown(detail, keyframes, transcript);

    const fs::path context_md = pack_dir / "context.md";
    if (const int err = write_in_place(context_md, markdown))
        throw AppError(fmt::format("写入 context.md 失败：{}", IoError::from_errno(err).what()));

    std::vector<std::string> frame_texts;
    for (const auto& f : keyframes) frame_texts.push_back(path_text(f));

    const ShareToAiMeta meta{asset_id, path_text(context_md), frame_texts, vault::now_ms(), item.media_type};
    // The record only helps a later reader of the folder; the pack is complete without it.
    (void)write_in_place(pack_dir / "meta.json", codec::pretty(meta));

    bool clipboard_written = false;
    if (write_clipboard) clipboard_written = write_compound_clipboard(markdown, context_html(markdown), attachments);

    return ShareToAiResult{asset_id, path_text(pack_dir), path_text(context_md), std::move(frame_texts),
                           clipboard_written, markdown};
}

std::string build_context_markdown(const db::AssetDetail& detail, const std::vector<fs::path>& keyframes,
                                   const std::string& transcript) {
    const db::AssetListItem& item = detail.item;
    std::string md;
    const auto append = [&md](auto&&... parts) { (md.append(parts), ...); };

    std::string heading = item.id;
    if (!absent_or_blank(item.title)) heading = *item.title;
    else if (item.file_name) heading = *item.file_name;
    md += fmt::format("# {}\n\n", heading);
    md += fmt::format("- **Asset ID**: `{}`\n", item.id);
    md += fmt::format("- **Modality**: `{}` (`{}`)\n", item.media_type, item.mime_type);
    md += fmt::format("- **Provider**: `{}`", item.provider);
    if (item.model) md += fmt::format(" · Model: `{}`", *item.model);
    md += "\n";
    if (item.width && item.height) md += fmt::format("- **Dimensions**: {}×{}\n", *item.width, *item.height);
    if (item.duration_ms)
        md += fmt::format("- **Duration**: {:.1f}s\n", static_cast<double>(*item.duration_ms) / 1000.0);
    if (!item.tags.empty()) {
        md += "- **Tags**:";
        for (const auto& tag : item.tags) md += fmt::format(" #{}", tag);
        md += "\n";
    }
    if (item.canonical_url) md += fmt::format("- **Source URL**: {}\n", *item.canonical_url);
    md += fmt::format("- **Local File**: `{}`\n", detail.file_abs_path);

    const auto text_section = [&](std::string_view name, const std::optional<std::string>& body) {
        if (!absent_or_blank(body)) append("\n## ", name, "\n\n", text::trim(*body), "\n");
    };
    text_section("Prompt", item.user_prompt);
    text_section("Revised Prompt", item.revised_prompt);
    text_section("Creator Notes", detail.notes);

    if (!keyframes.empty()) {
        md += fmt::format("\n## Extracted Keyframes ({})\n\n", keyframes.size());
        for (std::size_t i = 0; i < keyframes.size(); ++i)
            md += fmt::format("{}. `{}`\n", i + 1, path_text(keyframes[i]));
    }

    const bool has_transcript = !blank(transcript);
    if (has_transcript) append("\n## Transcript (30s Sections)\n\n", text::trim(transcript), "\n");

    if (detail.preview_meta && detail.preview_meta->slides && !detail.preview_meta->slides->empty()) {
        const auto& slides = *detail.preview_meta->slides;
        md += fmt::format("\n## Presentation Outline ({} Slides)\n\n", slides.size());
        for (const auto& slide : slides) {
            md += fmt::format("### Slide {}: {}\n", slide.index, slide.title);
            for (const auto& bullet : slide.bullets) md += fmt::format("- {}\n", bullet);
            if (!absent_or_blank(slide.notes)) md += fmt::format("> Notes: {}\n", text::trim(*slide.notes));
            md += "\n";
        }
    }

    // A transcript already says what a recording contains; its extracted text would repeat it.
    if (!absent_or_blank(detail.extracted_text) && !has_transcript) {
        const std::string_view trimmed = text::trim(*detail.extracted_text);
        append("\n## Extracted Content\n\n", text::take_chars(trimmed, kExtractedTextChars));
        if (text::char_count(trimmed) > kExtractedTextChars) md += "\n\n*(truncated to 6,000 chars)*";
        md += "\n";
    }

    if (detail.lineage_nodes.size() > 1) {
        md += fmt::format("\n## Cross-Modal Lineage ({} Versions)\n\n", detail.lineage_nodes.size());
        for (const auto& node : detail.lineage_nodes)
            md += fmt::format("- `{}` [{}] {}{}\n", node.id, node.media_type, node.title.value_or(node.id),
                              node.id == item.id ? " ← current" : "");
    }
    return md;
}

std::vector<models::PreviewSubtitleCue> find_linked_subtitle_cues(SQLite::Database& db,
                                                                  const std::string& root_asset_id) noexcept {
    try {
        SQLite::Statement q(db,
                            "SELECT preview_meta_json FROM assets INDEXED BY idx_assets_root WHERE root_asset_id = ?1 "
                            "AND media_type = 'subtitle' "
                            "AND is_archived = 0 ORDER BY source_created_at DESC LIMIT 1");
        q.bind(1, root_asset_id);
        if (!q.executeStep() || q.getColumn(0).isNull()) return {};
        const auto meta = models::preview_meta_from_column(q.getColumn(0).getString());
        if (!meta || !meta->subtitle_cues) return {};
        return *meta->subtitle_cues;
    } catch (const std::exception&) {
        return {};
    }
}

std::string context_html(const std::string& markdown) {
    std::string body;
    body.reserve(markdown.size() + markdown.size() / 8);
    for (const char c : markdown) {
        switch (c) {
            case '&': body += "&amp;"; break;
            case '<': body += "&lt;"; break;
            case '>': body += "&gt;"; break;
            case '\n': body += "<br/>"; break;
            default: body += c;
        }
    }
    return "<div style=\"font-family:-apple-system,sans-serif;line-height:1.6;\">" + body + "</div>";
}

bool write_compound_clipboard(const std::string& plain_text, const std::string& html,
                              const std::vector<fs::path>& files) {
    if (platform::clipboard_disabled_by_environment()) return false;
    platform::CompoundClipboardEntry entry{plain_text, html, {}};
    for (const auto& file : files)
        if (regular_file(file)) entry.files.push_back(file);
    try {
        platform::system_compound_clipboard_writer()->write_entry(entry);
    } catch (const platform::ClipboardStartError& e) {
        throw AppError(fmt::format("初始化系统剪贴板失败：{}", e.what()));
    } catch (const platform::ClipboardToolError& e) {
        throw AppError(fmt::format("写入复合剪贴板失败：{}", e.what()));
    }
    return true;
}

}  // namespace brevonix::share_ai
