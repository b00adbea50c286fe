#pragma once
// Reading one entry of a ZIP package (OOXML, ODF, design files) with a size bound.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brevonix::media {

// Entries embedded as previews are small; anything larger is not read.
inline constexpr std::size_t kMaxPreviewEntryBytes = std::size_t{64} << 20;

// The bytes of the first entry, in directory order, whose name `matches`; nothing when the
// archive cannot be opened, no entry matches, or it is larger than `max_bytes` or damaged.
std::optional<std::string> read_zip_entry(const std::filesystem::path& archive,
                                          const std::function<bool(std::string_view)>& matches,
                                          std::size_t max_bytes = kMaxPreviewEntryBytes);

}  // namespace brevonix::media
