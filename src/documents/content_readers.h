#pragma once
// Readers of archives, e-books, 3D meshes and subtitles at ingest. Each takes
// the content in memory and never fails: unreadable content gives an empty analysis.
#include <string_view>

#include "models/multimodal_analysis.h"

namespace brevonix::media_extended {

// These formats are stored and listed like any file, but their contents are not read yet:
// each reader returns the empty analysis (no text, counts, preview facts or thumbnail), and
// the asset keeps what its payload says.
media_multimodal::MultimodalAnalysis parse_zip_archive_bytes(std::string_view bytes);
media_multimodal::MultimodalAnalysis analyze_epub_bytes(std::string_view bytes);
media_multimodal::MultimodalAnalysis parse_3d_mesh_bytes(std::string_view bytes, std::string_view ext);
media_multimodal::MultimodalAnalysis parse_subtitle_bytes(std::string_view bytes, std::string_view ext);

}  // namespace brevonix::media_extended
