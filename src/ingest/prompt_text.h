#pragma once
// Prompts copied out of a chat service's rendered page carry Markdown escapes, stray "text"
// marker lines, trailing line backslashes and long runs of empty lines; this turns them into
// the plain prompt text that is stored. Pure; never fails.
#include <string>
#include <string_view>

namespace brevonix::vault {

// May return the empty text (the ingest then stores no prompt at all).
std::string clean_prompt_text(std::string_view raw);

}  // namespace brevonix::vault
