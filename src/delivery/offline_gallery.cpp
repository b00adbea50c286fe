#include "delivery/offline_gallery.h"

#include <fmt/format.h>

#include <cerrno>
#include <ctime>

#include "common/atomic_write.h"
#include "common/encoding.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/io_error.h"
#include "common/text.h"
#include "db/asset_detail.h"
#include "db/cache_dir.h"
#include "delivery/gallery_template.h"
#include "delivery/sanitize.h"
#include "ingest/asset_text.h"
#include "media/clean_encode.h"
#include "models/studio_branding.h"
#include "models/style_kit.h"
#include "workflow/auto_organizer.h"

namespace brevonix::delivery {

namespace fs = std::filesystem;

// Named rather than anonymous: the core compiles in unity batches.
namespace gallery_impl {

struct GalleryWords {
    bool en = false;
    std::string_view pick(std::string_view zh, std::string_view english) const { return en ? english : zh; }
};

// Present and not blank: the trimmed text.
std::optional<std::string> given(const std::optional<std::string>& v) {
    if (!v) return std::nullopt;
    std::string_view t = text::trim(*v);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

std::string two_digits(std::uint64_t n) { return fmt::format("{:02}", n); }

std::string mm_ss(std::uint64_t ms) { return fmt::format("{:02}:{:02}", ms / 60'000, (ms / 1'000) % 60); }

std::string today_utc() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    char buf[16];
    return std::string(buf, std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm));
}

// The compact JSON with every "</" written "<\/", so that no text closes the page's script.
template <class Json>
std::string script_safe_json(const Json& v) {
    const std::string raw = codec::dump_compact(v);
    std::string out;
    out.reserve(raw.size() + raw.size() / 64);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        out += raw[i];
        if (raw[i] == '<' && i + 1 < raw.size() && raw[i + 1] == '/') out += '\\';
    }
    return out;
}

std::string card_title(const db::AssetDetail& d, const OfflineGalleryOptions& o, const GalleryWords& w,
                       std::uint64_t n) {
    const auto& item = d.item;
    if (o.include_prompts) {
        if (item.title) return *item.title;
        if (auto t = automation::extract_clean_display_title(item.user_prompt, item.conversation_title)) return *t;
        if (d.file_name) return *d.file_name;
        if (item.file_name) return *item.file_name;
        return fmt::format("{}{}", w.pick("作品 #", "Deliverable #"), two_digits(n));
    }
    if (item.title) {
        const std::string_view t = text::trim(*item.title);
        const bool in_prompt = item.user_prompt && !item.user_prompt->empty() &&
                               item.user_prompt->find(t) != std::string::npos;
        if (!t.empty() && !in_prompt) return std::string(t);
    }
    return fmt::format("{}{}", w.pick("提案项 #", "Proposal Item #"), two_digits(n));
}

std::string dimensions_of(const db::AssetDetail& d, const GalleryWords& w) {
    const auto& item = d.item;
    if (item.width && item.height) return fmt::format("{}×{}", *item.width, *item.height);
    const auto pages = d.page_count ? d.page_count : item.page_count;
    if (pages) return w.en ? fmt::format("{} pages", *pages) : fmt::format("{} 页", *pages);
    const auto duration = d.duration_ms ? d.duration_ms : item.duration_ms;
    if (duration) return mm_ss(*duration);
    const auto words = d.word_count ? d.word_count : item.word_count;
    if (words) return w.en ? fmt::format("{} words", *words) : fmt::format("{} 字", *words);
    return "—";
}

