#include "models/record_folder.h"

#include <algorithm>
#include <system_error>

#include "common/atomic_write.h"
#include "common/file_io.h"
#include "common/ids.h"
#include "common/io_error.h"

namespace brevonix::models::record_folder {

namespace fs = std::filesystem;

std::vector<std::string> read_json_files(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return {};
    std::vector<fs::path> files;
    fs::directory_iterator it(folder, ec);
    if (ec) return {};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& p = it->path();
        if (p.extension() == ".json") files.push_back(p);
    }
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().native() < b.filename().native();
    });
    std::vector<std::string> texts;
    texts.reserve(files.size());
    for (const auto& p : files) {
        try {
            texts.push_back(read_file_bytes(p));
        } catch (const IoError&) {
            // Unreadable entries (a folder named "x.json", a file without permission) are skipped.
        }
    }
    return texts;
}

void write_file(const fs::path& folder, std::string_view id, const std::string& bytes) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    const std::string stem = vault::sanitize_sidecar_id(id);
    if (stem.empty()) return;
    try {
        media::write_atomic_impl(folder / (stem + ".json"), bytes, false);
    } catch (const IoError&) {
        // The manifest is written next and remains the authority; a stale copy here is
        // shadowed by it on every read.
    }
}

void remove_file(const fs::path& folder, std::string_view id) {
    const std::string stem = vault::sanitize_sidecar_id(id);
    if (stem.empty()) return;
    std::error_code ec;
    fs::remove(folder / (stem + ".json"), ec);
}

}  // namespace brevonix::models::record_folder
