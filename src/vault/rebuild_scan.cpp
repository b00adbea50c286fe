#include "vault/rebuild_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <shared_mutex>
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

// ---- TextPool ----

std::string_view TextPool::add(std::string_view text) {
    constexpr std::size_t kBlock = 1 << 20;
    if (text.empty()) return {};
    if (used_ + text.size() > capacity_) {
        capacity_ = std::max(kBlock, text.size());
        blocks_.push_back(std::make_unique<char[]>(capacity_));
        used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    std::memcpy(at, text.data(), text.size());
    used_ += text.size();
    return {at, text.size()};
}

void TextPool::absorb(TextPool&& other) {
    // The other pool's blocks keep their addresses; new text still goes to this pool's last block.
    if (other.blocks_.empty()) return;
    if (blocks_.empty()) {
        *this = std::move(other);
        return;
    }
    auto last = std::move(blocks_.back());
    blocks_.pop_back();
    for (auto& b : other.blocks_) blocks_.push_back(std::move(b));
    blocks_.push_back(std::move(last));
    other.blocks_.clear();
    other.used_ = other.capacity_ = 0;
}

// ---- ScannedVault ----

ScannedVault::ScannedVault() = default;
ScannedVault::~ScannedVault() = default;
ScannedVault::ScannedVault(ScannedVault&&) noexcept = default;
ScannedVault& ScannedVault::operator=(ScannedVault&&) noexcept = default;

std::string ScannedVault::folder(const ScannedAsset& a) const {
    std::vector<std::string_view> names;
    std::uint32_t at = a.folder;
    while (true) {
        const Folder& f = folders_[at];
        names.push_back(f.name);
        if (f.parent == at) break;
        at = f.parent;
    }
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!path.empty() && path.back() != '/') path.push_back('/');
        path += *it;
    }
    return path;
}

bool ScannedVault::folder_is_link(const ScannedAsset& a) const { return folders_[a.folder].is_link; }

std::string ScannedVault::stored_path(const ScannedAsset& a) const {
    std::string path = folder(a);
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path += a.file_name;
    return path;
}

std::span<const LineageLink> ScannedVault::lineage_parents(const ScannedAsset& a) const {
    return std::span<const LineageLink>(links_).subspan(a.first_link, a.link_count);
}

// Internal to this file; named because the scan and the reader below keep these as members.
namespace rebuild_scan_detail {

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

