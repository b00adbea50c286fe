#pragma once
// The fixed texts of the sample project's four text artifacts and its slide deck.
#include <string_view>
#include <vector>

#include "media/sample_deck.h"

namespace brevonix::vault::sample_texts {

extern const std::string_view kDesignSpecMarkdown;
extern const std::string_view kEmblemSvg;
extern const std::string_view kPaletteCardHtml;
extern const std::string_view kTokensTypeScript;

std::vector<media_multimodal::DeckSlide> deck_slides();

}  // namespace brevonix::vault::sample_texts
