#include "app/record_schema.h"

#include <fmt/format.h>

#include <stdexcept>

// Every record header the bridge's records come from is included here and nowhere else in
// this topic, so that a header's move changes one line.
#include "agent/cli_install.h"
#include "agent/client_config.h"
#include "agent/hub_status.h"
#include "app/folder_browser.h"
#include "app/preferences.h"
#include "catalogue/batch_edit.h"
#include "cloud/account_snapshot.h"
#include "cloud/ai_jobs.h"
#include "cloud/gateway_config.h"
#include "cockpit/assistant_execute.h"
#include "cockpit/assistant_plan.h"
#include "cockpit/cockpit_summary.h"
#include "commands/books_archives.h"
#include "commands/discovered.h"
#include "commands/edit_free_save.h"
#include "commands/edit_quick_image.h"
#include "commands/insights.h"
#include "commands/office.h"
#include "commands/subtitles.h"
#include "core/extension_hub_state.h"
#include "core/plugin_runtime_state.h"
#include "db/asset_detail.h"
#include "db/lineage_headers.h"
#include "db/lineage_records.h"
#include "delivery/batch_delivery.h"
#include "delivery/client_review.h"
#include "delivery/quick_export.h"
#include "delivery/recipe_pack.h"
#include "delivery/share_ai.h"
#include "documents/sqlite_console.h"
#include "editing/media_trim.h"
#include "extension_hub/diagnosis.h"
#include "extension_hub/hub_status.h"
#include "extension_hub/install_help.h"
#include "imports/chatgpt_export_import.h"
#include "imports/pending_backfill.h"
#include "imports/eagle_import.h"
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
#include "presets/preset_runner.h"
#include "presets/preset_store.h"
#include "services/account.h"
#include "services/browser_sign_in.h"
#include "services/perf_cache.h"
#include "services/updater.h"
#include "smart/ai_config.h"
#include "smart/organize_plan.h"
#include "smart/plan_apply.h"
#include "smart/tag_hygiene.h"
#include "smart/text_recognition.h"
#include "smart/visual_clusters.h"
#include "vault/diagnostic_bundle.h"
#include "vault/health.h"
#include "vault/overview.h"
#include "workbench/generation.h"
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
        // Type aliases rather than interfaces: an object type declared by an alias passes for the
        // interface's generic JSON object, which an interface never does.
        out += fmt::format("\nexport type {} = {{\n", name);
        for (const auto& field : record.fields)
            out += fmt::format("  {}{}: {};\n", property_name(field.key), field.may_be_absent ? "?" : "", field.type);
        out += "};\n";
    }
    return out;
}

