#pragma once
// The vault's log: a plain text file in the vault's cache folder (`db::vault_log_path`) where
// maintenance work, and an import that could not read all of a file, notes what the user may
// have to act on. Lines are appended, each led by the time in UTC and the topic; past 1 MiB
// the file is moved to "vault.log.1" (replacing an older one) and a new one begun.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brevonix::vault {

inline constexpr std::size_t kVaultLogLimitBytes = 1 << 20;

// Appends one line per entry ("2026-05-01T10:00:00Z health: <entry>"); line breaks inside an
// entry become spaces. A log that cannot be written is skipped: never fails.
void append_to_vault_log(const std::filesystem::path& vault_root, std::string_view topic,
                         const std::vector<std::string>& entries) noexcept;

}  // namespace brevonix::vault
