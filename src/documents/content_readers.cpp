#include "documents/content_readers.h"

namespace brevonix::media_extended {

using media_multimodal::MultimodalAnalysis;

MultimodalAnalysis analyze_spreadsheet_bytes(std::string_view, std::string_view) { return {}; }

}  // namespace brevonix::media_extended