Schema bridge_schema() {
    Schema s;
    // What the commands answer.
    s.add<vault::VaultOverviewState>();
    s.add<db::AssetDetail>();
    s.add<db::AssetListPage>();
    s.add<db::ConversationGroupItem>();
    s.add<db::LineageChainHeadersPage>();
    s.add<db::LineageChainSummary>();
    s.add<app::LocalDirListing>();
    s.add<vault::VaultHealthReport>();
    s.add<models::IngestAssetResult>();
    s.add<watch_folders::WatchFolderRule>();
    s.add<models::WorkbenchSessionRecord>();
    s.add<models::StudioBrandingConfig>();
    s.add<models::StageOverlaySpec>();
    s.add<vault::WorkspaceInsightsReport>();
    s.add<vault::IngestDiscoveredResult>();
    s.add<extension_hub::DiscoveredResource>();
    s.add<extension_hub::ExtensionDiagnosisResult>();
    s.add<extension_hub::ExtensionHubStatus>();
    s.add<extension_hub::InstallHelpOutcome>();
    s.add<models::ReviewInboxItem>();
    s.add<mcp_host::McpHubStatus>();
    s.add<mcp_host::McpConfigPlan>();
    s.add<mcp_host::McpConfigWriteResult>();
    s.add<mcp_host::LocalCliRegisterResult>();
    s.add<media_extended::ArchiveEntryPreviewResponse>();
    s.add<media_extended::EpubBookResponse>();
    s.add<media_extended::SqliteInspectResponse>();
    s.add<media_extended::SqliteQueryResponse>();
    s.add<vault_editing::SpreadsheetDataResponse>();
    s.add<whisper_engine::TranscribeResult>();
    s.add<whisper_engine::WhisperStatus>();
    s.add<workbench_compose::ReframePadResponse>();
    s.add<workbench_compose::SaveMaskCompositeResponse>();
    s.add<workbench_compose::WorkbenchCutoutResponse>();
    s.add<workflow_presets::WorkflowPreset>();
    s.add<workflow_presets::WorkflowPresetRunReport>();
    s.add<workflow_presets::PresetTrialStepEvent>();
    s.add<plugins::CliExecutionOutput>();
    s.add<plugins::DetectedCliTool>();
    s.add<plugins::EaglePluginImportReport>();
    s.add<eagle_import::EagleImportReport>();
    s.add<eagle_import::EagleLibraryPreview>();
    s.add<plugins::InstalledPluginRecord>();
    s.add<plugins::PluginLogEntry>();
    s.add<share_ai::ShareToAiResult>();
    s.add<delivery::BatchDeliverReport>();
    s.add<delivery::ApplyClientReviewResult>();
    s.add<delivery::QuickExportReport>();
    s.add<delivery::RecipePackImportResult>();
    s.add<delivery::DiagnosticExportReport>();
    s.add<perf_cache::PerfCacheStats>();
    s.add<updater::UpdaterConfigView>();
    s.add<updater::AppUpdateStatus>();
    s.add<updater::AppUpdateProgressPayload>();
    s.add<account::BrevonixAccountResponse>();
    s.add<account::BrowserSsoStartInfo>();
    s.add<smart_organize::SmartAiConfigView>();
    s.add<smart_organize::BatchOcrReport>();
    s.add<smart_organize::SmartOrganizePlan>();
    s.add<smart_organize::VisualClusterScanReport>();
    s.add<smart_organize::TagHygieneSuggestion>();
    s.add<cockpit_triage::WorkspaceCockpitSummary>();
    s.add<cockpit_triage::AssistantBatchPlan>();
    s.add<cockpit_triage::AssistantExecuteReport>();
    s.add<chatgpt_export::ChatGptExportPreview>();
    s.add<chatgpt_export::ChatGptExportImportReport>();
    s.add<chatgpt_export::ChatGptExportProgressEvent>();
    s.add<chatgpt_export::PendingBackfillStore>();
    s.add<cloud_compute::ComputeGatewayConfigView>();
    s.add<cloud_compute::KavrinoAccountSnapshot>();
    s.add<cloud_compute::AiJobRecord>();
    s.add<workbench_compose::WorkbenchGenerateResponse>();

    // What the commands take as record arguments.
    s.add_input<app::AppPreferencesPatch>();
    s.add_input<db::AssetFilterQuery>();
    s.add_input<db::LineageChainHeadersQuery>();
    s.add_input<models::AutomationConfig>();
    s.add_input<vault::BatchUpdatePatch>();
    s.add_input<delivery::BatchDeliverOptions>();
    s.add_input<delivery::ClientReviewReceiptItem>();
    s.add_input<delivery::QuickExportOptions>();
    s.add_input<delivery::ExportLightOptions>();
    s.add_input<models::IngestTextArtifactRequest>();
    s.add_input<models::UpdateTextArtifactVersionRequest>();
    s.add_input<models::PromptTemplateRecord>();
    s.add_input<models::SmartFolderRecord>();
    s.add_input<models::StudioBrandingConfig>();
    s.add_input<models::StyleKitRecord>();
    s.add_input<models::TagGroupRecord>();
    s.add_input<vault::UpdateAssetMetaPatch>();
    s.add_input<models::WorkbenchSessionRecord>();
    s.add_input<models::StageOverlaySpec>();
    s.add_input<models::PerfCacheConfig>();
    s.add_input<smart_organize::SmartAiConfigUpdate>();
    s.add_input<smart_organize::ApplySmartProposalItem>();
    s.add_input<cockpit_triage::AssistantPreviewRequest>();
    s.add_input<cockpit_triage::AssistantPlanAction>();
    s.add_input<vault::ExtractVideoFrameRequest>();
    s.add_input<vault::ArchiveExtractRequest>();
    s.add_input<vault_editing::QuickEditImageRequest>();
    s.add_input<vault_editing::SaveSpreadsheetEditRequest>();
    s.add_input<vault_editing::PatchPptxSlidesRequest>();
    s.add_input<vault_editing::SaveAssetEditRequest>();
    s.add_input<vault_editing::TrimMediaAssetRequest>();
    s.add_input<whisper_engine::SubtitleTranslateRequest>();
    s.add_input<workbench_compose::ComposeReferenceSheetRequest>();
    s.add_input<workbench_compose::GradeImageRequest>();
    s.add_input<workbench_compose::ReframePadRequest>();
    s.add_input<workbench_compose::SaveMaskCompositeRequest>();
    s.add_input<workbench_compose::WorkbenchCutoutRequest>();
    s.add_input<workflow_presets::WorkflowPreset>();
    s.add_input<workflow_presets::WorkflowPresetRunRequest>();
    s.add_input<plugins::MountAgentSkillRequest>();
    s.add_input<chatgpt_export::ChatGptExportImportOptions>();
    s.add_input<cloud_compute::ComputeGatewayConfigPatch>();
    s.add_input<workbench_compose::WorkbenchGenerateRequest>();
    return s;
}

std::string bridge_records_typescript() { return bridge_schema().typescript("brevonix-record-types"); }

}  // namespace brevonix::app::record_schema
