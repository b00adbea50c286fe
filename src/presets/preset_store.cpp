#include "presets/preset_store.h"

#include <cerrno>
#include <system_error>

#include "common/atomic_write.h"
#include "common/file_io.h"
#include "common/io_error.h"
#include "common/text.h"

namespace brevonix::workflow_presets {

namespace fs = std::filesystem;

namespace {

bool same_name_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

WorkflowPresetStep preset_step(std::string id, std::string kind, std::string zh, std::string en) {
    return {std::move(id), std::move(kind), std::move(zh), std::move(en)};
}

WorkflowPreset builtin(std::string id, std::string name, std::string description, std::vector<WorkflowPresetStep> steps,
                       std::string format) {
    WorkflowPreset p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.description = std::move(description);
    p.steps = std::move(steps);
    p.agent_enabled = true;
    p.builtin = true;
    p.export_format = std::move(format);
    return p;
}

}  // namespace

std::string default_format_png() { return "png"; }

std::vector<WorkflowPresetStep> step_catalog() {
    const auto entry = [](const char* kind, const char* zh, const char* en) { return preset_step(kind, kind, zh, en); };
    return {
        entry("auto_organize", "智能补全分类与风格标签", "Auto-tag & categorize assets"),
        entry("deep_sanitize_deliver", "全模态深度脱敏导出（位图/SVG/文档/视频）", "Deep-sanitize & export clean client package"),
        entry("proposal_gallery", "生成单文件离线客户提案画廊 HTML", "Generate single-file offline client proposal HTML"),
        entry("social_kit_export", "导出社媒高清配图与《发布文案与话题.md》", "Export numbered social kit & copywriting Markdown"),
        entry("mark_workflow_ready", "批量将资产状态设为「待发 (ready)」", "Set workflow status to Ready"),
        entry("mark_workflow_review", "批量将资产状态设为「待审 (review)」", "Set workflow status to In Review"),
        entry("build_ai_context", "打包跨模态血缘与 AI 协作上下文 (context.md)", "Build multimodal AI context pack"),
        entry("vision_cutout_batch", "批量 Apple Vision 原生离线抠图（0 积分，生成 V+1）",
              "Batch native Vision subject cutout (0-credit, V+1)"),
        entry("smart_pad_ratio_batch", "批量无损扩边至 1:1 规范方图（0 积分，生成 V+1）",
              "Batch non-destructive pad to 1:1 studio square (V+1)"),
    };
}

std::vector<WorkflowPreset> builtin_workflow_presets() {
    return {
        builtin("preset_client_clean", "甲方白标定稿全套交付",
                "自动补全分类标签 → 全模态深度剥离 Prompt/创建者元数据（位图/SVG/文档/音视频） → 安全匿名重命名 → "
                "生成单文件离线客户提案画廊 HTML",
                {preset_step("step_org", "auto_organize", "智能补全分类与风格标签", "Auto-tag & categorize target assets"),
                 preset_step("step_clean", "deep_sanitize_deliver", "全模态深度脱敏与匿名重命名导出",
                             "Deep-sanitize metadata & export clean copies"),
                 preset_step("step_gallery", "proposal_gallery", "生成带审批回执的单文件离线提案画廊",
                             "Generate single-file offline client proposal HTML")},
                "png"),
        builtin("preset_social_kit", "小红书 / 社媒多渠道发稿包",
                "导出 2048px 洁净高清配图与扁平序号目录 → 自动汇总生成《发布文案与话题.md》 → 批量流转资产状态至「待发」",
                {preset_step("step_social", "social_kit_export", "导出洁净社媒配图与《发布文案与话题.md》",
                             "Export numbered social kit & copywriting Markdown"),
                 preset_step("step_ready", "mark_workflow_ready", "批量更新流转状态为「待发 (ready)」",
                             "Transition assets to Ready status")},
                "jpg"),
        builtin("preset_ai_lineage_pack", "血缘归档与 AI 续创上下文包",
                "整理目标作品分类与标签 → 抽取关键帧、演进血缘与提示词组装 AI 协作包（context.md）",
                {preset_step("step_org2", "auto_organize", "同步补全风格与模态标签", "Sync modality & style tags"),
                 preset_step("step_ctx", "build_ai_context", "打包跨模态血缘与 AI 协作 context.md",
                             "Build multimodal AI context pack")},
                "png"),
    };
}

fs::path workflow_presets_path(const fs::path& config_dir) { return config_dir / kPresetsFileName; }

std::vector<WorkflowPreset> load_workflow_presets(const fs::path& config_dir) {
    const fs::path path = workflow_presets_path(config_dir);
    bool unreadable = false;
    try {
        auto presets = codec::parse<std::vector<WorkflowPreset>>(read_file_bytes(path, kMaxPresetsFileBytes));
        if (!presets.empty()) return presets;
    } catch (const IoError& e) {
        unreadable = e.error_number() != ENOENT;
    } catch (const std::exception&) {
        unreadable = true;
    }
    // Kept under another name rather than lost under the built-ins written below.
    if (unreadable) (void)media::set_aside_rejected(path);
    auto presets = builtin_workflow_presets();
    try {
        save_workflow_presets(config_dir, presets);
    } catch (const std::exception&) {
        // the built-ins are answered all the same; the next load tries to write them again
    }
    return presets;
}

void save_workflow_presets(const fs::path& config_dir, const std::vector<WorkflowPreset>& presets) {
    std::error_code ec;
    fs::create_directories(config_dir, ec);
    if (ec) throw IoError::at_path(ec.value(), config_dir);
    media::write_atomic_impl(workflow_presets_path(config_dir), codec::pretty(presets), false);
}

std::optional<WorkflowPreset> find_workflow_preset(const fs::path& config_dir, std::string_view id_or_name) {
    const std::string_view wanted = text::trim(id_or_name);
    if (wanted.empty()) return std::nullopt;
    for (auto& preset : load_workflow_presets(config_dir))
        if (preset.id == wanted || same_name_ignoring_ascii_case(preset.name, wanted)) return std::move(preset);
    return std::nullopt;
}

}  // namespace brevonix::workflow_presets
