#pragma once
// The per-record folders beside `vault.json` ("styles", "recipes"): one pretty JSON file per
// record, named after the record's id reduced to a safe file stem. The manifest stays the
// authority; these files are a convenience copy, so their failures never fail a save.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"
#include "common/text.h"

namespace brevonix::models::record_folder {

// The texts of the folder's "*.json" files (exact, lower-case extension), sorted by file
// name so that the first-seen rule does not depend on the file system's listing order.
// A missing folder, or a file that cannot be read, contributes nothing.
std::vector<std::string> read_json_files(const std::filesystem::path& folder);

// The id of the record that a file's bytes hold, or nothing when they are not such a record.
using RecordIdReader = std::optional<std::string> (*)(const std::string& bytes);

template <class T>
std::optional<std::string> record_id_in(const std::string& bytes) {
    try {
        return codec::parse<T>(bytes).id;
    } catch (const codec::DecodeError&) {
        return std::nullopt;
    }
}

// Writes the bytes as "<stem>.json" where stem = vault::sanitize_sidecar_id(id); a record
// whose stem is empty has no file. An existing file is replaced only when it holds the record
// with exactly this id: one that cannot be read or parsed, holds another record (two ids that
// reduce to the same stem) or is not a plain file is left as it is. Failures are ignored.
void write_file(const std::filesystem::path& folder, std::string_view id, const std::string& bytes,
                RecordIdReader id_in);
// Removes "<stem>.json" when it holds the record with exactly this id (the same checks as
// `write_file`); a missing file or a failed removal is ignored.
void remove_file(const std::filesystem::path& folder, std::string_view id, RecordIdReader id_in);

// Appends the folder's records whose id is not blank and not yet in `records`; the records
// already in the list (the manifest's) win over files, and the first file wins over later ones.
template <class T>
void merge_files(std::vector<T>& records, const std::filesystem::path& folder) {
    std::set<std::string, std::less<>> seen;
    for (const auto& r : records) seen.insert(r.id);
    for (const auto& bytes : read_json_files(folder)) {
        T record;
        try {
            record = codec::parse<T>(bytes);
        } catch (const codec::DecodeError&) {
            continue;  // a stray or broken file is not part of the collection
        }
        if (text::trim(record.id).empty() || !seen.insert(record.id).second) continue;
        records.push_back(std::move(record));
    }
}

}  // namespace brevonix::models::record_folder
