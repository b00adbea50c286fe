#include "vault/rebuild_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/file_io.h"
#include "ingest/ingest_core.h"
#include "media/format_detection.h"
#include "media/media_types.h"
#include "models/vault_paths.h"
#include "vault/sidecar_walk.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

namespace {

using FolderKey = std::pair<dev_t, ino_t>;

struct FolderKeyHash {
    std::size_t operator()(const FolderKey& k) const noexcept {
        return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(k.second) * 0x9e3779b97f4a7c15ULL ^
                                          static_cast<std::uint64_t>(k.first));
    }
};
using EnteredFolders = std::unordered_set<FolderKey, FolderKeyHash>;

// The names of one open folder with the types its listing gave, so that the questions the
// rebuild asks of an asset folder (is the stored file there, is it a link, is the pending
// marker there) cost no further system call unless a name is a link or of unknown type.
class FolderListing {
public:
    explicit FolderListing(int dir_fd) : dir_fd_(dir_fd) {}

    void add(std::string name, unsigned char type) { names_.push_back({std::move(name), type}); }

    // What stat() would say: links are followed.
    bool exists(std::string_view name) const {
        const Name* n = find(name);
        if (!n) return false;
        if (n->type != DT_LNK && n->type != DT_UNKNOWN) return true;
        struct stat st {};
        return ::fstatat(dir_fd_, n->name.c_str(), &st, 0) == 0;
    }

    // What lstat() would say.
    bool is_link(std::string_view name) const {
        const Name* n = find(name);
        if (!n || n->type == DT_LNK) return true;  // gone since the listing: take the careful path
        if (n->type != DT_UNKNOWN) return false;
        struct stat st {};
        return ::fstatat(dir_fd_, n->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode);
    }

private:
    struct Name {
        std::string name;
        unsigned char type;
    };
    const Name* find(std::string_view name) const {
        // An asset folder holds a handful of names.
        for (const auto& n : names_)
            if (n.name == name) return &n;
        return nullptr;
    }

    int dir_fd_;
    std::vector<Name> names_;
};

// The names in the thumbnail folder that stat() finds.
std::unordered_set<std::string> list_existing_names(const fs::path& folder) {
    std::unordered_set<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* d = ::readdir(dir)) {
        const std::string_view name(d->d_name);
        if (name == "." || name == "..") continue;
        if (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(::dirfd(dir), d->d_name, &st, 0) != 0) continue;
        }
        names.emplace(name);
    }
    ::closedir(dir);
    return names;
}

// Reads and places one sidecar; shared by the listing threads.
class AssetInspector {
public:
    AssetInspector(const fs::path& vault_root, const fs::path& thumbs_dir)
        : root_(vault_root), canonical_root_(canonical_vault_root(vault_root)), thumbs_(list_existing_names(thumbs_dir)) {}

    std::unique_ptr<ScannedAsset> inspect(const std::string& folder, bool folder_is_link, int dir_fd,
                                          const FolderListing& listing) {
        auto asset = std::make_unique<ScannedAsset>();
        asset->folder = folder;
        auto bytes = read_file_bytes_at(dir_fd, models::kSidecarFileName.data());
        if (!bytes) {
            asset->problem = SidecarProblem::unreadable;
            return asset;
        }
        models::VaultAssetMetaV1 meta;
        try {
            meta = models::sidecar_from_bytes(*bytes);
        } catch (const std::exception&) {
            // Not part of the library; the health check names it.
            asset->problem = codec::json::accept(*bytes) ? SidecarProblem::wrong_record : SidecarProblem::not_json;
            return asset;
        }
        asset->pending_marker = listing.exists(kIngestPendingMarker);
        asset->stored = locate_stored_file(folder, folder_is_link, listing, meta);
        if (asset->stored) {
            // The id names the thumbnail file; one that is no plain name gets none rather than a
            // file somewhere outside the cache folder.
            const std::string thumb = meta.id + ".webp";
            asset->has_thumb = is_plain_file_name(thumb) && thumbs_.contains(thumb);
        }
        asset->id = meta.id;
        asset->source_created_at = meta.source_created_at;
        asset->ingested_at = meta.ingested_at;
        asset->lineage_parents = std::move(meta.lineage_parents);
        if (asset->stored) asset->row = make_asset_row(std::move(meta), *asset->stored);
        return asset;
    }

private:
    // The stored file must be named by one plain path component, exist, and lie inside the
    // vault once links are resolved: a crafted `file_name` ("../../x", an absolute path) or a
    // link to a file elsewhere is not indexed, so the program never serves or deletes it.
    std::optional<StoredFile> locate_stored_file(const std::string& folder, bool folder_is_link,
                                                 const FolderListing& listing, const models::VaultAssetMetaV1& meta) {
        if (folder.empty() || !is_plain_file_name(meta.file_name) || !listing.exists(meta.file_name))
            return std::nullopt;
        const fs::path stored = fs::path(folder) / meta.file_name;
        auto rel = vault_relative_text(root_, stored);
        if (!rel) return std::nullopt;
        const bool inside = folder_is_link || listing.is_link(meta.file_name) ? resolves_inside(canonical_root_, stored)
                                                                              : below_resolved_group(stored);
        if (!inside) return std::nullopt;

        std::string media_type;
        if (meta.media_type) {
            if (auto known = media_multimodal::normalize_media_type(*meta.media_type)) media_type = *known;
        }
        if (media_type.empty())
            media_type = media_multimodal::infer_media_type_from_hints(std::string_view(meta.mime_type),
                                                                        std::string_view(meta.file_name));
        return StoredFile{stored.native(), std::move(*rel), std::move(media_type)};
    }