std::string badge_of(const db::AssetDetail& d, const GalleryWords& w) {
    const std::string& kind = d.item.media_type;
    const auto duration = d.duration_ms ? d.duration_ms : d.item.duration_ms;
    const auto pages = d.page_count ? d.page_count : d.item.page_count;
    const auto lang = d.code_language ? d.code_language : d.item.code_language;
    if (kind == "image") return std::string(w.pick("视觉图片", "Image"));
    if (kind == "svg") return std::string(w.pick("SVG 矢量", "Vector SVG"));
    if (kind == "html") return std::string(w.pick("互动网页", "Interactive HTML"));
    if (kind == "video")
        return duration ? fmt::format("{}{}", w.pick("视频 · ", "Video · "), mm_ss(*duration))
                        : std::string(w.pick("视频", "Video"));
    if (kind == "audio")
        return duration ? fmt::format("{}{}", w.pick("音频 · ", "Audio · "), mm_ss(*duration))
                        : std::string(w.pick("音频", "Audio"));
    if (kind == "document")
        return pages ? (w.en ? fmt::format("Doc · {}p", *pages) : fmt::format("文档 · {} 页", *pages))
                     : std::string(w.pick("文档", "Document"));
    if (kind == "presentation")
        return pages ? (w.en ? fmt::format("Deck · {} slides", *pages) : fmt::format("PPT · {} 页", *pages))
                     : std::string(w.pick("PPT 演示", "Deck"));
    if (kind == "code")
        return lang ? fmt::format("{}{}", w.pick("代码 · ", "Code · "), text::to_upper(*lang))
                    : std::string(w.pick("代码", "Code"));
    return text::to_upper(kind);
}

std::string data_url(std::string_view mime, std::string_view bytes) {
    return fmt::format("data:{};base64,{}", mime, encoding::base64_encode(bytes));
}

// The stored file, or nothing when it cannot be read; a video or audio file above its cap is
// opened (so that an unreadable file still skips the card) but not read.
struct StoredRead {
    bool readable = false;
    std::optional<std::string> bytes;
};

