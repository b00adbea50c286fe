/*
 * Passes links and files on to the desktop and pins the window. Each helper checks its input
 * first, then calls the desktop inside a try block, so that a failure there reaches the caller as
 * an AppError carrying the cause. The command handlers only unpack arguments and delegate; links
 * from the interface go through open_external_url, which has its own text for each ground of
 * refusal.
 */
#include "app/window_commands.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include "common/encoding.h"
#include "common/errors.h"
#include "common/text.h"
#include "core/app_menu.h"
#include "core/core_services.h"
#include "core/shared_state.h"
#include "platform/desktop.h"

namespace brevonix::app {

std::string url_encode_query_component(std::string_view text) { return encoding::percent_encode_component(text); }

namespace {
bool starts_with_web_scheme(std::string_view s) { return s.starts_with("http://") || s.starts_with("https://"); }

// Works on code points, not bytes, because 0x80 to 0x9F also occur as UTF-8 continuation bytes: À
// is C3 80 and must pass, while U+0085 must not.
bool has_control_character(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        char32_t cp = text::next_code_point(s, pos);
        if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) return true;
    }
    return false;
}
}  // namespace

void open_url_in_default_browser(platform::Desktop& desktop, const std::string& url) {
    // Only links the program builds itself come here; refuse anything else rather than hand
    // an arbitrary scheme to the desktop.
    if (!starts_with_web_scheme(url) || has_control_character(url))
        throw AppError(fmt::format("无法打开默认浏览器：{}", "unsupported link"));
    try {
        desktop.open_uri(url);
    } catch (const std::exception& e) {
        throw AppError(fmt::format("无法打开默认浏览器：{}", e.what()));
    }
}

void reveal_in_file_manager(platform::Desktop& desktop, const std::filesystem::path& path) {
    struct stat st {};
    // stat follows symbolic links, so a link whose target is gone is refused too; a folder passes.
    if (::stat(path.c_str(), &st) != 0) throw AppError("File does not exist on disk");
    try {
        desktop.reveal(path);
    } catch (const std::exception& e) {
        throw AppError(fmt::format("Failed to show it in the file manager: {}", e.what()));
    }
}

void open_external_url(platform::Desktop& desktop, std::string_view url) {
    // Trimmed before the checks, so a link pasted with spaces around it is accepted; the trimmed
    // text is also what gets opened.
    std::string_view trimmed = text::trim(url);
    if (!starts_with_web_scheme(trimmed)) throw AppError("仅允许在系统浏览器打开 http:// 或 https:// 链接");
    if (has_control_character(trimmed)) throw AppError("链接包含非法控制字符");
    try {
        desktop.open_uri(std::string(trimmed));
    } catch (const std::exception& e) {
        throw AppError(fmt::format("无法在系统浏览器打开链接：{}", e.what()));
    }
}

void register_window_commands(CommandTable& table) {
    table.implement("cmd_reveal_in_finder", [](CommandContext& ctx, const CommandArgs& args) {
        reveal_in_file_manager(ctx.core.desktop, args.get<std::string>("fileAbsPath"));
        return codec::ojson();
    });
    table.implement("cmd_open_external_url", [](CommandContext& ctx, const CommandArgs& args) {
        open_external_url(ctx.core.desktop, args.get<std::string>("url"));
        return codec::ojson();
    });
    table.implement("cmd_set_window_always_on_top", [](CommandContext& ctx, const CommandArgs& args) {
        bool pinned = args.get<bool>("pinned");
        app_menu::set_window_always_on_top(ctx.core.shell, ctx.core.state, pinned);
        return codec::ojson(pinned);
    });
}

}  // namespace brevonix::app