    void add(std::string_view name, unsigned char type) { names_.push_back({std::string(name), type}); }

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

class DirFd {
public:
    explicit DirFd(const char* path) : fd_(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~DirFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    DirFd(const DirFd&) = delete;
    DirFd& operator=(const DirFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// What reading one sidecar found.
struct Inspection {
    SidecarProblem problem = SidecarProblem::none;
    models::VaultAssetMetaV1 meta;
    std::optional<StoredFile> stored;
    bool pending_marker = false;
    bool has_thumb = false;
};

// Reads and places one sidecar; shared by the listing threads and by the second reading.
class AssetInspector {
public:
    AssetInspector(const fs::path& vault_root, const fs::path& thumbs_dir)
        : root_(vault_root), canonical_root_(canonical_vault_root(vault_root)), thumbs_(thumbs_dir.c_str()) {}

    Inspection inspect(const std::string& folder, bool folder_is_link, int dir_fd, const FolderListing& listing) {
        Inspection found;
        auto bytes = read_file_bytes_at(dir_fd, models::kSidecarFileName.data());
        if (!bytes) {
            found.problem = SidecarProblem::unreadable;
            return found;
        }
        try {
            found.meta = models::sidecar_from_bytes(*bytes);
        } catch (const std::exception&) {
            // Not part of the library; the health check names it.
            found.problem = codec::json::accept(*bytes) ? SidecarProblem::wrong_record : SidecarProblem::not_json;
            return found;
        }
        found.pending_marker = listing.exists(kIngestPendingMarker);
        found.stored = locate_stored_file(folder, folder_is_link, listing, found.meta);
        if (found.stored) {
            // The id names the thumbnail file; one that is no plain name gets none rather than a
            // file somewhere outside the cache folder.
            const std::string thumb = found.meta.id + ".webp";
            struct stat st {};
            found.has_thumb =
                is_plain_file_name(thumb) && thumbs_.get() >= 0 && ::fstatat(thumbs_.get(), thumb.c_str(), &st, 0) == 0;
        }
        return found;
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
        bool known = false;
        {
            std::shared_lock lock(groups_mutex_);
            if (auto it = groups_.find(group.native()); it != groups_.end()) {
                real = it->second;
                known = true;
            }
        }
        if (!known) {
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
    DirFd thumbs_;
    std::shared_mutex groups_mutex_;
    std::unordered_map<std::string, std::optional<fs::path>> groups_;
};

struct Subfolder {
    std::string name;
    bool is_link;
};

// Lists an open folder: its subfolders in listing order, and whether it holds a sidecar.
bool list_open_folder(int fd, FolderListing& listing, std::vector<Subfolder>* subfolders) {
    const int own = ::dup(fd);
    if (own < 0) return false;
    DIR* dir = ::fdopendir(own);
    if (!dir) {
        ::close(own);
        return false;
    }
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
            if (subfolders && name != kWorkingFolderName) subfolders->push_back({std::string(name), ask});
        } else if (is_file && name == models::kSidecarFileName) {
            has_sidecar = true;
        }
        listing.add(name, d->d_type);
    }
    ::closedir(dir);
    return has_sidecar;
}

std::string join(const std::string& folder, std::string_view name) {
    std::string out = folder;
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out += name;
    return out;
}

bool lstat_is_link(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode);
}

constexpr std::uint32_t kNoAsset = std::numeric_limits<std::uint32_t>::max();

// Asks the kernel for the vault's sidecars before the listing threads reach them. Each listing
// thread reads one small sidecar after the other; on a cold disk every read waits for its own
// trip to the device, so the device sees only as many requests at once as there are listing
// threads, a fraction of what it answers in parallel. The read-ahead walks the folders in the
// listing threads' order (the last listed first) with none of their work, opens each sidecar
// and hands its pages to the kernel's asynchronous reading, keeping many reads in flight; the
// listing threads then find them in the page cache. It reads no sidecar itself, follows no
// link, and leaves whatever it cannot open to the listing threads.
class SidecarReadAhead {
public:
    // A folder with this many subfolders or more (a month of assets) has their sidecars opened
    // on every read-ahead thread; the walk lists smaller ones (years, months, an asset's own
    // folders) itself.
    static constexpr std::size_t kFromSubfolders = 32;
    // How far the read-ahead may run before the listing threads, in folders: enough to keep the
    // device busy, not so much that the pages it asked for are pushed out before their use.
    static constexpr std::uint64_t kLeadFolders = 100'000;
    // Threads opening sidecars. Each waits on the device for its folder's and sidecar's metadata
    // before it can ask for the pages, so the requests in flight follow the threads, not the
    // cores. A million sidecars after the page cache was dropped: 95 s with 16 threads, 40 s with
    // 64, 44 s with 128; once in the cache, the threads hardly run.
    static constexpr unsigned kThreads = 64;

    explicit SidecarReadAhead(std::string root) : root_(std::move(root)) {
        threads_.emplace_back([this] { walk(); });
        for (unsigned i = 0; i < kThreads; ++i) threads_.emplace_back([this] { open_sidecars(); });
    }
    ~SidecarReadAhead() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
    }
    SidecarReadAhead(const SidecarReadAhead&) = delete;
    SidecarReadAhead& operator=(const SidecarReadAhead&) = delete;

    // A listing thread is done with a folder.
    void visited() {
        if (visited_.fetch_add(1, std::memory_order_relaxed) % 1024 == 0) changed_.notify_all();
    }

private:
    // The subfolders of one large folder, opened from the last on by whichever thread is free.
    struct Job {
        std::string folder;
        std::vector<std::string> names;
        std::atomic<std::size_t> left{0};
    };

    bool stopped() const { return stop_.load(std::memory_order_relaxed); }

    void hint(const std::string& path) {
        // Plain files only: opening anything else (a device, a pipe) may do more than read.
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
        ::close(fd);
    }

    // Depth first, the last listed subfolder first, as the listing threads take them.
    void walk() {
        std::vector<std::string> stack{root_};
        std::vector<std::string> subfolders;
        while (!stack.empty() && !stopped()) {
            const std::string folder = std::move(stack.back());
            stack.pop_back();
            subfolders.clear();
            bool has_sidecar = false;
            {
                // Listed as the listing threads list it; subfolders reached through a link are
                // theirs to decide on.
                const DirFd fd(folder.c_str());
                if (fd.get() < 0) continue;
                FolderListing listing(fd.get());
                std::vector<Subfolder> found;
                has_sidecar = list_open_folder(fd.get(), listing, &found);
                for (auto& f : found)
                    if (!f.is_link) subfolders.push_back(std::move(f.name));
            }
            if (has_sidecar) hint(folder + "/" + std::string(models::kSidecarFileName));
            ++issued_;
            if (subfolders.size() < kFromSubfolders) {
                for (auto& name : subfolders) stack.push_back(folder + "/" + name);
                continue;
            }
            auto job = std::make_shared<Job>();
            job->folder = folder;
            job->left = subfolders.size();
            job->names = std::move(subfolders);
            subfolders = {};
            std::unique_lock lock(mutex_);
            // One large folder waits while another is opened: their names are the walk's memory.
            changed_.wait(lock, [&] { return stop_ || jobs_.size() < 2; });
            if (stop_) return;
            jobs_.push_back(std::move(job));
            changed_.notify_all();
        }
        std::lock_guard lock(mutex_);
        walked_ = true;
        changed_.notify_all();
    }

    void open_sidecars() {
        std::string path;
        while (true) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || !jobs_.empty() || walked_; });
                if (stop_ || jobs_.empty()) return;
                job = jobs_.front();
            }
            while (!stopped()) {
                std::size_t left = job->left.load();
                while (left > 0 && !job->left.compare_exchange_weak(left, left - 1)) {
                }
                if (left == 0) break;
                if (issued_.fetch_add(1, std::memory_order_relaxed) >
                    visited_.load(std::memory_order_relaxed) + kLeadFolders) {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [&] {
                        return stop_ || issued_.load(std::memory_order_relaxed) <=
                                            visited_.load(std::memory_order_relaxed) + kLeadFolders;
                    });
                }
                path = job->folder;
                path.push_back('/');
                path += job->names[left - 1];
                path.push_back('/');
                path += models::kSidecarFileName;
                hint(path);
            }
            std::lock_guard lock(mutex_);
            if (auto it = std::find(jobs_.begin(), jobs_.end(), job); it != jobs_.end()) jobs_.erase(it);
            changed_.notify_all();
        }
    }

    const std::string root_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<bool> stop_{false};          // set under the mutex, read without it between sidecars
    bool walked_ = false;                    // under the mutex
    std::deque<std::shared_ptr<Job>> jobs_;  // under the mutex; the walk's order
    std::atomic<std::uint64_t> issued_{0};   // folders listed or sidecars opened by the read-ahead
    std::atomic<std::uint64_t> visited_{0};  // folders done by the listing threads
    std::vector<std::jthread> threads_;      // last: joined before the rest goes
};

