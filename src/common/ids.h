#pragma once
// Record identifiers, the clock every record is stamped with, and safe file names.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevonix::vault {

// "{prefix}_{ULID}": 26 Crockford base32 characters, upper case. Ids made in the same
// millisecond by this process still sort in the order they were made.
std::string new_prefixed_id(std::string_view prefix);

// Milliseconds since the Unix epoch (UTC), from the system clock.
std::int64_t now_ms();

// The name stem of a style kit's or prompt template's sidecar file: ASCII letters, digits,
// "_" and "-" only, at most 64 of them; may be empty.
std::string sanitize_sidecar_id(std::string_view id);

// The stored file's name inside its asset folder: the offered name's last path segment,
// cleaned of characters no file system takes, with the lower-cased extension.
std::string sanitize_stored_file_name(const std::optional<std::string>& offered, std::string_view ext);

}  // namespace brevonix::vault
