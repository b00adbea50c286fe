#include "delivery/companion_files.h"

#include <fmt/format.h>

#include <chrono>
#include <algorithm>
#include <ctime>

#include "common/atomic_write.h"
#include "common/errors.h"
#include "common/text.h"
#include "delivery/batch_delivery.h"
#include "delivery/offline_gallery.h"

namespace brevonix::delivery {

namespace fs = std::filesystem;

// Named rather than anonymous: the core compiles in unity batches.
namespace companion_impl {

std::string utc_now(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    char buf[64];
    return std::string(buf, std::strftime(buf, sizeof buf, format, &tm));
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        pos += to.size();
    }
    return s;
}

std::uint64_t count_status(const DeliveryCompanions& c, std::string_view status) {
    std::uint64_t n = 0;
    for (const auto& item : c.items)
        if (item.status == status) ++n;
    return n;
}

std::string platform_label(const std::optional<std::string>& platform) {
    if (platform == "x") return "X (Twitter) Thread 发布包";
    if (platform == "xhs") return "小红书图文发布包";
    if (platform == "video") return "视频号 / 短视频发布包";
    if (platform == "wechat") return "微信公众号发布包";
    return "自媒体多平台发布包";
}

}  // namespace companion_impl
using namespace companion_impl;

std::string rfc3339_utc_now() {
    const auto now = std::chrono::system_clock::now();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    const std::time_t secs = static_cast<std::time_t>(ns / 1'000'000'000);
    std::int64_t frac = ns % 1'000'000'000;
    std::tm tm{};
    ::gmtime_r(&secs, &tm);
    char buf[32];
    std::string out(buf, std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm));
    if (frac != 0) {
        std::string digits = fmt::format("{:09}", frac);
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        out += "." + digits;
    }
    return out + "+00:00";
}

std::string prompts_section(const db::AssetDetail& d, std::uint64_t position, const std::string& rel_path,
                            const std::string& display_title) {
    const auto& item = d.item;
    std::string s = fmt::format("## {:02}. `{}`\n", position, rel_path);
    s += fmt::format("- **标题**：{}\n- **模态**：{}\n- **平台**：{}\n", display_title, text::to_upper(item.media_type),
                     text::to_upper(item.provider));
    if (item.width && item.height) s += fmt::format("- **尺寸**：{}×{}\n", *item.width, *item.height);
    const auto pages = d.page_count ? d.page_count : item.page_count;
    if (pages) s += fmt::format("- **页数**：{} 页\n", *pages);
    const auto duration = d.duration_ms ? d.duration_ms : item.duration_ms;
    if (duration) s += fmt::format("- **时长**：{:02}:{:02}\n", *duration / 60'000, (*duration / 1'000) % 60);
    const auto words = d.word_count ? d.word_count : item.word_count;
    if (words) s += fmt::format("- **字数**：{}\n", *words);
    if (!item.tags.empty()) s += fmt::format("- **标签**：{}\n", fmt::join(item.tags, ", "));
    if (item.user_prompt) s += fmt::format("\n**提示词**：\n> {}\n", replace_all(*item.user_prompt, "\n", "\n> "));
    if (item.revised_prompt && (!item.user_prompt || *item.user_prompt != *item.revised_prompt))
        s += fmt::format("\n**模型扩写词**：\n```text\n{}\n```\n", *item.revised_prompt);
    return s;
}

std::string build_prompts_md(const DeliveryCompanions& c) {
    const std::string brand = c.brand_name && !text::trim(*c.brand_name).empty()
                                  ? std::string(text::trim(*c.brand_name))
                                  : std::string("翠隼 · Vex 3.0");
    const std::string tagline = c.brand_tagline && !text::trim(*c.brand_tagline).empty()
                                    ? fmt::format("> {}\n\n", text::trim(*c.brand_tagline))
                                    : std::string();
    std::string out = fmt::format(
        "# {} 内部提示词归档清单\n\n> ⚠️ **内部归档专用（_INTERNAL_DO_NOT_SEND）**：发送给客户或外部发布前请勿包含本文件夹。\n\n"
        "{}- 导出时间：{}\n- 交付数量：{} 项资产\n- 图像元数据已剥离：{}\n- 安全匿名命名：{}\n- 按模态分文件夹：{}\n\n---\n\n",
        brand, tagline, utc_now("%Y-%m-%d %H:%M UTC"), c.items.size(),
        c.strip_metadata ? "是（已逐文件字节级复核）" : "否", c.safe_naming ? "是（无提示词/平台名泄漏）" : "否",
        c.sorted_by_type ? "是" : "否");
    out += fmt::format("{}", fmt::join(c.prompt_sections, "\n---\n\n"));
    return out;
}