// Builds a ScannedVault: folders are listed on one or several threads; each folder's children
// get consecutive numbers, so the tree can be replayed in the single-threaded walk's order.
class ScanBuilder {
public:
    ScanBuilder(const fs::path& vault_root, const fs::path& thumbs_dir) : inspector_(vault_root, thumbs_dir) {
        const fs::path assets = vault_root / "assets";
        root_path_ = assets.native();
        out_.folders_.push_back({0, {}, lstat_is_link(assets)});
        nodes_.push_back({});
    }

    // The walk on this thread: depth first, each folder entered once.
    ScannedVault in_order() {
        TextPool pool;
        EnteredFolders entered;
        out_.folders_[0].name = pool.add(root_path_);
        std::vector<Pending> stack{{0, root_path_, out_.folders_[0].is_link}};
        while (!stack.empty()) {
            Pending p = std::move(stack.back());
            stack.pop_back();
            const std::size_t first = out_.folders_.size();
            visit(p, pool, [&](const FolderKey& key) { return entered.insert(key).second; });
            for (std::size_t i = first; i < out_.folders_.size(); ++i)
                stack.push_back(
                    {static_cast<std::uint32_t>(i), join(p.path, out_.folders_[i].name), out_.folders_[i].is_link});
        }
        EnteredFolders().swap(entered);
        out_.text_.absorb(std::move(pool));
        return replay();
    }

