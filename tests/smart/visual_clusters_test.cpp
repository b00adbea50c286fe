#include "smart/visual_clusters.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "commands/undo_apply.h"
#include "common/errors.h"
#include "smart/tag_hygiene.h"
#include "smart_fixture.h"

namespace brevonix::smart_organize {
namespace {

namespace fs = std::filesystem;

// A 9 x 8 grey picture whose rows are given as nine sample values each.
PixelImage grey_rows(const std::vector<std::vector<std::uint8_t>>& rows) {
    PixelImage img{9, 8, 1, {}};
    for (const auto& row : rows) img.samples.insert(img.samples.end(), row.begin(), row.end());
    return img;
}

TEST(VisualHash, OfConstructedPictures) {
    const std::vector<std::uint8_t> falling = {90, 80, 70, 60, 50, 40, 30, 20, 10};
    const std::vector<std::uint8_t> rising = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    const std::vector<std::uint8_t> flat(9, 128);
    const std::vector<std::uint8_t> first_step = {200, 100, 100, 100, 100, 100, 100, 100, 100};
    const std::vector<std::uint8_t> last_step = {100, 100, 100, 100, 100, 100, 100, 200, 100};
    struct Case {
        std::vector<std::vector<std::uint8_t>> rows;
        const char* hash;
    };
    const std::vector<Case> cases = {
        {std::vector(8, falling), "ffffffffffffffff"},
        {std::vector(8, rising), "0000000000000000"},
        {std::vector(8, flat), "0000000000000000"},  // equal neighbours give 0
        {{first_step, flat, flat, flat, flat, flat, flat, flat}, "0000000000000001"},
        {{flat, flat, flat, flat, flat, flat, flat, last_step}, "8000000000000000"},
        {{falling, rising, rising, rising, rising, rising, rising, rising}, "00000000000000ff"},
    };
    for (const auto& c : cases) EXPECT_EQ(compute_visual_dhash_from_image(grey_rows(c.rows)), c.hash);

    // Colour goes through BT.709 luma: green outweighs red, so red-then-green rises.
    PixelImage rgb{9, 8, 3, {}};
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 9; ++c) {
            const bool green = c % 2 == 1;
            rgb.samples.insert(rgb.samples.end(), {std::uint8_t(green ? 0 : 255), std::uint8_t(green ? 255 : 0), 0});
        }
    EXPECT_EQ(compute_visual_dhash_from_image(rgb), "aaaaaaaaaaaaaaaa");
    EXPECT_THROW(compute_visual_dhash_from_image(PixelImage{9, 8, 1, {1, 2, 3}}), AppError);
}

TEST(VisualHash, FamiliesOfVariantsStayCloseAndStrangersFar) {
    media::ensure_vips();
    const auto scene = [](int seed) {
        // Smooth blobs whose layout depends on the seed, as 8-bit RGB.
        const int w = 320, h = 240;
        std::vector<std::uint8_t> px;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double v = 128 + 60 * std::sin(x * (0.02 + 0.013 * seed) + seed) +
                                 50 * std::cos(y * (0.03 + 0.007 * seed) + 2 * seed);
                const auto c = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
                px.insert(px.end(), {c, static_cast<std::uint8_t>(c * 0.8), static_cast<std::uint8_t>(255 - c)});
            }
        return vips::VImage::new_from_memory(px.data(), px.size(), w, h, 3, VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .copy_memory();
    };
    const vips::VImage base = scene(0);
    const auto hash = [](const vips::VImage& img, bool jpeg) {
        const std::string bytes = jpeg ? [&] {
            void* buf = nullptr;
            std::size_t size = 0;
            img.write_to_buffer(".jpg", &buf, &size, vips::VImage::option()->set("Q", 60));
            std::string out(static_cast<char*>(buf), size);
            g_free(buf);
            return out;
        }()
                                       : media::encode_png(img);
        return compute_visual_dhash_for_bytes(bytes).value();
    };
    const std::string original = hash(base, false);
    for (const std::string& variant : {hash(base, true), hash(base.resize(0.5), false),
                                       hash((base * 1.15 + 10).cast(VIPS_FORMAT_UCHAR), true)})
        EXPECT_LE(hamming_distance_hex(original, variant), 8u) << original << " " << variant;
    const std::string stranger = hash(scene(3).rot90(), false);
    EXPECT_GT(hamming_distance_hex(original, stranger), kMaxClusterHamming) << original << " " << stranger;
    EXPECT_EQ(compute_visual_dhash_for_bytes("not an image"), std::nullopt);
}

TEST(VisualHash, HammingDistanceOfTexts) {
    struct Case {
        const char* a;
        const char* b;
        std::uint32_t distance;
    };
    for (const Case& c : std::vector<Case>{
             {"", "0000000000000000", 64},
             {"+", "0000000000000000", 64},
             {"00000000000000zz", "0000000000000000", 64},
             {"10000000000000000", "0000000000000000", 64},  // 17 digits do not fit
             {"ffffffffffffffff", "0000000000000000", 64},
             {" +00000000000000FF ", "00000000000000ff", 0},
             {"000000000000000f", "0000000000000000", 4},
             {"f0", "0f", 8},
         })
        EXPECT_EQ(hamming_distance_hex(c.a, c.b), c.distance) << c.a << " / " << c.b;
    for (const auto& [d, pct] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
             {0, 100}, {4, 94}, {8, 88}, {12, 81}, {18, 72}, {64, 0}, {70, 0}})
        EXPECT_EQ(similarity_pct_of(d), pct) << d;
}

