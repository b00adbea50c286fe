#include "app/record_schema.h"

#include <fmt/format.h>

#include <stdexcept>

// Every record header the bridge's records come from is included here and nowhere else in
// this topic, so that a header's move changes one line.
#include "app/folder_browser.h"
#include "app/preferences.h"
#include "catalogue/batch_edit.h"
#include "core/extension_hub_state.h"
#include "core/plugin_runtime_state.h"
#include "db/asset_detail.h"
#include "db/lineage_headers.h"
#include "db/lineage_records.h"
#include "delivery/share_ai.h"
#include "documents/sqlite_console.h"
#include "editing/media_trim.h"
#include "extension_hub/diagnosis.h"
#include "extension_hub/hub_status.h"
#include "extension_hub/install_help.h"
#include "ingest/frame_extraction.h"
#include "ingest/watch_folders.h"
#include "media/epub_book.h"
#include "media/zip_archive.h"
#include "media_tasks/speech_env.h"
#include "media_tasks/subtitle_translation.h"
#include "models/app_config.h"
#include "models/automation_config.h"
#include "models/ingest_payload.h"
#include "models/list_records.h"
#include "models/org_patch.h"
#include "models/prompt_template.h"
#include "models/review_inbox.h"
#include "models/smart_folders.h"
#include "models/stage_overlay.h"
#include "models/studio_branding.h"
#include "models/style_kit.h"
#include "models/text_artifact.h"
#include "models/undo_history.h"
#include "models/workbench_session.h"
#include "plugins/catalog.h"
#include "plugins/cli_launch.h"
#include "plugins/cli_policy.h"
#include "plugins/converted_plugins.h"
#include "plugins/skill_plugins.h"
#include "services/perf_cache.h"
#include "vault/book_archive_commands.h"
#include "vault/discovered_ingest_commands.h"
#include "vault/edit_free_save.h"
#include "vault/edit_quick_image.h"
#include "vault/health.h"
#include "vault/insights.h"
#include "vault/office_edits.h"
#include "vault/overview.h"
#include "vault/subtitle_jobs.h"
#include "workbench/requests.h"

namespace brevonix::app::record_schema {

namespace {

bool is_union(const std::string& type) {
    // Only a top-level bar makes a union; one inside Record<...> or (...) does not.
    int depth = 0;
    for (char c : type) {
        if (c == '<' || c == '(') ++depth;
        if (c == '>' || c == ')') --depth;
        if (c == '|' && depth == 0) return true;
    }
    return false;
}

bool is_identifier(std::string_view key) {
    if (key.empty()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0)) return false;
    }
    return true;
}

std::string property_name(const std::string& key) {
    return is_identifier(key) ? key : codec::dump_compact(codec::ojson(key));
}

}  // namespace

std::string array_of(const std::string& item) { return is_union(item) ? "(" + item + ")[]" : item + "[]"; }

std::string union_with_null(const std::string& type) {
    if (type == "unknown" || type.ends_with(" | null")) return type;
    return type + " | null";
}

void Schema::settle(const std::string& name, RecordDescription description) {
    auto [it, inserted] = records_.try_emplace(name, std::move(description));
    if (!inserted && it->second != description)
        throw std::logic_error(fmt::format("two records are named {} with different fields", name));
}

std::string Schema::typescript(std::string_view generator) const {
    std::string out = fmt::format(
        "// Written by {} from the core's record definitions: do not edit by hand.\n"
        "// After changing a record's fields(), regenerate it with `make records`.\n",
        generator);
    for (const auto& [name, record] : records_) {
        out += fmt::format("\nexport interface {} {{\n", name);
        for (const auto& field : record.fields)
            out += fmt::format("  {}{}: {};\n", property_name(field.key), field.may_be_absent ? "?" : "", field.type);
        out += "}\n";
    }
    return out;
}