    // The same walk with `threads` folders listed at a time. Nothing when a folder is reached
    // twice (through links): only the single-threaded walk knows which path counts then.
    std::optional<ScannedVault> in_parallel(unsigned threads) {
        std::vector<TextPool> pools(threads);
        out_.folders_[0].name = pools[0].add(root_path_);
        std::vector<Pending> todo{{0, root_path_, out_.folders_[0].is_link}};
        EnteredFolders entered;
        std::condition_variable changed;
        unsigned busy = 0;
        std::exception_ptr failure;

        std::mutex entered_mutex;
        std::atomic<bool> twice{false};
        auto enter = [&](const FolderKey& key) {
            {
                std::lock_guard lock(entered_mutex);
                if (entered.insert(key).second) return true;
            }
            twice = true;
            return false;
        };
        auto work = [&](TextPool& pool) {
            std::vector<Pending> taken;
            std::vector<Pending> made;
            std::unique_lock lock(mutex_);
            while (true) {
                const auto stop = [&] { return twice || failure != nullptr; };
                changed.wait(lock, [&] { return !todo.empty() || busy == 0 || stop(); });
                if (todo.empty() || stop()) break;
                // A few folders at a time, the last pushed first: one lock for all of them, and
                // an even share while there are few.
                const std::size_t share = std::min(kFoldersTaken, (todo.size() + threads - 1) / threads);
                taken.clear();
                for (std::size_t i = 0; i < share; ++i) {
                    taken.push_back(std::move(todo.back()));
                    todo.pop_back();
                }
                ++busy;
                lock.unlock();
                std::exception_ptr failed;
                made.clear();
                try {
                    for (const Pending& p : taken) {
                        visit(p, pool, enter, &made);
                        if (read_ahead_) read_ahead_->visited();
                    }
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
                for (auto& m : made) todo.push_back(std::move(m));
                if (!made.empty() || busy == 0) changed.notify_all();
            }
            changed.notify_all();
        };
        {
            SidecarReadAhead read_ahead(root_path_);
            read_ahead_ = &read_ahead;
            std::vector<std::jthread> pool;  // joined before the read-ahead stops
            for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&, i] { work(pools[i]); });
            work(pools[0]);
        }
        read_ahead_ = nullptr;
        if (failure) std::rethrow_exception(failure);
        if (twice) return std::nullopt;
        EnteredFolders().swap(entered);
        for (auto& p : pools) out_.text_.absorb(std::move(p));
        return replay();
    }

