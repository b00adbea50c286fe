#pragma once
// The text files beside a delivery: the prompts archive and the audit report in the internal
// folder that stays with the sender, and the post text of a social delivery.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"
#include "db/asset_detail.h"
#include "delivery/sanitize.h"

namespace brevonix::delivery {

struct UploadEntry {
    std::string rel_path;
    std::string naming_title;
};

struct CollectedText {
    std::string heading;
    std::string text;
};

// What a run collected for its companion files.
struct DeliveryCompanions {
    std::filesystem::path dest_dir;
    bool social = false;
    std::optional<std::string> social_platform;
    std::optional<std::string> brand_name;
    std::optional<std::string> brand_tagline;
    bool strip_metadata = true;
    bool safe_naming = true;
    bool sorted_by_type = false;
    bool export_prompts_md = false;
    std::uint64_t skipped_count = 0;
    std::uint64_t total_bytes = 0;
    std::vector<std::string> prompt_sections;
    std::vector<UploadEntry> upload_order;
    std::vector<CollectedText> texts;
    std::vector<std::string> tags;
    std::vector<DeliverySanitizationItem> items;
};

// One asset's section of the prompts archive (`position` is its 1-based place in the selection).
std::string prompts_section(const db::AssetDetail& detail, std::uint64_t position, const std::string& rel_path,
                            const std::string& display_title);

std::string build_prompts_md(const DeliveryCompanions& c);
codec::json build_audit_report(const DeliveryCompanions& c);
std::string build_social_copy(const DeliveryCompanions& c);

// The current time as RFC 3339 UTC: fractional seconds only as far as they are not zero, and
// the offset "+00:00".
std::string rfc3339_utc_now();

struct CompanionPaths {
    std::optional<std::filesystem::path> prompts_md;
    std::filesystem::path audit_report;
    std::optional<std::filesystem::path> social_copy;
};

// Creates the internal folder and writes the prompts archive (when asked for and something was
// delivered), the audit report and, in social mode, the post text, each under the first free
// name (a folder delivered into before keeps its earlier files). Throws AppError:
// "无法创建内部归档隔离目录: {}" or the file system's text.
CompanionPaths write_companion_files(const DeliveryCompanions& c);

}  // namespace brevonix::delivery
