#pragma once
// Files the browser page holds without a path (dropped into the page of the browser shell)
// reach the normal import by being written, chunk by chunk over the page's bridge, into a
// staging folder of the vault's own work area; the page then imports the staged path and
// discards the upload.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brevonix::app {
class CommandTable;
}

namespace brevonix::vault {

// Limits of one upload: a chunk is ~4 MiB as the page sends it, with room to spare under the
// socket's message limit; the whole file is capped as an import of a large video may be.
inline constexpr std::uint64_t kMaxStagedChunkBytes = 8ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxStagedUploadBytes = 4ull * 1024 * 1024 * 1024;
// Staged uploads nobody finished or discarded are removed once they are this old.
inline constexpr std::int64_t kStagedUploadMaxAgeSeconds = 24 * 60 * 60;

// The name a staged file takes from the name the page gave: its last path component (either
// separator), control characters replaced by "_", shortened to at most 180 bytes on a UTF-8
// boundary keeping a short extension. Nothing when no usable name is left ("", ".", "..", a
// NUL, not UTF-8).
std::optional<std::string> staged_upload_file_name(std::string_view given);

// Whether `id` has the shape of an upload id: 8 to 64 of [A-Za-z0-9-].
bool valid_upload_id(std::string_view id);

struct StagedChunkResult {
    std::uint64_t received = 0;        // bytes staged after this chunk
    std::optional<std::string> path;   // the staged file, once the last chunk came
};

// Appends one chunk of `upload_id` (already checked) to its staged file under `vault_root`.
// `offset` must equal the bytes staged so far (0 starts the upload, and first removes staged
// uploads older than a day). Throws AppError with the user's message for a wrong offset, a
// name that differs from the upload's, a chunk over its cap, or a total over the upload cap,
// in which case the upload is removed whole.
StagedChunkResult stage_upload_chunk(const std::filesystem::path& vault_root, std::string_view upload_id,
                                     std::string_view file_name, std::uint64_t offset, std::string_view bytes,
                                     bool done);

// Removes the staged upload; true when there was one.
bool discard_staged_upload(const std::filesystem::path& vault_root, std::string_view upload_id);

// Removes staged uploads last changed before `older_than_unix_s`; how many were removed.
std::size_t remove_old_staged_uploads(const std::filesystem::path& vault_root, std::int64_t older_than_unix_s);

// The folder of one upload (whether or not it exists).
std::filesystem::path staged_upload_folder(const std::filesystem::path& vault_root, std::string_view upload_id);

// Implements cmd_stage_upload_chunk {uploadId, fileName, offset, dataBase64, done} answering
// {received, path} (path null until done) and cmd_discard_staged_upload {uploadId}.
void register_staged_upload_commands(app::CommandTable& table);

}  // namespace brevonix::vault