StoredRead read_stored(const fs::path& path, std::string_view media_type) {
    try {
        OpenedFile f = open_regular_file(path);
        const auto size = static_cast<std::uint64_t>(f.st.st_size);
        const std::uint64_t cap = media_type == "video"   ? kMaxGalleryVideoBytes
                                  : media_type == "audio" ? kMaxGalleryAudioBytes
                                                          : kNoReadLimit;
        if (size > cap) return {true, std::nullopt};
        // Only what is inlined is read; other kinds read their text through the index.
        if (media_type != "image" && media_type != "svg" && media_type != "video" && media_type != "audio" &&
            media_type != "html")
            return {true, std::nullopt};
        return {true, read_opened_file(f, path)};
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<GalleryCardData> build_card(const fs::path& vault_root, SQLite::Database& db, const std::string& id,
                                          std::uint64_t n, const OfflineGalleryOptions& o, const GalleryWords& w,
                                          const fs::path& thumbs) {
    db::AssetDetail d;
    try {
        d = db::get_asset_detail(db, vault_root, id, 47831, "internal");
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::string& kind = d.item.media_type;
    StoredRead stored = read_stored(d.file_abs_path, kind);
    if (!stored.readable) return std::nullopt;

    GalleryCardData card;
    card.index = n;
    card.id = d.item.id;
    card.media_type = kind;
    card.mime_type = d.mime_type.empty() ? d.item.mime_type : d.mime_type;
    try {
        const std::string thumb = read_file_bytes(thumbs / (id + ".webp"));
        if (!thumb.empty()) card.poster_url = "data:image/webp;base64," + encoding::base64_encode(thumb);
    } catch (const std::exception&) {
    }
    if (kind == "image" && stored.bytes) {
        try {
            const CleanImage clean = encode_image_clean(*stored.bytes, "jpg", 84, 1280, true);
            card.data_url = data_url("image/jpeg", clean.bytes);
        } catch (const std::exception&) {
            card.data_url = data_url(card.mime_type, *stored.bytes);
        }
    } else if (kind == "svg" && stored.bytes) {
        const std::string svg = o.include_prompts ? text::from_utf8_lossy(*stored.bytes) : sanitize_svg_bytes(*stored.bytes);
        card.data_url = "data:image/svg+xml;base64," + encoding::base64_encode(svg);
        card.text_content = svg;
    } else if ((kind == "video" || kind == "audio") && stored.bytes) {
        card.data_url = data_url(card.mime_type, *stored.bytes);
    } else if (kind == "html" && stored.bytes) {
        card.text_content = text::from_utf8_lossy(*stored.bytes);
    } else if (kind == "code" || kind == "document") {
        try {
            const std::string t = vault::read_asset_text_content(vault_root, db, id);
            if (!text::trim(t).empty()) card.text_content = std::string(text::take_chars(t, kMaxGalleryTextChars));
        } catch (const std::exception&) {
        }
    } else if (kind == "presentation") {
        if (d.extracted_text) card.text_content = *d.extracted_text;
    }
    stored.bytes.reset();

    card.title = card_title(d, o, w, n);
    card.dimensions = dimensions_of(d, w);
    card.meta_badge = badge_of(d, w);
    if (!o.hide_ai_provider.value_or(true)) {
        card.provider = text::to_upper(d.item.provider);
        card.file_name = d.file_name ? d.file_name : d.item.file_name;
        auto tags = db::fetch_tags_for_asset(db, id);
        if (!tags.empty()) card.tags = std::move(tags);
    }
    if (o.include_prompts && d.item.user_prompt) card.prompt = d.item.user_prompt;
    card.code_language = d.code_language ? d.code_language : d.item.code_language;
    const auto& preview = d.preview_meta ? d.preview_meta : d.item.preview_meta;
    if (preview && preview->slides) card.slides = *preview->slides;
    return card;
}

std::string watermark_css(const OfflineGalleryOptions& o, const GalleryWords& w) {
    if (!o.review_watermark.value_or(false)) return ".review-wm { display:none; }";
    const auto brand = given(o.brand_name);
    const std::string mark =
        brand ? fmt::format("{}{}", *brand, w.pick(" · 仅供审阅", " · INTERNAL REVIEW"))
              : std::string(w.pick("仅供内部审阅 · 禁止商用", "INTERNAL REVIEW ONLY · NOT FOR COMMERCIAL USE"));
    const std::string svg = fmt::format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"320\" height=\"190\" viewBox=\"0 0 320 190\">"
        "<text x=\"160\" y=\"98\" text-anchor=\"middle\" fill=\"#8c8478\" fill-opacity=\"0.22\" font-size=\"13\" "
        "font-family=\"sans-serif\" letter-spacing=\"2\" transform=\"rotate(-24 160 95)\">{}</text></svg>",
        escape_html_text(mark));
    return fmt::format(
        ".review-wm {{ position:absolute; inset:0; pointer-events:none; user-select:none; z-index:3; "
        "background-image:url(\"data:image/svg+xml;base64,{}\"); background-repeat:repeat; }}",
        encoding::base64_encode(svg));
}

}  // namespace gallery_impl
using namespace gallery_impl;

// Apostrophes stay as they are, as in the galleries already written.
std::string escape_html_text(std::string_view s) { return text::escape_html(s, /*apostrophe=*/false); }

std::string fill_gallery_template(std::string_view page_template,
                                  const std::vector<std::pair<std::string_view, std::string>>& values) {
    std::string out;
    out.reserve(page_template.size());
    std::size_t pos = 0;
    while (pos < page_template.size()) {
        const auto at = page_template.find("__", pos);
        if (at == std::string_view::npos) break;
        const std::pair<std::string_view, std::string>* hit = nullptr;
        for (const auto& kv : values)
            if (page_template.substr(at).starts_with(kv.first)) {
                hit = &kv;
                break;
            }
        if (!hit) {
            out.append(page_template.substr(pos, at + 1 - pos));
            pos = at + 1;
            continue;
        }
        out.append(page_template.substr(pos, at - pos));
        out += hit->second;
        pos = at + hit->first.size();
    }
    out.append(page_template.substr(std::min(pos, page_template.size())));
    return out;
}

fs::path write_under_free_name(const fs::path& path, std::string_view bytes) {
    const std::string stem = path.stem().string();
    const std::string ext = path.extension().string();
    for (std::uint64_t k = 1;; ++k) {
        const fs::path target = k == 1 ? path : path.parent_path() / fmt::format("{}_{}{}", stem, k, ext);
        try {
            media::write_new_file_atomic(target, bytes, false);
            return target;
        } catch (const IoError& e) {
            if (e.error_number() != EEXIST) throw AppError(e.what());
        }
    }
}

std::uint64_t export_offline_gallery_html_with_options(const fs::path& vault_root, SQLite::Database& db,
                                                       const std::vector<std::string>& asset_ids,
                                                       const fs::path& dest_path, const OfflineGalleryOptions& o,
                                                       const std::atomic<bool>* cancel) {
    return export_offline_gallery_html_to(vault_root, db, asset_ids, dest_path, o, GalleryWrite::kReplace, cancel).first;
}

std::pair<std::uint64_t, fs::path> export_offline_gallery_html_to(const fs::path& vault_root, SQLite::Database& db,
                                                                  const std::vector<std::string>& asset_ids,
                                                                  const fs::path& dest_path, const OfflineGalleryOptions& o,
                                                                  GalleryWrite write, const std::atomic<bool>* cancel) {
    if (asset_ids.empty()) throw AppError("请至少选择 1 项资产生成离线提案画廊");
    if (dest_path.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(dest_path.parent_path(), ec);
        if (ec) throw AppError(ec.message());
    }
    GalleryWords w;
    if (o.gallery_lang) {
        const std::string_view l = text::trim(*o.gallery_lang);
        w.en = l.size() == 2 && (l[0] == 'e' || l[0] == 'E') && (l[1] == 'n' || l[1] == 'N');
    }
    std::string theme = "dark";
    if (o.theme) {
        std::string t(text::trim(*o.theme));
        for (char& c : t) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (t == "paper" || t == "light") theme = "paper";
    }

    const fs::path thumbs = db::local_cache_dir(vault_root) / "thumbs";
    // Each card goes into the page's JSON as soon as it is read, so that its inlined media are
    // held once rather than as a card and as JSON.
    codec::ojson cards_json = codec::ojson::array();
    const std::size_t limit = std::min(asset_ids.size(), kMaxGalleryCards);
    for (std::size_t i = 0; i < limit; ++i) {
        if (cancel && cancel->load()) throw AppError("任务已由用户取消");
        if (auto card = build_card(vault_root, db, asset_ids[i], i + 1, o, w, thumbs))
            cards_json.push_back(codec::to_ordered(*card));
    }
    const std::size_t card_count = cards_json.size();
    if (card_count == 0) throw AppError("未能读取任何有效资产用于生成离线提案画廊");

    const std::string title_text =
        given(std::optional<std::string>(o.title)).value_or(std::string(w.pick("商业提案审阅画廊", "Creative Proposal Review Gallery")));
    const std::string title = escape_html_text(title_text);
    const std::string brand =
        escape_html_text(given(o.brand_name).value_or(std::string(w.pick("创意提案工作室", "Creative Studio"))));
    const std::string tagline = escape_html_text(given(o.brand_tagline).value_or(
        std::string(w.pick("精选全模态商业提案 · 仅供客户内部审阅", "Curated Offline Multimodal Proposal · Client Review"))));
    const std::string accent =
        (o.accent_hex ? models::normalize_hex_color(*o.accent_hex) : std::nullopt)
            .value_or(theme == "paper" ? "#0e7c86" : "#5eb3b8");
    const auto logo = models::sanitize_logo_data_url(o.logo_data_url);
    const std::string logo_html = logo ? fmt::format("<img class=\"studio-logo\" src=\"{}\" alt=\"\">", *logo) : "";
    const auto client = given(o.client_name);
    const auto version = given(o.proposal_version);
    const auto contact = given(o.contact_info);
    std::string pills;
    if (client) pills += fmt::format("<span class=\"meta-pill\">{}{}</span>", w.pick("客户：", "Client: "), escape_html_text(*client));
    if (version) pills += fmt::format("<span class=\"meta-pill version\">{}</span>", escape_html_text(*version));
    const std::string contact_html =
        contact ? fmt::format("<span class=\"contact-inline\"> · {}</span>", escape_html_text(*contact)) : "";
    const std::string sub_line =
        w.en ? fmt::format("{} Curated Deliverables · Generated {} · 100% Offline Review{}", card_count, today_utc(), contact_html)
             : fmt::format("共 {} 项提案作品 · 生成日期 {} · 全程离线审阅{}", card_count, today_utc(), contact_html);
    const std::string signoff = fmt::format(
        "<section class=\"print-signoff\"><div class=\"ps-row\"><span>{}</span><span>{}</span></div>"
        "<div class=\"ps-sub\">{}</div></section>",
        w.pick("客户审批签字：______________________", "Client Sign-off: ______________________"),
        w.pick("确认日期：____ 年 ____ 月 ____ 日", "Date: ____ / ____ / ________"),
        w.en ? fmt::format("Proposal: {} · Studio: {}", title, brand) : fmt::format("提案名称：{} · 出品方：{}", title, brand));
    const std::string footer =
        o.show_vex_badge.value_or(true)
            ? std::string(w.pick(
                  "<footer class=\"plg-footer\">本画廊由 翠隼 Brevonix 在本机生成并逐文件脱敏，零云端泄露 · https://brevonix.app</footer>",
                  "<footer class=\"plg-footer\">Generated and sanitised locally by Brevonix, with zero cloud leakage · "
                  "https://brevonix.app</footer>"))
            : std::string();
    std::string stem = sanitize_filename_segment(title_text, 48);
    if (stem.empty()) stem = "proposal";

    codec::json cfg = codec::json::object();
    cfg["brand"] = brand;
    cfg["clientName"] = client ? codec::json(escape_html_text(*client)) : codec::json(nullptr);
    cfg["contactInfo"] = contact ? codec::json(escape_html_text(*contact)) : codec::json(nullptr);
    cfg["downloadFileName"] = stem + "-client-approval.json";
    cfg["lang"] = w.en ? "en" : "zh";
    cfg["proposalVersion"] = version ? codec::json(escape_html_text(*version)) : codec::json(nullptr);
    cfg["reviewWatermark"] = o.review_watermark.value_or(false);

    std::string cards_text = script_safe_json(cards_json);
    cards_json = codec::ojson();
    std::vector<std::pair<std::string_view, std::string>> values{
        {"__HTML_LANG__", w.en ? "en" : "zh-CN"},
        {"__TITLE__", title},
        {"__ACCENT__", accent},
        {"__WATERMARK_CSS__", watermark_css(o, w)},
        {"__THEME__", theme},
        {"__LOGO_HTML__", logo_html},
        {"__BRAND__", brand},
        {"__TAGLINE__", tagline},
        {"__META_PILLS__", pills},
        {"__SUB_LINE__", sub_line},
        {"__THEME_BTN__", std::string(theme == "paper" ? w.pick("暗房", "Darkroom") : w.pick("宣纸", "Paper"))},
        {"__PRINT_BTN__", std::string(w.pick("打印 / 存为 PDF 审批确认单", "Print / Save PDF Sign-off"))},
        {"__COPY_BTN__", std::string(w.pick("一键复制微信/邮件审批回复", "Copy Approval Reply"))},
        {"__EXPORT_BTN__", std::string(w.pick("导出回传数据包 (.json)", "Export Feedback (.json)"))},
        {"__PRINT_SIGNOFF__", signoff},
        {"__FOOTER_HTML__", footer},
        {"__LB_COPY__", std::string(w.pick("复制正文 / 代码", "Copy Text / Code"))},
        {"__LB_CLOSE__", std::string(w.pick("关闭 (Esc)", "Close (Esc)"))},
        {"__JSON_DATA__", std::move(cards_text)},
        {"__CONFIG_JSON__", script_safe_json(cfg)},
    };
    const std::string page = fill_gallery_template(offline_gallery_template(), values);
    values.clear();
    if (write == GalleryWrite::kNewName) return {card_count, write_under_free_name(dest_path, page)};
    try {
        media::write_atomic_impl(dest_path, page, false);
    } catch (const IoError& e) {
        throw AppError(e.what());
    }
    return {card_count, dest_path};
}

std::uint64_t export_offline_gallery_html_branded(
    const fs::path& vault_root, SQLite::Database& db, const std::vector<std::string>& asset_ids, const fs::path& dest_path,
    std::string title, bool include_prompts, std::optional<std::string> brand_name,
    std::optional<std::string> brand_tagline, std::optional<std::string> theme, std::optional<std::string> accent_hex,
    std::optional<std::string> contact_info, std::optional<bool> show_vex_badge, std::optional<std::string> logo_data_url,
    std::optional<bool> hide_ai_provider, std::optional<bool> review_watermark, std::optional<std::string> client_name,
    std::optional<std::string> proposal_version, std::optional<std::string> gallery_lang) {
    OfflineGalleryOptions o{std::move(title),         include_prompts,          std::move(brand_name),
                            std::move(brand_tagline), std::move(theme),         std::move(accent_hex),
                            std::move(contact_info),  show_vex_badge,           std::move(logo_data_url),
                            hide_ai_provider,         review_watermark,         std::move(client_name),
                            std::move(proposal_version), std::move(gallery_lang)};
    return export_offline_gallery_html_with_options(vault_root, db, asset_ids, dest_path, o);
}

}  // namespace brevonix::delivery
