#include "models/record_folder.h"

#include <algorithm>
#include <system_error>

#include "common/atomic_write.h"
#include "common/file_io.h"
#include "common/ids.h"
#include "common/io_error.h"

namespace brevonix::models::record_folder {

namespace fs = std::filesystem;

namespace {
// A record file is a few kilobytes of JSON; a file far past that is not one of ours, and is
// not read into memory to find out.
constexpr std::uint64_t kMaxRecordFileBytes = 16ull << 20;
}  // namespace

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
            texts.push_back(read_file_bytes(p, kMaxRecordFileBytes));
        } catch (const IoError&) {
            // Unreadable entries (a folder or FIFO named "x.json", a link to a device, a file
            // without permission or far too large) are skipped without waiting on them.
        }
    }
    return texts;
}

namespace {
// True when "<stem>.json" may be replaced or removed on behalf of the record `id`: it does not
// exist, or it is a plain file that reads as that very record.
bool owned_by(const fs::path& file, std::string_view id, RecordIdReader id_in) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(file, ec);
    if (st.type() == fs::file_type::not_found) return true;
    if (ec || st.type() != fs::file_type::regular) return false;
    try {
        const std::optional<std::string> held = id_in(read_file_bytes(file, kMaxRecordFileBytes));
        return held && *held == id;
    } catch (const IoError&) {
        return false;
    }
}
}  // namespace

void write_file(const fs::path& folder, std::string_view id, const std::string& bytes, RecordIdReader id_in) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    const std::string stem = vault::sanitize_sidecar_id(id);
    if (stem.empty()) return;
    const fs::path file = folder / (stem + ".json");
    if (!owned_by(file, id, id_in)) return;
    try {
        media::write_atomic_impl(file, bytes, false);
    } catch (const IoError&) {
        // The manifest is written next and remains the authority; a stale copy here is
        // shadowed by it on every read.
    }
}

void remove_file(const fs::path& folder, std::string_view id, RecordIdReader id_in) {
    const std::string stem = vault::sanitize_sidecar_id(id);
    if (stem.empty()) return;
    const fs::path file = folder / (stem + ".json");
    if (std::error_code ec; fs::symlink_status(file, ec).type() == fs::file_type::not_found) return;
    if (!owned_by(file, id, id_in)) return;
    std::error_code ec;
    fs::remove(file, ec);
}

}  // namespace brevonix::models::record_folder
