#pragma once
// The first screen of a freshly started studio asks for the overview (counts and sidebar lists)
// and the first gallery page at once. Each index connection starts with an empty page cache, so
// the very first calls would pay for filling it; this reads the same data once, on two
// connections of the pool as the overview does, while the interface is still loading.
#include <filesystem>

namespace brevonix::db {

// Never fails: any error is left for the real calls to report.
void warm_first_screen(const std::filesystem::path& vault_root) noexcept;

}  // namespace brevonix::db