// A hash at `bits` set low bits: the distance between two of them is the difference.
std::string hash_with_bits(int bits) {
    const std::uint64_t v = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
    return fmt::format("{:016x}", v);
}

class VisualClusters : public testing::SmartVaultFixture {
protected:
    models::VaultAssetMetaV1 hashed(const std::string& id, std::int64_t created, const std::string& hash) {
        auto m = testing::image_meta(id, created);
        m.sha256 = fmt::format("{:064}", created);
        m.extra_meta = codec::json{{"visual_phash", hash}};
        return m;
    }
    VisualClusterScanReport scan(std::uint32_t max_distance) {
        auto db = open_db();
        return scan_visual_clusters(vault_, db, max_distance, 47831, "key");
    }
    static std::vector<std::string> member_ids(const VisualClusterGroup& g) {
        std::vector<std::string> ids;
        for (const auto& m : g.members) ids.push_back(m.asset_id);
        return ids;
    }
};

TEST_F(VisualClusters, SingleLinkageJoinsAChainAndEqualFilesAlwaysLink) {
    auto twin_a = hashed("ast_twin_a", 10, "ffffffffffffffff");
    auto twin_b = hashed("ast_twin_b", 11, "ffffffff00000000");
    twin_b.sha256 = twin_a.sha256;
    index_assets({hashed("ast_a", 1, hash_with_bits(0)), hashed("ast_b", 2, hash_with_bits(6)),
                  hashed("ast_c", 3, hash_with_bits(12)), hashed("ast_far", 4, hash_with_bits(40)), twin_a, twin_b});
    const auto report = scan(kDefaultClusterHamming);
    EXPECT_EQ(report.total_hashed, 6u);
    EXPECT_EQ(report.newly_hashed, 0u);
    ASSERT_EQ(report.cluster_count, 2u);
    EXPECT_EQ(report.total_redundant_items, 3u);
    const auto& chain = report.clusters[0];
    ASSERT_EQ(chain.members.size(), 3u);
    // All equal: the oldest (ast_a) keeps; the others by rising distance.
    EXPECT_EQ(chain.recommended_keep_id, "ast_a");
    EXPECT_EQ(chain.cluster_id, "cl_ast_a");
    EXPECT_EQ(member_ids(chain), (std::vector<std::string>{"ast_a", "ast_b", "ast_c"}));
    EXPECT_EQ(chain.members[2].distance_to_best, 12u);
    EXPECT_EQ(chain.kind, "visual_series");
    EXPECT_EQ(chain.similarity_pct, 81u);
    EXPECT_FALSE(chain.already_same_lineage);
    EXPECT_EQ(chain.members[0].thumb_url.rfind("http://127.0.0.1:47831/v1/media/", 0), 0u);
    const auto& twins = report.clusters[1];
    EXPECT_EQ(twins.kind, "exact_duplicate");
    EXPECT_EQ(twins.similarity_pct, 50u);  // the hashes are 32 apart
}

TEST_F(VisualClusters, TheThresholdIsCappedAt18) {
    index_assets({hashed("ast_a", 1, hash_with_bits(0)), hashed("ast_b", 2, hash_with_bits(18)),
                  hashed("ast_c", 3, hash_with_bits(37))});
    for (const std::uint32_t requested : {18u, 25u}) {
        const auto report = scan(requested);
        ASSERT_EQ(report.cluster_count, 1u) << requested;
        EXPECT_EQ(member_ids(report.clusters[0]).size(), 2u);
        EXPECT_EQ(report.clusters[0].similarity_pct, 72u);
    }
    EXPECT_EQ(scan(0).cluster_count, 0u);
}