    // For a stored file and folder that are no links: resolving every path component of every
    // file costs a dozen system calls per asset, so the month folders ("assets/2025/01") are
    // resolved once each and the last two names appended.
    bool below_resolved_group(const fs::path& stored) {
        const fs::path asset_folder = stored.parent_path();
        const fs::path group = asset_folder.parent_path();
        std::optional<fs::path> real;
        {
            std::lock_guard lock(groups_mutex_);
            if (auto it = groups_.find(group.native()); it != groups_.end()) real = it->second;
            else real = resolve_group(group);
        }
        return real && is_lexically_below(canonical_root_, *real / asset_folder.filename() / stored.filename());
    }

    std::optional<fs::path> resolve_group(const fs::path& group) {
        std::error_code ec;
        fs::path real = fs::canonical(group, ec);
        return groups_.emplace(group.native(), ec ? std::nullopt : std::optional(std::move(real))).first->second;
    }

    fs::path root_;
    fs::path canonical_root_;
    std::unordered_set<std::string> thumbs_;
    std::mutex groups_mutex_;
    std::unordered_map<std::string, std::optional<fs::path>> groups_;
};

// One folder of the walk. Its subfolders are kept in listing order so that the walk's order
// can be replayed once every folder is listed.
struct Folder {
    std::string path;
    bool is_link = false;  // reached through a link, or of a type the listing did not give
    std::vector<Folder*> children;
    std::unique_ptr<ScannedAsset> asset;
};

struct Subfolder {
    std::string name;
    bool is_link;
};

// Lists the folder and inspects its sidecar. `enter` is asked with the folder's identity
// before it is listed; false (or a folder that cannot be opened) leaves it unlisted.
template <class Enter>
void list_folder(Folder& folder, AssetInspector& inspector, Enter&& enter, std::vector<Subfolder>& subfolders) {
    const int fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !enter(FolderKey{st.st_dev, st.st_ino})) {
        ::close(fd);
        return;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    FolderListing listing(fd);
    bool has_sidecar = false;
    while (const dirent* d = ::readdir(dir)) {
        const std::string_view name(d->d_name);
        if (name == "." || name == "..") continue;
        bool is_dir = d->d_type == DT_DIR;
        bool is_file = d->d_type == DT_REG;
        const bool ask = d->d_type == DT_LNK || d->d_type == DT_UNKNOWN;
        if (ask) {
            struct stat target {};
            if (::fstatat(fd, d->d_name, &target, 0) == 0) {
                is_dir = S_ISDIR(target.st_mode);
                is_file = S_ISREG(target.st_mode);
            }
        }
        if (is_dir) {
            if (name != kWorkingFolderName) subfolders.push_back({std::string(name), ask});
        } else if (is_file && name == models::kSidecarFileName) {
            has_sidecar = true;
        }
        listing.add(std::string(name), d->d_type);
    }
    if (has_sidecar) folder.asset = inspector.inspect(folder.path, folder.is_link, fd, listing);
    ::closedir(dir);
}

std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + '/' + name;
}

bool lstat_is_link(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode);
}

