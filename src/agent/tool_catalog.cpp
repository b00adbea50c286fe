#include "agent/tool_catalog.h"

#include <algorithm>
#include <array>

namespace brevonix::mcp_host {

namespace {

constexpr std::array<McpToolCatalogEntry, 12> kCatalog{{
    {"vault_query", "检索全模态资产库", "Query Multimodal Vault",
     "按关键词、模态、标签、来源平台或项目检索本地 13 模态资产",
     "Search assets across all 13 modalities by query, tag, provider, or project", "read"},
    {"asset_detail", "读取资产完整详情", "Read Asset Detail",
     "读取单件资产的 Prompt、备注、正文摘录、文件绝对路径与规格",
     "Read prompts, notes, extracted text, dimensions, and local file path", "read"},
    {"asset_lineage", "读取跨模态演化血缘", "Read Cross-Modal Lineage",
     "返回资产所在版本族的父子节点与 DAG 跨模态派生关系",
     "Inspect parent-child versions and cross-modal DAG lineage graph", "read"},
    {"asset_context_pack", "生成多模态上下文包", "Build Multimodal Context Pack",
     "为视频自动抽关键帧并整合 30s 字幕、PPT 大纲与血缘生成 context.md",
     "Extract video keyframes, transcripts, slide outlines, and context.md", "read"},
    {"template_list", "浏览提示词与视觉风格", "List Prompt Templates", "读取资产库中沉淀的提示词模板与视觉风格",
     "Browse saved prompt templates and visual styles", "read"},
    {"asset_organize", "整理标题/标签/项目", "Organize Metadata",
     "非破坏性更新资产标题、标签、评分、备注、项目归属与工作流状态",
     "Non-destructively update title, tags, rating, notes, project, or status", "write"},
    {"asset_ingest_artifact", "写入新生成文本产物", "Ingest New Artifact",
     "把 AI 新写的 Markdown / HTML / SVG / 代码 / 字幕保存入库并可挂接血缘",
     "Save AI-created Markdown, HTML, SVG, code, or subtitles into the Vault", "write"},
    {"deliver_clean_copy", "导出商业脱敏交稿副本", "Deliver Clean Copy",
     "导出剥离 Prompt 元数据的干净副本供商业交付（绝不删除源文件）",
     "Export a metadata-stripped clean delivery copy without deleting originals", "deliver"},
    {"batch_deliver", "批量商业脱敏交稿与提案画廊", "Batch Commercial Delivery",
     "按项目或资产列表批量剥离全模态元数据并可选生成离线客户提案画廊 HTML",
     "Export sanitized client delivery or social publish kits with optional proposal HTML", "deliver"},
    {"preset_run", "运行主航道工作流预设", "Run Studio Workflow Preset",
     "查询或一键执行翠隼预设流水线（定稿全套交付 / 社媒发稿包 / AI 血缘包）",
     "List or execute configured Studio delivery & triage workflow presets", "deliver"},
    {"style_kit_list", "读取风格锚点与品牌规范", "List Style Kits",
     "读取品牌色板、正向美学词、反向禁词红线与基准参考图，供 Agent 对齐风格",
     "Read saved Style Kits (palettes, directives, negative guardrails, anchor assets)", "read"},
    {"local_image_process", "执行本地零积分图像精加工", "Run Local Image Processing",
     // This system has no on-device subject segmentation: the text says so instead of naming
     // a facility the agent would then expect to work.
     "非破坏性执行本地主体抠图（本系统不支持时返回说明）或规范比例扩边留白并存为 V+1 衍生版",
     "Non-destructively run a local subject cutout (where this system supports it) or aspect-ratio studio pad as V+1",
     "write"},
}};

}  // namespace

std::span<const McpToolCatalogEntry> mcp_tool_catalog() { return kCatalog; }

std::vector<McpToolToggleItem> mcp_tool_toggle_items(const McpSettings& settings) {
    std::vector<McpToolToggleItem> items;
    items.reserve(kCatalog.size());
    for (const auto& e : kCatalog) {
        const bool disabled = std::find(settings.disabled_tools.begin(), settings.disabled_tools.end(), e.name) !=
                              settings.disabled_tools.end();
        items.push_back({std::string(e.name), std::string(e.title_zh), std::string(e.title_en),
                         std::string(e.description_zh), std::string(e.description_en), std::string(e.category),
                         !disabled});
    }
    return items;
}

bool is_accepted_mcp_tool(std::string_view name) {
    if (name == kVaultHealthTool) return true;
    return std::any_of(kCatalog.begin(), kCatalog.end(), [&](const McpToolCatalogEntry& e) { return e.name == name; });
}

}  // namespace brevonix::mcp_host