TEST_F(VisualClusters, KeeperKindsAndTieOrder) {
    auto starred = hashed("ast_star", 1, hash_with_bits(0));
    starred.organization.is_favorite = true;
    auto large = hashed("ast_large", 2, hash_with_bits(2));
    large.width = 4000;
    large.height = 3000;
    auto near_a = hashed("ast_near_a", 5, hash_with_bits(40));
    auto near_b = hashed("ast_near_b", 6, hash_with_bits(42));
    index_assets({starred, large, near_a, near_b});
    const auto report = scan(8);
    ASSERT_EQ(report.cluster_count, 2u);
    // Equal size and similarity: ordered by cluster id, the same on every scan.
    EXPECT_EQ(report.clusters[0].recommended_keep_id, "ast_near_a");
    EXPECT_EQ(report.clusters[0].kind, "near_duplicate");
    EXPECT_EQ(report.clusters[1].recommended_keep_id, "ast_star");
    EXPECT_TRUE(report.clusters[1].members[0].is_recommended_keep);
    EXPECT_EQ(report.clusters[1].members[1].similarity_pct, 97u);
}

TEST_F(VisualClusters, AStaleHashIsRecomputedAndStoredInIndexAndSidecar) {
    auto stale = hashed("ast_stale", 1, "123456789abcdef");  // 15 characters
    auto undecodable = hashed("ast_broken", 2, "");
    undecodable.extra_meta.reset();
    write_asset(stale, testing::small_png(32, 24));
    write_asset(undecodable, "not a picture");
    {
        auto db = open_db();
        (void)vault::rebuild_index_from_disk(vault_, db);
        db.exec("UPDATE assets SET thumb_rel_path = NULL");
    }
    fs::remove_all(db::thumbs_dir(vault_));
    const auto report = scan(8);
    EXPECT_EQ(report.newly_hashed, 1u);
    EXPECT_EQ(report.total_hashed, 1u);
    const std::string stored = cell("visual_phash", "ast_stale");
    EXPECT_EQ(stored.size(), 16u);
    EXPECT_EQ(sidecar_json("ast_stale")["extra_meta"]["visual_phash"], stored);
    EXPECT_EQ(scan(8).newly_hashed, 0u);  // cached now
}

TEST_F(VisualClusters, HashingReportsProgressAndAUserCancelFailsTheScan) {
    for (int i = 0; i < 3; ++i) {
        auto m = hashed(fmt::format("ast_{}", i), i + 1, "");
        m.extra_meta.reset();
        write_asset(m, testing::small_png(16, 12));
    }
    {
        auto db = open_db();
        (void)vault::rebuild_index_from_disk(vault_, db);
    }
    std::atomic<bool> cancel{true};
    ClusterScanOptions cancelled;
    cancelled.cancel = &cancel;
    auto db = open_db();
    try {
        (void)scan_visual_clusters(vault_, db, 8, 0, "", cancelled);
        FAIL() << "a cancelled scan answered";
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "任务已由用户取消");
    }
    EXPECT_EQ(cell("visual_phash", "ast_0"), "<null>");
    std::vector<std::pair<std::uint64_t, std::uint64_t>> steps;
    ClusterScanOptions watched;
    watched.progress = [&](std::uint64_t done, std::uint64_t total) { steps.emplace_back(done, total); };
    EXPECT_EQ(scan_visual_clusters(vault_, db, 8, 0, "", watched).newly_hashed, 3u);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps.back(), (std::pair<std::uint64_t, std::uint64_t>{3, 3}));
}

