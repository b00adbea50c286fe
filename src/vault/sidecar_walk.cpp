#include "vault/sidecar_walk.h"

#include <sys/stat.h>

#include <functional>
#include <set>
#include <utility>

#include "models/asset_meta.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

namespace {

using FolderKey = std::pair<dev_t, ino_t>;

// Walks until `on_sidecar` returns false.
void walk(const fs::path& root, const std::function<bool(const fs::path&)>& on_sidecar) {
    std::vector<fs::path> stack{root};
    std::set<FolderKey> entered;
    while (!stack.empty()) {
        fs::path folder = std::move(stack.back());
        stack.pop_back();
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (!entered.insert({st.st_dev, st.st_ino}).second) continue;  // reached again through a link

        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) continue;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const fs::directory_entry& entry = *it;
            const fs::path name = entry.path().filename();
            std::error_code type_ec;
            if (entry.is_directory(type_ec)) {  // follows links
                if (name != kWorkingFolderName) stack.push_back(entry.path());
            } else if (!type_ec && name == models::kSidecarFileName && entry.is_regular_file(type_ec)) {
                if (!on_sidecar(entry.path())) return;
            }
        }
    }
}

}  // namespace

std::vector<fs::path> collect_all_meta_sidecars(const fs::path& folder) {
    std::vector<fs::path> out;
    walk(folder, [&](const fs::path& p) {
        out.push_back(p);
        return true;
    });
    return out;
}

bool contains_any_meta_sidecar(const fs::path& folder) {
    bool found = false;
    walk(folder, [&](const fs::path&) {
        found = true;
        return false;
    });
    return found;
}

}  // namespace brevonix::vault
