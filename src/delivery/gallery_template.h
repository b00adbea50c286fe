#pragma once
// The offline gallery page with its placeholders ("__TITLE__", "__JSON_DATA__", …), built with
// the interface (ui/src/delivery/gallery) and compiled into the program.
#include <string_view>

namespace brevonix::delivery {

std::string_view offline_gallery_template();

}  // namespace brevonix::delivery
