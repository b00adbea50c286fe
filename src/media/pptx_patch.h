#pragma once
// Slide decks with edited texts: the chosen slides get a new title and bullet lines, their
// notes pages new notes; every other part of the package is copied in its order.
#include <string>
#include <string_view>
#include <vector>

#include "models/slide_text_edit.h"

namespace brevonix::media_extended {

// The whole package rewritten (entries in source order, each dated 1980-01-01 and stored or
// deflated as its source was). Edits name slides by the number of "ppt/slides/slideN.xml";
// a later edit of the same number wins. Throws AppError "无法打开源 PPTX 压缩包: {}" for bytes
// that are no archive, else the reader's or writer's own description (a slide part that is not
// UTF-8 or inflates past 64 MiB, an encrypted entry).
std::string patch_pptx_slides_bytes(std::string_view bytes, const std::vector<models::SlideTextEditItem>& edits);

}  // namespace brevonix::media_extended
