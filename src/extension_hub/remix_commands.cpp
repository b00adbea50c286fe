#include "extension_hub/remix_commands.h"

#include <boost/url/url.hpp>
#include <fmt/format.h>

#include <array>
#include <utility>

#include "common/errors.h"
#include "common/ids.h"
#include "common/text.h"
#include "common/uri.h"
#include "core/core_services.h"
#include "core/shared_state.h"
#include "db/open.h"
#include "db/remix_intents.h"
#include "db/sql_row.h"
#include "platform/desktop.h"

namespace brevonix::extension_hub {

namespace {

constexpr std::string_view kDefaultChatPage = "https://chatgpt.com/";

constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kProviderPages{{
    {"claude", "https://claude.ai/new"},
    {"gemini", "https://gemini.google.com/app"},
    {"midjourney", "https://www.midjourney.com/"},
    {"runway", "https://app.runwayml.com/"},
    {"kling", "https://app.klingai.com/"},
    {"sora", "https://sora.com/"},
    {"grok", "https://grok.com/"},
    {"kimi", "https://www.kimi.com/"},
    {"qwen", "https://chat.qwen.ai/"},
    {"doubao", "https://www.doubao.com/chat/"},
    {"jimeng", "https://jimeng.jianying.com/"},
    {"yuanbao", "https://yuanbao.tencent.com/"},
    {"deepseek", "https://chat.deepseek.com/"},
    {"gamma", "https://gamma.app/"},
    {"lovart", "https://www.lovart.ai/"},
}};

bool has_control_or_space(std::string_view s) {
    for (unsigned char c : s)
        if (c <= 0x20 || c == 0x7f) return true;
    return false;
}

// A stored conversation address is opened only when it is a web address: an exact,
// lower-case scheme prefix, and nothing the browser would have to guess about.
bool is_openable_conversation(const std::optional<std::string>& url) {
    if (!url) return false;
    return (url->starts_with("http://") || url->starts_with("https://")) && !has_control_or_space(*url);
}

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a space becomes "+".
void form_encode(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
            c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
}

// A typed address as a browser reads it: surrounding spaces and controls dropped, tabs and line
// breaks removed, and the characters a URL cannot hold as they are (non-ASCII bytes, spaces,
// quotes, angle brackets ...) percent-encoded.
std::string prepare_typed_url(std::string_view raw) {
    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : raw) {
        if (c == '\t' || c == '\n' || c == '\r') continue;
        if (c >= 0x80 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' || c == '}' ||
            c == '|' || c == '^') {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::optional<std::string_view> provider_page(std::string_view key) {
    for (const auto& [name, page] : kProviderPages)
        if (name == key) return page;
    return std::nullopt;
}

std::string launch_remix_intent(SharedState& state, platform::Desktop& desktop, const RemixLaunch& launch) {
    const auto root = state.read([](const SharedCoreState& s) {
        if (!s.vault_root) throw AppError("Vault not configured");
        return *s.vault_root;
    });
    SQLite::Database db = db::open_vault_db(root);

    db::NewRemixIntent intent;
    intent.target_provider = launch.target_provider.value_or(std::string(db::kDefaultIntentProvider));
    intent.id = vault::new_prefixed_id("int");
    intent.primary_asset_id = launch.primary_asset_id;
    intent.ref_asset_ids = launch.ref_asset_ids;
    intent.draft_prompt = launch.draft_prompt;
    intent.workbench_session_id = launch.workbench_session_id;
    intent.created_at = vault::now_ms();
    intent.expires_at = intent.created_at + kLaunchedIntentLifetimeMs;
    const auto conversation = db::sqlite_errors_as_app_errors(
        [&] { return db::asset_conversation_url(db, launch.primary_asset_id); });
    db::sqlite_errors_as_app_errors([&] { db::insert_remix_intent(db, intent); });

    std::string page;
    if (auto known = provider_page(intent.target_provider))
        page = *known;
    else if (is_openable_conversation(conversation))
        page = *conversation;
    else
        page = kDefaultChatPage;
    const std::string address = page + "#ft_intent=" + intent.id;
    try {
        desktop.open_uri(address);
    } catch (const std::exception& e) {
        throw AppError(fmt::format("Failed to open browser for remix: {}", e.what()));
    }
    return intent.id;
}

std::string conversation_locate_url(std::string_view canonical_url, const std::optional<std::string>& external_msg_id,
                                    const std::optional<std::string>& prompt_snippet) {
    const std::string typed = prepare_typed_url(canonical_url);
    auto parsed = boost::urls::parse_uri(typed);
    if (!parsed) throw AppError(fmt::format("Invalid conversation URL: {}", parsed.error().message()));
    if (!uri::parse_strict(typed)) throw AppError(fmt::format("Invalid conversation URL: {}", "invalid host"));
    boost::urls::url url(*parsed);
    url.normalize_scheme();
    const std::string scheme(url.scheme());
    if (scheme != "http" && scheme != "https") throw AppError("Only http/https conversation URLs are allowed");
    if (!url.has_authority() || url.encoded_host().empty())
        throw AppError(fmt::format("Invalid conversation URL: {}", "empty host"));
    if (url.host_type() == boost::urls::host_type::name) url.set_encoded_host(text::to_lower(url.encoded_host()));
    if (url.has_port() && url.port() == (scheme == "http" ? "80" : "443")) url.remove_port();
    if (url.encoded_path().empty()) url.set_path_absolute(true);

    std::string pairs;
    if (external_msg_id && !text::trim(*external_msg_id).empty()) {
        pairs += "ft_locate=";
        form_encode(pairs, *external_msg_id);
    }
    if (prompt_snippet && !text::trim(*prompt_snippet).empty()) {
        if (!pairs.empty()) pairs += '&';
        pairs += "ft_q=";
        form_encode(pairs, text::take_chars(*prompt_snippet, 60));
    }
    if (!pairs.empty()) url.set_encoded_fragment(pairs);
    return std::string(url.buffer());
}

void register_remix_commands(app::CommandTable& table) {
    table.implement("cmd_launch_remix_intent", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        RemixLaunch launch{args.get<std::string>("primaryAssetId"), args.get<std::vector<std::string>>("refAssetIds"),
                           args.opt<std::string>("draftPrompt"), args.opt<std::string>("targetProvider"),
                           args.opt<std::string>("workbenchSessionId")};
        return codec::ojson(launch_remix_intent(ctx.core.state, ctx.core.desktop, launch));
    });
    table.implement("cmd_locate_in_conversation", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const std::string url = conversation_locate_url(args.get<std::string>("canonicalUrl"),
                                                        args.opt<std::string>("externalMsgId"),
                                                        args.opt<std::string>("promptSnippet"));
        try {
            ctx.core.desktop.open_uri(url);
        } catch (const std::exception& e) {
            throw AppError(fmt::format("Failed to launch browser: {}", e.what()));
        }
        return codec::ojson();
    });
}

}  // namespace brevonix::extension_hub
