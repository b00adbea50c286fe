#pragma once
// Batch delivery: chosen assets packed into a folder for a client or a social platform as
// cleaned copies under safe names, each read back and checked for leaks, with an audit report
// and an optional prompts archive in an internal folder, a post text for social deliveries and
// an optional offline proposal gallery.
#include <SQLiteCpp/Database.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"
#include "delivery/sanitize.h"

namespace brevonix::delivery {

struct BatchDeliverOptions {
    static constexpr std::string_view kRecordName = "BatchDeliverOptions";
    std::vector<std::string> asset_ids;
    std::optional<std::string> project_id;
    bool covers_only = false;
    std::string dest_dir;
    std::string format = "png";
    std::uint8_t quality = 88;
    std::optional<std::uint32_t> max_edge;
    bool strip_metadata = true;
    std::optional<bool> safe_anonymous_naming;
    std::optional<std::string> naming_template;
    bool export_prompts_md = false;
    bool by_media_type = false;
    std::optional<std::string> delivery_mode;
    std::optional<std::string> social_platform;
    std::optional<bool> generate_proposal_gallery;
    std::optional<std::string> gallery_theme;
    std::optional<bool> hide_ai_provider;
    std::optional<bool> review_watermark;
    std::optional<std::string> brand_name;
    std::optional<std::string> brand_tagline;
    std::optional<std::string> accent_hex;
    std::optional<std::string> contact_info;
    std::optional<bool> show_vex_badge;
    std::optional<std::string> logo_data_url;

    template <class F>
    void fields(F& f) {
        f.def("asset_ids", asset_ids);
        f.opt("project_id", project_id);
        f.def("covers_only", covers_only);
        f.req("dest_dir", dest_dir);
        f.req("format", format);
        f.def("quality", quality);
        f.opt("max_edge", max_edge);
        f.def("strip_metadata", strip_metadata);
        f.opt("safe_anonymous_naming", safe_anonymous_naming);
        f.opt("naming_template", naming_template);
        f.def("export_prompts_md", export_prompts_md);
        f.def("by_media_type", by_media_type);
        f.opt("delivery_mode", delivery_mode);
        f.opt("social_platform", social_platform);
        f.opt("generate_proposal_gallery", generate_proposal_gallery);
        f.opt("gallery_theme", gallery_theme);
        f.opt("hide_ai_provider", hide_ai_provider);
        f.opt("review_watermark", review_watermark);
        f.opt("brand_name", brand_name);
        f.opt("brand_tagline", brand_tagline);
        f.opt("accent_hex", accent_hex);
        f.opt("contact_info", contact_info);
        f.opt("show_vex_badge", show_vex_badge);
        f.opt("logo_data_url", logo_data_url);
    }
};

struct BatchDeliverReport {
    static constexpr std::string_view kRecordName = "BatchDeliverReport";
    std::uint64_t exported_count = 0;
    std::uint64_t skipped_count = 0;
    std::uint64_t total_bytes = 0;
    std::string dest_dir;
    std::optional<std::string> prompts_md_path;
    bool metadata_stripped = false;
    std::uint64_t verified_clean_count = 0;
    std::uint64_t svg_sanitized_count = 0;
    std::uint64_t ooxml_sanitized_count = 0;
    std::uint64_t media_container_sanitized_count = 0;
    std::uint64_t passthrough_count = 0;
    std::optional<std::string> audit_report_path;
    std::optional<std::string> proposal_gallery_path;
    std::optional<std::string> social_copy_path;
    std::vector<DeliverySanitizationItem> sanitization_items;

    template <class F>
    void fields(F& f) {
        f.req("exported_count", exported_count);
        f.req("skipped_count", skipped_count);
        f.req("total_bytes", total_bytes);
        f.req("dest_dir", dest_dir);
        f.opt("prompts_md_path", prompts_md_path);
        f.req("metadata_stripped", metadata_stripped);
        f.req("verified_clean_count", verified_clean_count);
        f.req("svg_sanitized_count", svg_sanitized_count);
        f.req("ooxml_sanitized_count", ooxml_sanitized_count);
        f.req("media_container_sanitized_count", media_container_sanitized_count);
        f.req("passthrough_count", passthrough_count);
        f.opt("audit_report_path", audit_report_path);
        f.opt("proposal_gallery_path", proposal_gallery_path);
        f.opt("social_copy_path", social_copy_path);
        f.req("sanitization_items", sanitization_items);
    }
};

// Progress of a run: assets done of the selection, and the current stage's words.
struct DeliveryProgress {
    std::size_t done = 0;
    std::size_t total = 0;
    std::string stage;
};

struct DeliveryControl {
    const std::atomic<bool>* cancel = nullptr;  // checked between assets; "任务已由用户取消"
    std::function<void(const DeliveryProgress&)> progress;
};

inline constexpr std::string_view kInternalFolder = "_INTERNAL_DO_NOT_SEND";
inline constexpr std::string_view kGalleryFileName = "00_客户全模态提案画廊.html";
inline constexpr std::string_view kSocialCopyFileName = "发布文案与话题.md";

// Writes only below `dest_dir`. Files already in the folder are never replaced: a name that is
// taken gets "_2", "_3", … as a name used twice in the run does. Throws AppError with the
// messages of the delivery ("目标导出目录不能为空", "没有可导出的资产", …).
BatchDeliverReport batch_deliver_assets(const std::filesystem::path& vault_root, SQLite::Database& db,
                                        const BatchDeliverOptions& options, const DeliveryControl& control = {});

}  // namespace brevonix::delivery
