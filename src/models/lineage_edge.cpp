/*
 * Returns fallback words as fresh strings; one format function forwards to the other, keeping them
 * equal.
 */
#include "models/lineage_edge.h"

namespace brevonix::models {

std::string default_original_format() { return "original"; }

std::string default_original_fmt() { return default_original_format(); }

std::string default_new_version_mode() { return "new_version"; }

}  // namespace brevonix::models