// The walk on this thread: depth first with an explicit stack, each folder entered once.
std::vector<std::unique_ptr<ScannedAsset>> scan_in_order(Folder root, AssetInspector& inspector) {
    std::vector<std::unique_ptr<ScannedAsset>> out;
    EnteredFolders entered;
    std::vector<Folder> stack;
    stack.push_back(std::move(root));
    std::vector<Subfolder> subfolders;
    while (!stack.empty()) {
        Folder folder = std::move(stack.back());
        stack.pop_back();
        subfolders.clear();
        list_folder(folder, inspector, [&](const FolderKey& key) { return entered.insert(key).second; }, subfolders);
        if (folder.asset) out.push_back(std::move(folder.asset));
        for (auto& sub : subfolders) stack.push_back(Folder{join(folder.path, sub.name), sub.is_link, {}, nullptr});
    }
    return out;
}

// The same walk with `threads` folders listed at a time. The folders form a tree that is
// replayed in the single-threaded walk's order afterwards; that order only differs when a
// folder is reached twice (through links), and then nothing is returned so that the caller
// walks again on one thread, where the first path in walk order is the one that counts.
std::optional<std::vector<std::unique_ptr<ScannedAsset>>> scan_in_parallel(Folder root, AssetInspector& inspector,
                                                                           unsigned threads) {
    std::deque<Folder> folders;  // stable addresses
    folders.push_back(std::move(root));
    std::vector<Folder*> todo{&folders.front()};
    EnteredFolders entered;
    std::mutex mutex;
    std::condition_variable changed;
    unsigned busy = 0;
    bool reached_twice = false;
    std::exception_ptr failure;

    auto enter = [&](const FolderKey& key) {
        std::lock_guard lock(mutex);
        if (entered.insert(key).second) return true;
        reached_twice = true;
        return false;
    };
    auto work = [&] {
        std::vector<Subfolder> subfolders;
        std::vector<Folder> made;
        std::unique_lock lock(mutex);
        while (true) {
            const auto stop = [&] { return reached_twice || failure != nullptr; };
            changed.wait(lock, [&] { return !todo.empty() || busy == 0 || stop(); });
            if (todo.empty() || stop()) break;
            Folder* folder = todo.back();
            todo.pop_back();
            ++busy;
            lock.unlock();
            subfolders.clear();
            made.clear();
            std::exception_ptr failed;
            try {
                list_folder(*folder, inspector, enter, subfolders);
                for (auto& sub : subfolders)
                    made.push_back(Folder{join(folder->path, sub.name), sub.is_link, {}, nullptr});
            } catch (...) {
                failed = std::current_exception();
            }
            lock.lock();
            --busy;
            if (failed) {
                // Out of memory, say: the other threads stop and the caller sees it.
                if (!failure) failure = failed;
                changed.notify_all();
                break;
            }
            for (auto& m : made) {
                folders.push_back(std::move(m));
                folder->children.push_back(&folders.back());
                todo.push_back(&folders.back());
            }
            if (!made.empty() || busy == 0) changed.notify_all();
        }
        changed.notify_all();
    };
    {
        std::vector<std::jthread> pool;
        for (unsigned i = 1; i < threads; ++i) pool.emplace_back(work);
        work();
    }
    if (failure) std::rethrow_exception(failure);
    if (reached_twice) return std::nullopt;

    // The single-threaded walk pops the last pushed folder first: replay that.
    std::vector<std::unique_ptr<ScannedAsset>> out;
    std::vector<Folder*> stack{&folders.front()};
    while (!stack.empty()) {
        Folder* folder = stack.back();
        stack.pop_back();
        if (folder->asset) out.push_back(std::move(folder->asset));
        for (Folder* child : folder->children) stack.push_back(child);
    }
    return out;
}

}  // namespace

unsigned rebuild_thread_count() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

std::vector<std::unique_ptr<ScannedAsset>> scan_vault_assets(const fs::path& vault_root, const fs::path& thumbs_dir,
                                                             unsigned threads) {
    AssetInspector inspector(vault_root, thumbs_dir);
    const fs::path assets = vault_root / "assets";
    const bool is_link = lstat_is_link(assets);
    if (threads > 1) {
        if (auto found = scan_in_parallel(Folder{assets.native(), is_link, {}, nullptr}, inspector, threads))
            return std::move(*found);
    }
    return scan_in_order(Folder{assets.native(), is_link, {}, nullptr}, inspector);
}

}  // namespace brevonix::vault
