#pragma once
// The native side's interface language: "zh-CN" by default, "en" on request.
#include <optional>
#include <string>
#include <string_view>

namespace brevonix::app_menu {

std::string normalize_language(const std::optional<std::string>& value);
bool is_english(std::string_view language);
// The label a vault is shown under in menus: its folder's own name.
std::string format_vault_label(std::string_view vault_path);

}  // namespace brevonix::app_menu
