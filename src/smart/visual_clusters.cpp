#include "smart/visual_clusters.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <sched.h>

#include "catalogue/batch_edit.h"
#include "catalogue/lineage_cover.h"
#include "catalogue/lineage_edits.h"
#include "catalogue/sidecar_writes.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/group_flush.h"
#include "common/text.h"
#include "db/cache_dir.h"
#include "db/media_urls.h"
#include "media/vips_support.h"
#include "smart/text_recognition.h"
#include "models/vault_paths.h"

namespace brevonix::smart_organize {

namespace fs = std::filesystem;

namespace {

constexpr int kHashWidth = 9;
constexpr int kHashHeight = 8;
// Shrink-on-load target before the exact 9 x 8 resize: small enough to decode fast, large
// enough that the linear filter still averages the picture rather than sampling it.
constexpr std::uint32_t kHashDecodeBox = 64;
constexpr std::uint64_t kMaxThumbBytes = 64ull << 20;
constexpr const char* kScanCancelledText = "任务已由用户取消";

std::string hash_of_vimage(vips::VImage image) {
    image = media::to_srgb8(image);
    if (image.bands() > 3) image = image.extract_band(0, vips::VImage::option()->set("n", 3));
    if (image.width() != kHashWidth || image.height() != kHashHeight) {
        image = image.resize(static_cast<double>(kHashWidth) / image.width(),
                             vips::VImage::option()
                                 ->set("vscale", static_cast<double>(kHashHeight) / image.height())
                                 ->set("kernel", VIPS_KERNEL_LINEAR));
        // Rounding of the output size can leave a side one pixel off.
        if (image.width() != kHashWidth || image.height() != kHashHeight)
            image = image.embed(0, 0, kHashWidth, kHashHeight, vips::VImage::option()->set("extend", "copy"));
    }
    image = image.cast(VIPS_FORMAT_UCHAR);
    std::size_t size = 0;
    void* raw = image.write_to_memory(&size);
    std::unique_ptr<std::uint8_t, decltype(&g_free)> owned(static_cast<std::uint8_t*>(raw), g_free);
    const int bands = image.bands();
    if (size < static_cast<std::size_t>(kHashWidth * kHashHeight * bands)) throw AppError("dHash resize failed");
    std::uint8_t grey[kHashHeight][kHashWidth];
    for (int r = 0; r < kHashHeight; ++r)
        for (int c = 0; c < kHashWidth; ++c) {
            const std::uint8_t* p = owned.get() + (r * kHashWidth + c) * bands;
            const double y = bands >= 3 ? 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2] : p[0];
            grey[r][c] = static_cast<std::uint8_t>(std::clamp(std::lround(y), 0L, 255L));
        }
    std::uint64_t bits = 0;
    for (int r = 0; r < kHashHeight; ++r)
        for (int c = 0; c < kHashWidth - 1; ++c)
            if (grey[r][c] > grey[r][c + 1]) bits |= std::uint64_t{1} << (8 * r + c);
    return fmt::format("{:016x}", bits);
}

std::optional<std::uint64_t> parse_hash(std::string_view text) {
    text = text::trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char ch : text) {
        int digit = 0;
        if (ch >= '0' && ch <= '9')
            digit = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            digit = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            digit = ch - 'A' + 10;
        else
            return std::nullopt;
        if (value > (UINT64_MAX >> 4)) return std::nullopt;
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    return value;
}

struct Candidate {
    std::string id;
    std::string root_asset_id;
    std::string title;
    std::string file_name;
    std::string file_rel_path;
    bool has_thumb = false;
    std::string sha256;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::uint64_t file_size = 0;
    std::int32_t rating = 0;
    bool is_favorite = false;
    bool has_psd_source = false;
    std::optional<std::string> visual_phash;
    std::string hash;
    std::optional<std::uint64_t> bits;
};

std::optional<std::uint32_t> opt_dimension(const SQLite::Column& c) {
    if (!c.isInteger()) return std::nullopt;
    const std::int64_t v = c.getInt64();
    if (v < 0 || v > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

std::vector<Candidate> read_candidates(SQLite::Database& db) {
    // Equal creation times fall back to the id, so that a scan is repeatable.
    SQLite::Statement st(db,
                         "SELECT id, root_asset_id, COALESCE(NULLIF(title, ''), COALESCE(file_name, id)),\n"
                         "COALESCE(file_name, ''), file_rel_path, thumb_rel_path, COALESCE(sha256, ''),\n"
                         "width, height, file_size, rating, is_favorite,\n"
                         "source_project_rel_path IS NOT NULL, visual_phash\n"
                         "FROM assets\n"
                         "WHERE is_archived = 0\n"
                         "AND COALESCE(asset_kind, 'primary') != 'annotation_ref'\n"
                         "AND COALESCE(NULLIF(media_type, ''), 'image') IN ('image', 'video')\n"
                         "ORDER BY source_created_at DESC, id ASC\n"
                         "LIMIT 3000");
    std::vector<Candidate> out;
    while (st.executeStep()) {
        Candidate c;
        c.id = st.getColumn(0).getString();
        c.root_asset_id = st.getColumn(1).getString();
        c.title = st.getColumn(2).getString();
        c.file_name = st.getColumn(3).getString();
        c.file_rel_path = st.getColumn(4).getString();
        c.has_thumb = !st.getColumn(5).isNull();
        c.sha256 = st.getColumn(6).getString();
        c.width = opt_dimension(st.getColumn(7));
        c.height = opt_dimension(st.getColumn(8));
        c.file_size = static_cast<std::uint64_t>(std::max<std::int64_t>(0, st.getColumn(9).getInt64()));
        c.rating = st.getColumn(10).getInt();
        c.is_favorite = st.getColumn(11).getInt64() != 0;
        c.has_psd_source = st.getColumn(12).getInt64() != 0;
        if (!st.getColumn(13).isNull()) c.visual_phash = st.getColumn(13).getString();
        out.push_back(std::move(c));
    }
    return out;
}

// The processors this process may run on (a narrower affinity than the machine's counts).
unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Hashes the candidates lacking one on a few threads of the scan's own; each result lands in
// its own slot, so the order of the work does not matter. Each new hash goes into its sidecar
// at once (the writes overlap the decoding and share one flush at the end); the index follows
// in one transaction. The hash is a cache: a sidecar or row left without it is hashed again.
void hash_missing(const fs::path& vault_root, std::vector<Candidate>& candidates, const std::vector<std::size_t>& todo,
                  const ClusterScanOptions& options) {
    if (todo.empty()) return;
    media::ensure_vips();
    std::optional<media::GroupFlush> group;
    try {
        group.emplace(vault_root);
    } catch (const std::exception&) {
        // without a shared flush every sidecar write syncs itself
    }
    const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(std::min(usable_cores(), 4u), todo.size()));
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> done{0};
    std::mutex progress_mutex;
    auto work = [&] {
        media::DeferredFlushScope scope(group ? &*group : nullptr);
        for (;;) {
            if ((options.stop && options.stop->load()) || (options.cancel && options.cancel->load())) return;
            const std::size_t k = next.fetch_add(1);
            if (k >= todo.size()) return;
            Candidate& c = candidates[todo[k]];
            fs::path stored;
            if (const auto resolved = vault::resolve_vault_path(vault_root, c.file_rel_path)) stored = *resolved;
            if (auto hash = compute_visual_dhash_for_path(vault_root, c.id, stored)) {
                c.hash = std::move(*hash);
                update_sidecar_smart_fields(vault_root, c.file_rel_path, c.hash, std::nullopt, std::nullopt,
                                            std::nullopt);
            }
            const std::uint64_t n = done.fetch_add(1) + 1;
            if (options.progress) {
                std::lock_guard lock(progress_mutex);
                options.progress(n, todo.size());
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned i = 1; i < threads; ++i) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    try {
        if (group) group->flush();
    } catch (const std::exception&) {
        // the index below still holds the hashes
    }
}

// The new hashes into the index, in one transaction.
void store_new_hashes(SQLite::Database& db, const std::vector<Candidate>& candidates,
                      const std::vector<std::size_t>& todo) {
    if (std::none_of(todo.begin(), todo.end(), [&](std::size_t i) { return !candidates[i].hash.empty(); })) return;
    try {
        SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
        SQLite::Statement st(db, "UPDATE assets SET visual_phash = ?2 WHERE id = ?1");
        for (const std::size_t i : todo) {
            if (candidates[i].hash.empty()) continue;
            st.bind(1, candidates[i].id);
            st.bind(2, candidates[i].hash);
            st.exec();
            st.reset();
        }
        tx.commit();
    } catch (const std::exception&) {
        // A cache: the next scan computes what was not stored.
    }
}

struct UnionFind {
    std::vector<std::size_t> parent;
    explicit UnionFind(std::size_t n) : parent(n) {
        for (std::size_t i = 0; i < n; ++i) parent[i] = i;
    }
    std::size_t find(std::size_t x) {
        while (parent[x] != x) {
            parent[x] = parent[parent[x]];
            x = parent[x];
        }
        return x;
    }
    void unite(std::size_t i, std::size_t j) {
        const std::size_t ri = find(i), rj = find(j);
        if (ri != rj) parent[rj] = ri;
    }
};

using KeeperKey = std::tuple<bool, bool, std::int32_t, std::uint64_t, std::uint64_t>;

KeeperKey keeper_key(const Candidate& c) {
    const std::uint64_t area = c.width && c.height ? std::uint64_t{*c.width} * *c.height : 0;
    return {c.is_favorite, c.has_psd_source, std::max(0, c.rating), area, c.file_size};
}

std::uint32_t bits_distance(const Candidate& a, const Candidate& b) {
    if (!a.bits || !b.bits) return 64;
    return static_cast<std::uint32_t>(std::popcount(*a.bits ^ *b.bits));
}

VisualClusterGroup build_group(const std::vector<const Candidate*>& list, std::uint16_t port,
                               const std::string& media_key) {
    std::size_t keeper = 0;
    for (std::size_t i = 1; i < list.size(); ++i)
        if (keeper_key(*list[i]) >= keeper_key(*list[keeper])) keeper = i;  // ties: the older one
    const Candidate& best = *list[keeper];
    VisualClusterGroup g;
    std::uint32_t largest = 0;
    bool all_same_sha = !best.sha256.empty();
    std::set<std::string> roots;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Candidate& c = *list[i];
        VisualClusterMember m;
        m.asset_id = c.id;
        m.root_asset_id = c.root_asset_id;
        m.title = c.title;
        m.file_name = c.file_name;
        m.width = c.width;
        m.height = c.height;
        m.file_size = c.file_size;
        m.rating = c.rating;
        m.is_favorite = c.is_favorite;
        m.has_psd_source = c.has_psd_source;
        m.thumb_url = db::media_urls_versioned(port, media_key, c.id, c.has_thumb, c.sha256).thumb;
        m.is_recommended_keep = i == keeper;
        m.distance_to_best = i == keeper ? 0 : bits_distance(best, c);
        m.similarity_pct = similarity_pct_of(m.distance_to_best);
        largest = std::max(largest, m.distance_to_best);
        if (i != keeper && c.sha256 != best.sha256) all_same_sha = false;
        roots.insert(c.root_asset_id);
        g.members.push_back(std::move(m));
    }
    std::stable_sort(g.members.begin(), g.members.end(), [](const VisualClusterMember& a, const VisualClusterMember& b) {
        if (a.is_recommended_keep != b.is_recommended_keep) return a.is_recommended_keep;
        return a.distance_to_best < b.distance_to_best;
    });
    g.kind = all_same_sha ? "exact_duplicate" : largest < 5 ? "near_duplicate" : "visual_series";
    g.similarity_pct = similarity_pct_of(largest);
    g.already_same_lineage = roots.size() == 1;
    g.cluster_id = "cl_" + best.id;
    g.recommended_keep_id = best.id;
    return g;
}

// The entry's undo actions to the front of `undo` (own order kept), its redo ones to the end.
void gather_entry(std::optional<vault::UndoEntry>& entry, std::vector<std::vector<vault::UndoAction>>& undo_steps,
                  std::vector<vault::UndoAction>& redo) {
    if (!entry) return;
    for (auto& a : entry->redo) redo.push_back(std::move(a));
    undo_steps.push_back(std::move(entry->undo));
}

}  // namespace

std::string compute_visual_dhash_from_image(const PixelImage& image) {
    if (image.width <= 0 || image.height <= 0 || image.bands < 1 || image.bands > 4 ||
        image.samples.size() < static_cast<std::size_t>(image.width) * image.height * image.bands)
        throw AppError("图像像素数据为空或不完整");
    media::ensure_vips();
    try {
        vips::VImage v = vips::VImage::new_from_memory(const_cast<std::uint8_t*>(image.samples.data()),
                                                       image.samples.size(), image.width, image.height, image.bands,
                                                       VIPS_FORMAT_UCHAR)
                             .copy(vips::VImage::option()->set(
                                 "interpretation", image.bands >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W));
        return hash_of_vimage(v.copy_memory());
    } catch (const vips::VError& e) {
        vips_error_clear();
        throw AppError(e.what());
    }
}

std::optional<std::string> compute_visual_dhash_for_bytes(std::string_view bytes) {
    auto picture = media::thumbnail_from_buffer(bytes, kHashDecodeBox, media::LoaderSet::kTrusted, media::Enlarge::kNo);
    if (!picture) return std::nullopt;
    try {
        return hash_of_vimage(picture->image);
    } catch (const std::exception&) {
        vips_error_clear();
        return std::nullopt;
    }
}

std::optional<std::string> compute_visual_dhash_for_path(const fs::path& vault_root, const std::string& asset_id,
                                                         const fs::path& file_abs_path) {
    const fs::path thumb = db::thumbs_dir(vault_root) / (asset_id + ".webp");
    std::error_code ec;
    if (fs::is_regular_file(thumb, ec)) {
        try {
            if (auto hash = compute_visual_dhash_for_bytes(read_file_bytes(thumb, kMaxThumbBytes))) return hash;
        } catch (const std::exception&) {
            // an unreadable thumbnail: the stored file may still do
        }
    }
    if (file_abs_path.empty() || !fs::is_regular_file(file_abs_path, ec)) return std::nullopt;
    auto picture =
        media::thumbnail_from_file(file_abs_path, kHashDecodeBox, media::LoaderSet::kTrusted, media::Enlarge::kNo);
    if (!picture) return std::nullopt;
    try {
        return hash_of_vimage(picture->image);
    } catch (const std::exception&) {
        vips_error_clear();
        return std::nullopt;
    }
}

std::uint32_t hamming_distance_hex(std::string_view a, std::string_view b) {
    const auto x = parse_hash(a);
    const auto y = parse_hash(b);
    if (!x || !y) return 64;
    return static_cast<std::uint32_t>(std::popcount(*x ^ *y));
}

std::uint32_t similarity_pct_of(std::uint32_t distance) {
    const std::uint32_t d = std::min<std::uint32_t>(distance, 64);
    return static_cast<std::uint32_t>(std::lround(100.0 * (64 - d) / 64.0));
}

VisualClusterScanReport scan_visual_clusters(const fs::path& vault_root, SQLite::Database& db,
                                             std::uint32_t max_distance, std::uint16_t port,
                                             const std::string& media_key, const ClusterScanOptions& options) {
    const std::uint32_t limit = std::min(max_distance, kMaxClusterHamming);
    std::vector<Candidate> candidates;
    try {
        candidates = read_candidates(db);
    } catch (const SQLite::Exception& e) {
        throw AppError(e.what());
    }
    std::vector<std::size_t> todo;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        Candidate& c = candidates[i];
        if (c.visual_phash && c.visual_phash->size() == 16)
            c.hash = *c.visual_phash;
        else
            todo.push_back(i);
    }
    hash_missing(vault_root, candidates, todo, options);
    VisualClusterScanReport report;
    for (const std::size_t i : todo)
        if (!candidates[i].hash.empty()) ++report.newly_hashed;
    store_new_hashes(db, candidates, todo);
    if (options.cancel && options.cancel->load()) throw AppError(kScanCancelledText);

    std::vector<Candidate> hashed;
    hashed.reserve(candidates.size());
    for (auto& c : candidates)
        if (!c.hash.empty()) {
            c.bits = parse_hash(c.hash);
            hashed.push_back(std::move(c));
        }
    report.total_hashed = hashed.size();

    UnionFind links(hashed.size());
    for (std::size_t i = 0; i < hashed.size(); ++i)
        for (std::size_t j = i + 1; j < hashed.size(); ++j) {
            const bool same_file = !hashed[i].sha256.empty() && hashed[i].sha256 == hashed[j].sha256;
            if (same_file || bits_distance(hashed[i], hashed[j]) <= limit) links.unite(i, j);
        }
    // Components keyed by their root, members in ascending index order.
    std::map<std::size_t, std::vector<const Candidate*>> components;
    for (std::size_t i = 0; i < hashed.size(); ++i) components[links.find(i)].push_back(&hashed[i]);
    for (const auto& [root, list] : components) {
        if (list.size() < 2) continue;
        report.clusters.push_back(build_group(list, port, media_key));
    }
    std::sort(report.clusters.begin(), report.clusters.end(),
              [](const VisualClusterGroup& a, const VisualClusterGroup& b) {
                  if (a.members.size() != b.members.size()) return a.members.size() > b.members.size();
                  if (a.similarity_pct != b.similarity_pct) return a.similarity_pct > b.similarity_pct;
                  return a.cluster_id < b.cluster_id;
              });
    report.cluster_count = report.clusters.size();
    for (const auto& g : report.clusters) report.total_redundant_items += g.members.size() - 1;
    return report;
}

vault::UndoableCount resolve_visual_cluster(const fs::path& vault_root, SQLite::Database& db,
                                            const std::string& keep_id, const std::vector<std::string>& other_ids,
                                            const std::string& action) {
    std::vector<std::string> others;
    for (const auto& id : other_ids)
        if (id != keep_id) others.push_back(id);
    if (others.empty()) return {};
    if (action == "trash_duplicates") {
        vault::BatchUpdatePatch patch;
        patch.asset_ids = others;
        patch.is_archived = true;
        const auto relabel = [](vault::UndoableCount& r) {
            if (r.entry) r.entry->label = fmt::format("清理 {} 项视觉重复素材", r.count);
        };
        try {
            vault::UndoableCount r = vault::batch_update_assets_with_undo(vault_root, db, patch);
            relabel(r);
            return r;
        } catch (vault::SidecarWriteError& e) {
            if (e.entry) e.entry->label = fmt::format("清理 {} 项视觉重复素材", others.size());
            throw;
        }
    }
    if (action != "collapse_lineage") throw AppError(fmt::format("不支持的聚类处理动作：{}", action));

    std::vector<vault::UndoAction> redo;
    std::vector<std::vector<vault::UndoAction>> undo_steps;
    std::uint64_t moved = 0;
    for (const auto& child : others) {
        try {
            vault::UndoableCount r = vault::reparent_asset_in_lineage_with_undo(vault_root, db, child, keep_id);
            moved += r.count;
            gather_entry(r.entry, undo_steps, redo);
        } catch (vault::SidecarWriteError& e) {
            // The index moved; the entry keeps it undoable.
            gather_entry(e.entry, undo_steps, redo);
        } catch (const std::exception&) {
            // a refused or failed move is left out
        }
    }
    try {
        auto cover = vault::set_lineage_cover_with_undo(vault_root, db, keep_id);
        gather_entry(cover, undo_steps, redo);
    } catch (vault::SidecarWriteError& e) {
        gather_entry(e.entry, undo_steps, redo);
    } catch (const std::exception&) {
        // the chain keeps its cover
    }
    vault::UndoableCount result;
    result.count = std::max<std::uint64_t>(others.size(), moved);
    if (!redo.empty()) {
        std::vector<vault::UndoAction> undo;
        for (auto it = undo_steps.rbegin(); it != undo_steps.rend(); ++it)
            for (auto& a : *it) undo.push_back(std::move(a));
        result.entry = vault::UndoEntry{fmt::format("将 {} 项相似图折叠为同一创作脉络", others.size() + 1),
                                        std::move(undo), std::move(redo)};
    }
    return result;
}

}  // namespace brevonix::smart_organize