Schema bridge_schema() {
    Schema s;
    // Vault, index and search.
    s.add<vault::VaultOverviewState>();
    s.add<vault::UndoStateView>();
    s.add<db::AssetDetail>();
    s.add<db::AssetFilterQuery>();
    s.add<db::AssetListItem>();
    s.add<db::AssetListPage>();
    s.add<db::ConversationGroupItem>();
    s.add<db::LineageChainHeadersPage>();
    s.add<db::LineageChainHeadersQuery>();
    s.add<db::LineageChainSummary>();
    s.add<app::LocalDirListing>();
    s.add<models::StageOverlaySpec>();
    s.add<vault::VaultHealthReport>();
    // Ingest, catalogue and studio settings.
    s.add<models::AutomationConfig>();
    s.add<vault::BatchUpdatePatch>();
    s.add<models::IngestAssetResult>();
    s.add<models::IngestTextArtifactRequest>();
    s.add<models::UpdateTextArtifactVersionRequest>();
    s.add<models::PromptTemplateRecord>();
    s.add<models::SmartFolderRecord>();
    s.add<models::StudioBrandingConfig>();
    s.add<models::StyleKitRecord>();
    s.add<models::TagGroupRecord>();
    s.add<vault::UpdateAssetMetaPatch>();
    s.add<watch_folders::WatchFolderRule>();
    s.add<models::WorkbenchSessionRecord>();
    s.add<vault::WorkspaceInsightsReport>();
    s.add<vault::ExtractVideoFrameRequest>();
    s.add<vault::IngestDiscoveredResult>();
    // Browser extension and agent review.
    s.add<extension_hub::DiscoveredResource>();
    s.add<extension_hub::ExtensionDiagnosisResult>();
    s.add<extension_hub::ExtensionHubStatus>();
    s.add<extension_hub::InstallHelpOutcome>();
    s.add<models::ReviewInboxItem>();
    // Media jobs, readers and editing.
    s.add<media_extended::ArchiveEntryPreviewResponse>();
    s.add<vault::ArchiveExtractRequest>();
    s.add<media_extended::EpubBookResponse>();
    s.add<media_extended::SqliteInspectResponse>();
    s.add<media_extended::SqliteQueryResponse>();
    s.add<vault_editing::QuickEditImageRequest>();
    s.add<vault_editing::SpreadsheetDataResponse>();
    s.add<vault_editing::SaveSpreadsheetEditRequest>();
    s.add<vault_editing::PatchPptxSlidesRequest>();
    s.add<vault_editing::SaveAssetEditRequest>();
    s.add<vault_editing::TrimMediaAssetRequest>();
    s.add<whisper_engine::SubtitleTranslateRequest>();
    s.add<whisper_engine::TranscribeResult>();
    s.add<whisper_engine::WhisperStatus>();
    // The image workbench.
    s.add<workbench_compose::ComposeReferenceSheetRequest>();
    s.add<workbench_compose::GradeImageRequest>();
    s.add<workbench_compose::ReframePadRequest>();
    s.add<workbench_compose::ReframePadResponse>();
    s.add<workbench_compose::SaveMaskCompositeRequest>();
    s.add<workbench_compose::SaveMaskCompositeResponse>();
    s.add<workbench_compose::WorkbenchCutoutRequest>();
    s.add<workbench_compose::WorkbenchCutoutResponse>();
    // Plug-ins, delivery and app services.
    s.add<plugins::CliExecutionOutput>();
    s.add<plugins::DetectedCliTool>();
    s.add<plugins::EaglePluginImportReport>();
    s.add<plugins::InstalledPluginRecord>();
    s.add<plugins::MountAgentSkillRequest>();
    s.add<plugins::PluginLogEntry>();
    s.add<share_ai::ShareToAiResult>();
    s.add<app::AppPreferencesPatch>();
    s.add<models::PerfCacheConfig>();
    s.add<perf_cache::PerfCacheStats>();
    return s;
}

std::string bridge_records_typescript() { return bridge_schema().typescript("brevonix-record-types"); }

}  // namespace brevonix::app::record_schema