private:
    // Folders a listing thread takes at once, at most.
    static constexpr std::size_t kFoldersTaken = 16;

    struct Pending {
        std::uint32_t folder;
        std::string path;
        bool is_link;  // reached through a link
    };
    struct Node {
        std::uint32_t first_child = 0;
        std::uint32_t child_count = 0;
        std::uint32_t asset = kNoAsset;  // in visit order
    };

    // Lists one folder and reads its sidecar; records its subfolders (consecutive numbers, in
    // listing order) and its asset. `made` receives the subfolders still to list (when given).
    template <class Enter>
    void visit(const Pending& p, TextPool& pool, Enter&& enter, std::vector<Pending>* made = nullptr) {
        const bool is_link = p.is_link;
        const DirFd fd(p.path.c_str());
        if (fd.get() < 0) return;
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !enter(FolderKey{st.st_dev, st.st_ino})) return;
        FolderListing listing(fd.get());
        std::vector<Subfolder> subfolders;
        const bool has_sidecar = list_open_folder(fd.get(), listing, &subfolders);
        std::optional<Inspection> found;
        if (has_sidecar) found = inspector_.inspect(p.path, is_link, fd.get(), listing);

        ScannedAsset asset;
        std::vector<LineageLink> links;
        if (found) {
            asset.problem = found->problem;
            if (found->problem == SidecarProblem::none) {
                const auto& m = found->meta;
                asset.id = pool.add(m.id);
                asset.source_created_at = m.source_created_at;
                asset.ingested_at = m.ingested_at;
                asset.pending_marker = found->pending_marker;
                asset.has_thumb = found->has_thumb;
                if (found->stored) {
                    asset.stored = true;
                    asset.file_name = pool.add(m.file_name);
                    const std::string& type = found->stored->media_type;
                    asset.thumbnail_kind = type == "image"          ? ThumbnailKind::image
                                           : type == "presentation" ? ThumbnailKind::presentation
                                                                    : ThumbnailKind::none;
                }
                for (const auto& parent : m.lineage_parents)
                    links.push_back({pool.add(parent.parent_asset_id), pool.add(parent.edge_type)});
            }
        }
        std::vector<std::string_view> names;
        names.reserve(subfolders.size());
        for (const auto& s : subfolders) names.push_back(pool.add(s.name));

        std::lock_guard lock(mutex_);
        const auto first_child = static_cast<std::uint32_t>(out_.folders_.size());
        for (std::size_t i = 0; i < subfolders.size(); ++i) {
            const auto index = static_cast<std::uint32_t>(out_.folders_.size());
            out_.folders_.push_back({p.folder, names[i], subfolders[i].is_link});
            nodes_.push_back({});
            if (made) made->push_back({index, join(p.path, names[i]), subfolders[i].is_link});
        }
        // Taken after the subfolders' nodes are added: adding them may move every node.
        Node& node = nodes_[p.folder];
        node.first_child = first_child;
        node.child_count = static_cast<std::uint32_t>(subfolders.size());
        if (found) {
            asset.folder = p.folder;
            asset.first_link = static_cast<std::uint32_t>(out_.links_.size());
            asset.link_count = static_cast<std::uint32_t>(links.size());
            out_.links_.insert(out_.links_.end(), links.begin(), links.end());
            node.asset = static_cast<std::uint32_t>(visited_.size());
            visited_.push_back(asset);
        }
    }

    // The single-threaded walk pops the last pushed folder first: replay that. The assets are
    // put in that order where they lie, so that a large vault is not held twice.
    ScannedVault replay() {
        std::vector<std::uint32_t> order;  // position in the walk -> index in visit order
        order.reserve(visited_.size());
        std::vector<std::uint32_t> stack{0};
        while (!stack.empty()) {
            const Node& node = nodes_[stack.back()];
            stack.pop_back();
            if (node.asset != kNoAsset) order.push_back(node.asset);
            for (std::uint32_t i = 0; i < node.child_count; ++i) stack.push_back(node.first_child + i);
        }
        nodes_.clear();
        nodes_.shrink_to_fit();
        std::vector<ScannedAsset>& v = visited_;
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (order[i] == kNoAsset) continue;
            const ScannedAsset first = v[i];
            std::size_t at = i;
            while (true) {
                const std::size_t from = order[at];
                order[at] = kNoAsset;
                if (from == i) {
                    v[at] = first;
                    break;
                }
                v[at] = v[from];
                at = from;
            }
        }
        out_.assets_ = std::move(visited_);
        return std::move(out_);
    }

    AssetInspector inspector_;
    SidecarReadAhead* read_ahead_ = nullptr;  // while the listing runs on several threads
    std::string root_path_;
    std::mutex mutex_;
    ScannedVault out_;
    std::vector<Node> nodes_;
    std::vector<ScannedAsset> visited_;
};

}  // namespace rebuild_scan_detail

unsigned rebuild_thread_count() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

unsigned sidecar_reading_threads() { return 2 * rebuild_thread_count(); }

ScannedVault scan_vault_assets(const fs::path& vault_root, const fs::path& thumbs_dir, unsigned threads) {
    using rebuild_scan_detail::ScanBuilder;
    if (threads > 1) {
        if (auto found = ScanBuilder(vault_root, thumbs_dir).in_parallel(threads)) return std::move(*found);
    }
    return ScanBuilder(vault_root, thumbs_dir).in_order();
}

// ---- SidecarReader ----

struct SidecarReader::State {
    explicit State(const fs::path& vault_root) : inspector(vault_root, {}) {}
    rebuild_scan_detail::AssetInspector inspector;
};

SidecarReader::SidecarReader(const fs::path& vault_root) : state_(std::make_unique<State>(vault_root)) {}
SidecarReader::~SidecarReader() = default;

std::optional<ReadAsset> SidecarReader::read(const std::string& folder, bool folder_is_link) {
    using namespace rebuild_scan_detail;
    const DirFd fd(folder.c_str());
    if (fd.get() < 0) return std::nullopt;
    FolderListing listing(fd.get());
    if (!list_open_folder(fd.get(), listing, nullptr)) return std::nullopt;
    Inspection found = state_->inspector.inspect(folder, folder_is_link, fd.get(), listing);
    if (found.problem != SidecarProblem::none) return std::nullopt;
    ReadAsset out;
    out.id = found.meta.id;
    out.ingested_at = found.meta.ingested_at;
    if (found.stored) out.row = make_asset_row(std::move(found.meta), *found.stored);
    return out;
}

}  // namespace brevonix::vault
