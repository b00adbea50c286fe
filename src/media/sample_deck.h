#pragma once
// A minimal PowerPoint package written from slide texts, with a generated JPEG thumbnail:
// the sample deck a new vault receives. The presentation reader reads it back completely.
#include <string>
#include <utility>
#include <vector>

namespace brevonix::media_multimodal {

struct DeckSlide {
    std::string title;
    std::vector<std::string> bullets;
};

// The bytes of the package. Never fails: a step the ZIP writer refuses is skipped.
std::string build_test_pptx_bytes(const std::vector<DeckSlide>& slides);

}  // namespace brevonix::media_multimodal
