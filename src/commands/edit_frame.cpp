#include "commands/edit_frame.h"

namespace brevonix::vault {

bool is_overwrite_mode(std::string_view mode) {
    constexpr std::string_view word = "overwrite";
    if (mode.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = mode[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

}  // namespace brevonix::vault
