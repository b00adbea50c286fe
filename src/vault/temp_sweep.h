#pragma once
// Clearing away the temporary files that interrupted atomic writes left behind: a writer
// killed between creating its temporary file and renaming it over the target leaves a
// ".bw_tmp_*" file that nothing else would ever remove.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "common/atomic_write.h"

namespace brevonix::vault {

// Removes the writer's temporary files modified before `older_than_unix_ns` everywhere in the
// vault folder (asset folders, the root, work folders; links are not followed) and in the
// vault's cache folder. The default cut-off is this process's start, so that a file a writer
// of this process is filling right now is kept. An asset folder holding an ingest's pending
// marker older than the cut-off, no sidecar, and no row in the index (an ingest killed before
// it wrote its record) is cleared too: a file stored in it goes to the Trash, named in the
// vault log, and the folder is removed. Returns how many files and folders were removed;
// never fails.
std::size_t remove_stale_vault_temp_files(const std::filesystem::path& vault_root,
                                          std::int64_t older_than_unix_ns = media::process_start_unix_ns(),
                                          const std::atomic<bool>* stop = nullptr);

// The same with this process's start as cut-off, on a background thread of its own, so that
// opening a large vault is not held up by the walk. A vault already waiting for its sweep is
// not queued twice. Never fails.
void sweep_stale_temp_files_in_background(const std::filesystem::path& vault_root);

// Blocks until every sweep queued so far has finished.
void wait_for_background_temp_sweeps();

}  // namespace brevonix::vault
