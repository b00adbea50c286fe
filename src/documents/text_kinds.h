#pragma once
// Two classifiers for text-like assets: whether a JSON file is a Lottie animation, and
// which notation a diagram source is written in. Neither fails.
#include <string>
#include <string_view>

namespace brevonix::media_extended {

// True for a JSON object of 32 bytes to 16 MiB with a string "v", numbers "fr", "ip" and
// "op", and an array "layers".
bool is_lottie_json(std::string_view bytes);

// "graphviz", "mermaid", "plantuml", "drawio" or "excalidraw": from the hint word when it
// names one (exact match), else from the text; "mermaid" when nothing else fits.
std::string detect_diagram_kind(std::string_view text, std::string_view hint);

}  // namespace brevonix::media_extended
