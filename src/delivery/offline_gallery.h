#pragma once
// The offline proposal gallery: one self-contained HTML page (the template built with the
// interface, delivery/gallery_template.h) holding a card per asset with its media inlined as
// data URLs, the studio's branding and the client's review controls.
#include <SQLiteCpp/Database.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json_codec.h"
#include "models/preview_meta.h"

namespace brevonix::delivery {

inline constexpr std::size_t kMaxGalleryCards = 120;
inline constexpr std::uint64_t kMaxGalleryVideoBytes = 18'874'368;
inline constexpr std::uint64_t kMaxGalleryAudioBytes = 12'582'912;
inline constexpr std::size_t kMaxGalleryTextChars = 40'000;

struct OfflineGalleryOptions {
    std::string title;
    bool include_prompts = false;
    std::optional<std::string> brand_name;
    std::optional<std::string> brand_tagline;
    std::optional<std::string> theme;
    std::optional<std::string> accent_hex;
    std::optional<std::string> contact_info;
    std::optional<bool> show_vex_badge;
    std::optional<std::string> logo_data_url;
    std::optional<bool> hide_ai_provider;
    std::optional<bool> review_watermark;
    std::optional<std::string> client_name;
    std::optional<std::string> proposal_version;
    std::optional<std::string> gallery_lang;
};

// One card of the page, as the page's script reads it.
struct GalleryCardData {
    static constexpr std::string_view kRecordName = "GalleryCardData";
    std::uint64_t index = 0;
    std::string id;
    std::string media_type;
    std::string mime_type;
    std::optional<std::string> file_name;
    std::string title;
    std::optional<std::string> provider;
    std::string dimensions;
    std::string meta_badge;
    std::optional<std::string> prompt;
    std::optional<std::vector<std::string>> tags;
    std::optional<std::string> data_url;
    std::optional<std::string> poster_url;
    std::optional<std::string> text_content;
    std::optional<std::string> code_language;
    std::vector<models::PreviewSlideMeta> slides;

    template <class F>
    void fields(F& f) {
        f.req("index", index);
        f.req("id", id);
        f.req("media_type", media_type);
        f.req("mime_type", mime_type);
        f.opt_omit("file_name", file_name);
        f.req("title", title);
        f.opt_omit("provider", provider);
        f.req("dimensions", dimensions);
        f.req("meta_badge", meta_badge);
        f.opt_omit("prompt", prompt);
        f.opt_omit("tags", tags);
        f.opt_omit("data_url", data_url);
        f.opt_omit("poster_url", poster_url);
        f.opt_omit("text_content", text_content);
        f.opt_omit("code_language", code_language);
        f.req("slides", slides);
    }
};

// "&", "<", ">" and the double quote as entities; apostrophes stay.
std::string escape_html_text(std::string_view text);

// Fills every placeholder of `page_template` in one pass: a value is never scanned again, so
// placeholder text inside a title stays literal text.
std::string fill_gallery_template(std::string_view page_template,
                                  const std::vector<std::pair<std::string_view, std::string>>& values);

// Writes the page to `dest_path` (atomically) and answers the number of cards. At most the
// first 120 ids are read; ids that cannot be read are skipped and keep their numbers. A set
// `cancel` stops between cards. Throws AppError: "请至少选择 1 项资产生成离线提案画廊",
// "未能读取任何有效资产用于生成离线提案画廊", the file system's text.
std::uint64_t export_offline_gallery_html_with_options(const std::filesystem::path& vault_root, SQLite::Database& db,
                                                       const std::vector<std::string>& asset_ids,
                                                       const std::filesystem::path& dest_path,
                                                       const OfflineGalleryOptions& options,
                                                       const std::atomic<bool>* cancel = nullptr);

// How the page reaches its file: replacing what is at the path (a path the user chose in a save
// dialog), or under the first free name ("name_2.html", …) so that nothing is replaced.
enum class GalleryWrite { kReplace, kNewName };

// The same, answering also the path written.
std::pair<std::uint64_t, std::filesystem::path> export_offline_gallery_html_to(
    const std::filesystem::path& vault_root, SQLite::Database& db, const std::vector<std::string>& asset_ids,
    const std::filesystem::path& dest_path, const OfflineGalleryOptions& options, GalleryWrite write,
    const std::atomic<bool>* cancel = nullptr);

// Writes `bytes` to `path`, or, when that name is taken, to "stem_2.ext", "stem_3.ext", … never
// replacing a file. Answers the path written. Throws AppError with the file system's text.
std::filesystem::path write_under_free_name(const std::filesystem::path& path, std::string_view bytes);

std::uint64_t export_offline_gallery_html_branded(
    const std::filesystem::path& vault_root, SQLite::Database& db, const std::vector<std::string>& asset_ids,
    const std::filesystem::path& dest_path, std::string title, bool include_prompts,
    std::optional<std::string> brand_name, std::optional<std::string> brand_tagline, std::optional<std::string> theme,
    std::optional<std::string> accent_hex, std::optional<std::string> contact_info, std::optional<bool> show_vex_badge,
    std::optional<std::string> logo_data_url, std::optional<bool> hide_ai_provider,
    std::optional<bool> review_watermark, std::optional<std::string> client_name,
    std::optional<std::string> proposal_version, std::optional<std::string> gallery_lang);

}  // namespace brevonix::delivery
