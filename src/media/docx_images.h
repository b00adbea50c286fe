#pragma once
// The pictures stored inside a Word package, so that each can become a child asset of the
// document.
#include <filesystem>
#include <vector>

#include "media/pptx_images.h"

namespace brevonix::media_extended {

// PNG, JPEG and WebP entries under word/media/ (names compared without regard to case) of
// 1 byte to 50 MiB, ordered by the bytes of their entry names (image10.png before image2.png).
// Throws AppError "无法打开 DOCX 文件 {}: {}" or "无法解析 DOCX 压缩结构: {}"; damaged or
// over-large entries are left out.
std::vector<media_multimodal::EmbeddedPicture> extract_docx_embedded_images(const std::filesystem::path& path);

}  // namespace brevonix::media_extended