TEST_F(VisualClusters, ResolveTrashesOrFoldsInOneUndoableStep) {
    index_assets({hashed("ast_keep", 1, hash_with_bits(0)), hashed("ast_o1", 2, hash_with_bits(1)),
                  hashed("ast_o2", 3, hash_with_bits(2))});
    auto db = open_db();
    const std::string cover_before = cell("is_cover", "ast_keep");
    // Only the keeper: nothing, whatever the action.
    const auto none = resolve_visual_cluster(vault_, db, "ast_keep", {"ast_keep"}, "merge");
    EXPECT_EQ(none.count, 0u);
    EXPECT_FALSE(none.entry);
    try {
        (void)resolve_visual_cluster(vault_, db, "ast_keep", {"ast_o1"}, "merge");
        FAIL() << "merge accepted";
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "不支持的聚类处理动作：merge");
    }

    auto folded = resolve_visual_cluster(vault_, db, "ast_keep", {"ast_o1", "ast_keep", "ast_o2"}, "collapse_lineage");
    EXPECT_EQ(folded.count, 2u);
    ASSERT_TRUE(folded.entry);
    EXPECT_EQ(folded.entry->label, "将 3 项相似图折叠为同一创作脉络");
    EXPECT_EQ(column(db, "SELECT DISTINCT root_asset_id FROM assets"), (std::vector<std::string>{"ast_keep"}));
    EXPECT_EQ(cell("is_cover", "ast_keep"), "1");
    vault::apply_undo_actions(vault_, db, folded.entry->undo);
    EXPECT_EQ(column(db, "SELECT root_asset_id FROM assets ORDER BY id"),
              (std::vector<std::string>{"ast_keep", "ast_o1", "ast_o2"}));
    EXPECT_EQ(cell("is_cover", "ast_keep"), cover_before);

    auto trashed = resolve_visual_cluster(vault_, db, "ast_keep", {"ast_o1", "ast_o2"}, "trash_duplicates");
    EXPECT_EQ(trashed.count, 2u);
    ASSERT_TRUE(trashed.entry);
    EXPECT_EQ(trashed.entry->label, "清理 2 项视觉重复素材");
    EXPECT_EQ(column(db, "SELECT id FROM assets WHERE is_archived = 1 ORDER BY id"),
              (std::vector<std::string>{"ast_o1", "ast_o2"}));
}

TEST(TagHygiene, GroupsSpellingsAndSynonyms) {
    const auto tag = [](std::string name, std::int64_t count) { return db::TagRecord{"t_" + name, name, count}; };
    const auto run = [](std::vector<db::TagRecord> tags) {
        // The order db::list_tags gives: most used, then by name.
        std::stable_sort(tags.begin(), tags.end(), [](const auto& a, const auto& b) {
            return a.asset_count != b.asset_count ? a.asset_count > b.asset_count : a.name < b.name;
        });
        return tag_hygiene_suggestions(tags);
    };
    struct Case {
        std::vector<db::TagRecord> tags;
        std::string canonical;
        std::vector<std::string> sources;
        std::int64_t total;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {{tag("poster", 5), tag("Poster", 5)}, "Poster", {"poster"}, 10, "大小写或符号重复"},
        {{tag("poster", 3), tag("海报", 10)}, "海报", {"poster"}, 13, "同义标签碎片"},
        {{tag("#海报", 2), tag("海报", 2)}, "海报", {"#海报"}, 4, "同义标签碎片"},
        {{tag("photo_shoot", 2), tag("photoshoot", 1)}, "photo_shoot", {"photoshoot"}, 3, "大小写或符号重复"},
        {{tag("3d渲染", 4), tag("3d", 4)}, "3d", {"3d渲染"}, 8, "同义标签碎片"},
        {{tag("UI-设计", 3), tag("icon", 2), tag("界面", 1)}, "UI-设计", {"icon", "界面"}, 6, "同义标签碎片"},
    };
    for (const auto& c : cases) {
        const auto out = run(c.tags);
        ASSERT_EQ(out.size(), 1u) << c.canonical;
        EXPECT_EQ(out[0].canonical_tag, c.canonical);
        EXPECT_EQ(out[0].merge_sources, c.sources) << c.canonical;
        EXPECT_EQ(out[0].total_assets, c.total);
        EXPECT_EQ(out[0].reason, c.reason) << c.canonical;
    }
    EXPECT_TRUE(run({tag("#- _", 3), tag("  ", 2), tag("cat", 4), tag("dog", 1)}).empty());
    // Larger groups first; equal totals by canonical tag, the same on every run.
    const auto several = run({tag("b", 2), tag("B", 1), tag("a", 2), tag("A", 1), tag("kv", 9), tag("海报", 1)});
    ASSERT_EQ(several.size(), 3u);
    EXPECT_EQ(several[0].canonical_tag, "kv");
    EXPECT_EQ(several[1].canonical_tag, "a");
    EXPECT_EQ(several[2].canonical_tag, "b");
}

}  // namespace
}  // namespace brevonix::smart_organize
