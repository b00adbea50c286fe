#pragma once
// Replacing files on disk: a reader sees either the old complete file or the new one.
#include <array>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace brevonix::media {

// The 32 process-wide mutexes that serialise writers of one path.
std::array<std::mutex, 32>& striped_write_lock();
std::size_t stripe_of(const std::filesystem::path& target);

// Creates missing parent folders, writes the bytes to an exclusive 0600 temporary file in
// the target's folder, flushes it to disk, renames it over the target and syncs the folder.
// Throws IoError; on failure the target is untouched and the temporary file removed.
void write_atomic_impl(const std::filesystem::path& target, std::string_view bytes, bool private_file);

std::string compute_sha256_hex(std::string_view bytes);
// Streams the file in 64 KiB reads; throws IoError.
std::string compute_file_sha256_hex(const std::filesystem::path& path);

// Saves a base64 text (a whole data URL is accepted) to `dest_path` through the atomic
// writer. Throws AppError with the message the user sees.
void write_base64_file(const std::filesystem::path& dest_path, std::string_view data_base64);

}  // namespace brevonix::media
