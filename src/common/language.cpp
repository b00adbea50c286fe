/*
 * Reduces a language setting to one of two interface languages and derives a vault's menu label
 * from its path. Matching ignores ASCII case, and an absent or unrecognised setting gives "zh-CN".
 */
#include "common/language.h"

#include <filesystem>

#include "common/text.h"

namespace brevonix::app_menu {

namespace {
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}
}  // namespace

std::string normalize_language(const std::optional<std::string>& value) {
    if (!value) return "zh-CN";
    std::string v = ascii_lower(text::trim(*value));
    // Only these three tags count as English here, while the test below accepts anything that
    // starts with "en-".
    return (v == "en" || v == "en-us" || v == "en-gb") ? "en" : "zh-CN";
}

bool is_english(std::string_view language) {
    std::string v = ascii_lower(language);
    return v == "en" || (v.size() >= 3 && v.compare(0, 3, "en-") == 0);
}

std::string format_vault_label(std::string_view vault_path) {
    std::string_view trimmed = text::trim(vault_path);
    if (trimmed.empty()) return "QuonVault";
    // Trailing separators do not hide the last component; "/" and ".." have none.
    std::string_view s = trimmed;
    while (s.size() > 1 && s.back() == '/') s.remove_suffix(1);
    std::string name = std::filesystem::path(std::string(s)).filename().string();
    // Paths without a usable folder name are shown as typed, without surrounding space.
    if (name.empty() || name == ".." || name == "." || s == "/") return std::string(trimmed);
    return name;
}

}  // namespace brevonix::app_menu