codec::json build_audit_report(const DeliveryCompanions& c) {
    codec::json items = codec::json::array();
    for (const auto& item : c.items)
        items.push_back(codec::json{{"bytes", item.bytes},
                                    {"file_name", item.file_name},
                                    {"media_type", item.media_type},
                                    {"sha256", item.sha256},
                                    {"status", item.status}});
    codec::json report = codec::json::object();
    report["delivery_mode"] = c.social ? "social" : "client";
    report["dest_dir"] = text::from_utf8_lossy(c.dest_dir.string());
    report["exported_count"] = c.items.size();
    report["generated_at"] = rfc3339_utc_now();
    report["media_container_sanitized_count"] = count_status(c, kStatusMediaSanitized);
    report["metadata_stripped"] = c.strip_metadata;
    report["ooxml_sanitized_count"] = count_status(c, kStatusOoxmlSanitized);
    report["passthrough_count"] = count_status(c, kStatusPassthrough);
    report["safe_anonymous_naming"] = c.safe_naming;
    report["sanitization_items"] = std::move(items);
    report["schema"] = "vex.delivery_audit.v1";
    report["skipped_count"] = c.skipped_count;
    report["svg_sanitized_count"] = count_status(c, kStatusSvgSanitized);
    report["total_bytes"] = c.total_bytes;
    report["verified_clean_count"] = count_status(c, kStatusVerifiedClean);
    return report;
}

std::string build_social_copy(const DeliveryCompanions& c) {
    std::string out = fmt::format("# {} · 发布文案与话题\n\n## 1. 推荐上传顺序\n\n", platform_label(c.social_platform));
    std::size_t n = 0;
    for (const auto& e : c.upload_order) out += fmt::format("{:02}. `{}` — {}\n", ++n, e.rel_path, e.naming_title);
    out += "\n## 2. 正文与封面文案参考\n\n";
    if (c.texts.empty()) out += "（本次交付包内未包含 Markdown 文案文档；可直接依据上方编号顺序上传视觉素材。）\n";
    for (const auto& t : c.texts) out += fmt::format("### {}\n\n{}\n\n", t.heading, t.text);
    out += "\n## 3. 建议话题标签\n\n";
    std::vector<std::string> tags;
    for (const auto& t : c.tags) {
        std::string tag(text::trim(t));
        if (tag.empty() || std::find(tags.begin(), tags.end(), tag) != tags.end()) continue;
        tags.push_back(std::move(tag));
    }
    if (tags.empty()) {
        out += "#AI创作 #视觉灵感 #原创作品\n";
    } else {
        std::string line;
        for (const auto& t : tags) line += (line.empty() ? "#" : " #") + t;
        out += line + "\n";
    }
    out += fmt::format(
        "\n## 4. 隐私脱敏复核声明\n\n- 已通过字节级复核的洁净位图：{} 项\n- 已剥离 `<metadata>` 与注释的矢量 SVG：{} 项\n"
        "- 非位图原样直出：{} 项\n- 安全提醒：目录内的 `_INTERNAL_DO_NOT_SEND/` 仅用于个人留底审计，上传平台时请勿选中。\n",
        count_status(c, kStatusVerifiedClean), count_status(c, kStatusSvgSanitized), count_status(c, kStatusPassthrough));
    return out;
}

CompanionPaths write_companion_files(const DeliveryCompanions& c) {
    const fs::path internal = c.dest_dir / std::string(kInternalFolder);
    std::error_code ec;
    fs::create_directories(internal, ec);
    if (ec) throw AppError(fmt::format("无法创建内部归档隔离目录: {}", ec.message()));
    CompanionPaths paths;
    // A folder delivered into before keeps its earlier reports: a taken name gets "_2", ….
    if (c.export_prompts_md && !c.items.empty())
        paths.prompts_md = write_under_free_name(internal / "prompts.md", build_prompts_md(c));
    paths.audit_report =
        write_under_free_name(internal / "delivery-audit-report.json", codec::dump_pretty(codec::ojson(build_audit_report(c))));
    if (c.social)
        paths.social_copy = write_under_free_name(c.dest_dir / std::string(kSocialCopyFileName), build_social_copy(c));
    return paths;
}

}  // namespace brevonix::delivery
