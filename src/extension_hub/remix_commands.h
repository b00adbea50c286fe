#pragma once
// Hand-overs to the user's browser, where the paired extension picks them up: a remix intent
// opened on a generation service's page, and a conversation opened at a message.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dispatcher.h"

namespace brevonix {
class SharedState;
}
namespace brevonix::platform {
class Desktop;
}

namespace brevonix::extension_hub {

// How long an intent launched from the studio stays readable by the extension.
inline constexpr std::int64_t kLaunchedIntentLifetimeMs = 1'800'000;

struct RemixLaunch {
    std::string primary_asset_id;
    std::vector<std::string> ref_asset_ids;  // stored as given
    std::optional<std::string> draft_prompt;
    std::optional<std::string> target_provider;  // "chatgpt" when absent
    std::optional<std::string> workbench_session_id;
};

// The fixed page of a known service key (exact, case-sensitive), or none.
std::optional<std::string_view> provider_page(std::string_view key);

// Records the intent in the current vault's index, then opens the service's page with the
// intent id in its fragment. Returns the id. Throws AppError ("Vault not configured", the
// index's text — an unknown primary asset breaks the row's foreign key —, "Failed to open
// browser for remix: ..."); a failure to open the browser leaves the row to expire unused.
std::string launch_remix_intent(SharedState& state, platform::Desktop& desktop, const RemixLaunch& launch);

// The conversation address with a fragment naming the message and the start of the prompt
// for the extension to find. Throws AppError for a text that is not an http or https URL.
std::string conversation_locate_url(std::string_view canonical_url, const std::optional<std::string>& external_msg_id,
                                    const std::optional<std::string>& prompt_snippet);

void register_remix_commands(app::CommandTable& table);

}  // namespace brevonix::extension_hub
