#include "media/scratch_dir.h"

#include <stdlib.h>

#include <string>

namespace brevonix::media {

namespace fs = std::filesystem;

std::optional<ScratchDir> ScratchDir::create() {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) return std::nullopt;
    std::string pattern = (base / "brevonix-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return std::nullopt;
    return ScratchDir(fs::path(pattern));
}

ScratchDir::ScratchDir(ScratchDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

ScratchDir::~ScratchDir() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

}  // namespace brevonix::media
