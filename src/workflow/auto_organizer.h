#pragma once
// The automatic organiser every new asset passes through: it proposes tags, a project and a
// category from the asset's texts and kind under the vault's automation settings.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/automation_config.h"
#include "models/vault_manifest.h"

namespace brevonix::automation {

struct AutoOrganizeOutcome {
    std::vector<std::string> tags;
    std::optional<std::string> project_id;
    std::optional<std::string> category_id;
};

struct AutoOrganizeInput {
    std::string_view media_type;
    const std::optional<std::string>& extracted_text;
    const std::optional<std::string>& code_language;
    const std::optional<std::string>& user_prompt;
    const std::optional<std::string>& revised_prompt;
    const std::optional<std::string>& thread_context;
    const std::optional<std::string>& conversation_title;
    const std::optional<std::string>& model;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
};

// Never fails. The rule engine (keyword rules, media-kind and colour tags) is not part of
// the program yet: until it is, the organiser proposes nothing, so new assets are filed
// only as their payload, their lineage and their projects' automatic tags say.
AutoOrganizeOutcome run_auto_organizer_multimodal(const models::AutomationConfig& config,
                                                  const std::vector<models::CategoryRecord>& categories,
                                                  const AutoOrganizeInput& input);

}  // namespace brevonix::automation
