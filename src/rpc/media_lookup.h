#pragma once
// The quick way from an asset id to its original file, for the media route: index rows read
// through kept connections with prepared statements and remembered per connection until the
// index changes, and the file opened below the vault root with the kernel refusing any step
// out of it. Either step answers "not here" instead of an error whenever it cannot be sure;
// the route then takes its ordinary path, which gives the same answers with their messages.
#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/unique_fd.h"

namespace brevonix::rpc {

struct MediaRow {
    std::string file_rel_path;
    std::string mime_type;
    std::string sha256;  // empty when none is recorded

    bool operator==(const MediaRow&) const = default;
};

// The asset's row from the vault's index. A kept connection notices every commit made since
// its last read (SQLite's data version), so a remembered row is never older than the index.
// Nothing when the asset has no row, the index is busy or cannot be read, or, unless
// `may_open`, when no idle connection to the index is at hand (opening one may take long).
std::optional<MediaRow> find_media_row(const std::filesystem::path& vault_root, const std::string& asset_id,
                                       bool may_open);

// Closes the idle connections (tests that must see the index file unused, and shutdown). A
// request thread keeps the connection it used last; this closes the caller's own, and every
// other thread's at its next lookup (and a thread's when it ends).
void close_media_readers() noexcept;

// The file at the vault-relative path, opened for reading, never through ".." or a link that
// leaves the vault root (the kernel resolves the path beneath the root's descriptor). A link
// this cannot follow (an absolute one) or a path that is not plainly relative gives nothing.
UniqueFd open_below_vault(const std::filesystem::path& vault_root, std::string_view rel_path);

}  // namespace brevonix::rpc
