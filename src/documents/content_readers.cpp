#include "documents/content_readers.h"

namespace brevonix::media_extended {

using media_multimodal::MultimodalAnalysis;

MultimodalAnalysis parse_zip_archive_bytes(std::string_view) { return {}; }
MultimodalAnalysis analyze_epub_bytes(std::string_view) { return {}; }
MultimodalAnalysis parse_3d_mesh_bytes(std::string_view, std::string_view) { return {}; }
MultimodalAnalysis parse_subtitle_bytes(std::string_view, std::string_view) { return {}; }

}  // namespace brevonix::media_extended
