#include <gtest/gtest.h>

#include "workbench/reference_sheet.h"
#include "workbench_fixture.h"

namespace brevonix::workbench_compose {
namespace {

using testing::PrintTo;

TEST(WorkbenchSheetLayout, CanvasAndCellsPerLayout) {
    struct Case {
        const char* layout;
        std::size_t count;
        std::optional<std::uint32_t> max_width;
        std::uint32_t width, height, gap;
        std::vector<SheetCell> cells;
    };
    const Case cases[] = {
        {"grid", 2, std::nullopt, 2048, 1040, 32, {{32, 32, 976, 976}, {1040, 32, 976, 976}}},
        {"grid", 3, std::nullopt, 2048, 2048, 32, {{32, 32, 976, 976}, {1040, 32, 976, 976}, {32, 1040, 976, 976}}},
        {"hero_left", 4, 2048, 2048, 1270, 32,
         {{32, 32, 1210, 1206}, {1274, 32, 742, 380}, {1274, 444, 742, 380}, {1274, 856, 742, 380}}},
        {"strip", 2, 2048, 2048, 1365, 32, {{32, 32, 976, 1301}, {1040, 32, 976, 1301}}},
        {"strip", 4, 2048, 2048, 693, 32,
         {{32, 32, 472, 629}, {536, 32, 472, 629}, {1040, 32, 472, 629}, {1544, 32, 472, 629}}},
        // a narrow strip cell is raised to 400 pixels high
        {"strip", 4, 800, 800, 432, 16, {{16, 16, 180, 400}, {212, 16, 180, 400}, {408, 16, 180, 400}, {604, 16, 180, 400}}},
        // widths are clamped to 800..4096; unknown layout names give the grid
        {"Grid", 2, 100, 800, 408, 16, {{16, 16, 376, 376}, {408, 16, 376, 376}}},
        {"hero-left", 2, 10000, 4096, 2080, 64, {{64, 64, 1952, 1952}, {2080, 64, 1952, 1952}}},
    };
    for (const auto& c : cases) {
        const SheetLayout l = plan_reference_sheet(c.layout, c.count, c.max_width);
        EXPECT_EQ(std::tie(l.width, l.height, l.gap), std::tie(c.width, c.height, c.gap)) << c.layout << " " << c.count;
        EXPECT_EQ(l.cells, c.cells) << c.layout << " " << c.count;
    }
}

class WorkbenchSheet : public testing::WorkbenchFixture {};

TEST_F(WorkbenchSheet, TwoImagesOnAGridWithBadgesAndReferenceLinks) {
    const std::string wide = add_image(testing::solid_png(100, 50, {200, 40, 40, 255}), "Wide", {"red"});
    const std::string tall = add_image(testing::solid_png(50, 100, {40, 200, 40, 255}), "Tall", {"green"});
    ComposeReferenceSheetRequest q;
    q.asset_ids = {wide, tall};
    const db::AssetDetail d = compose_reference_sheet(vault_, *db_, q, kPort, kKey);
    const auto sheet = stored_pixels(d);
    ASSERT_EQ(std::pair(sheet.width, sheet.height), std::pair(2048, 1040));

    const Rgba bg{24, 26, 30, 255}, red{200, 40, 40, 255}, green{40, 200, 40, 255};
    const Rgba border{90, 200, 204, 255}, inside{16, 24, 28, 224}, glyph{244, 248, 250, 255};
    const std::tuple<int, int, Rgba> probes[] = {
        // the wide image fills its cell's width, centred vertically: rows 276 to 763
        {500, 276, red}, {500, 763, red}, {500, 275, bg}, {500, 764, bg}, {31, 500, bg},
        // the tall one fills its cell's height, centred horizontally: columns 1284 to 1771
        {1284, 500, green}, {1771, 500, green}, {1283, 500, bg},
        // badge 1: a 48 x 26 box at (44, 44) framed 2 pixels thick, "@" at (54, 50), "1" at (70, 50)
        {44, 44, border}, {91, 69, border}, {92, 69, bg}, {46, 46, inside}, {89, 67, inside}, {45, 67, border},
        {56, 50, glyph}, {54, 50, inside}, {74, 50, glyph}, {70, 50, inside},
        // badge 2 at the second cell's corner: "2" begins with 01110
        {1052, 44, border}, {1080, 50, glyph}, {1078, 50, inside},
    };
    for (const auto& [x, y, want] : probes) EXPECT_EQ(sheet.at(x, y), want) << x << "," << y;

    EXPECT_EQ(d.item.title, "多图参考拼板 (2 项)");
    EXPECT_EQ(d.item.tags, (std::vector<std::string>{"参考拼板", "工作台组合"}));
    EXPECT_EQ(d.item.user_prompt, "a harbour at dawn");
    EXPECT_EQ(d.item.root_asset_id, wide);
    EXPECT_NE(cover_of_chain(wide), d.item.id);
    EXPECT_EQ(edges_into(d.item.id).size(), 2u);
    EXPECT_EQ(column(*db_, "SELECT edge_type FROM asset_edges WHERE child_asset_id = '" + d.item.id +
                               "' ORDER BY parent_asset_id = '" + wide + "' DESC"),
              (std::vector<std::string>{"local_compose", "ai_reference"}));
    // The reference link is also in the sidecar, so that a rebuild keeps it.
    const auto parents = sidecar_of(d).lineage_parents;
    const models::LineageParentRef from_tall{tall, "ai_reference"};
    EXPECT_NE(std::find(parents.begin(), parents.end(), from_tall), parents.end());
}

TEST_F(WorkbenchSheet, CountsTitlesAndTransparentBackgrounds) {
    EXPECT_EQ(testing::failure_of([&] {
                  ComposeReferenceSheetRequest q;
                  q.asset_ids = {"ast_only"};
                  (void)compose_reference_sheet(vault_, *db_, q, kPort, kKey);
              }),
              "请至少选择 2 张图片以拼合参考板");

    std::vector<std::string> ids;
    for (int i = 0; i < 6; ++i)
        ids.push_back(add_image(testing::solid_png(20, 20, {std::uint8_t(40 * i), 90, 90, 255}), "img"));
    ComposeReferenceSheetRequest q;
    q.asset_ids = ids;
    q.layout = "hero_left";
    q.include_labels = false;
    q.bg_hex = "transparent";
    q.max_width = 800;
    const db::AssetDetail d = compose_reference_sheet(vault_, *db_, q, kPort, kKey);
    EXPECT_EQ(d.item.title, "多图参考拼板 (4 项)");
    EXPECT_EQ(edges_into(d.item.id).size(), 4u) << "one compose edge and three references: images 5 and 6 are left out";
    const auto sheet = stored_pixels(d);
    EXPECT_EQ(std::pair(sheet.width, sheet.height), std::pair(800, 496));
    EXPECT_EQ(sheet.at(0, 0), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(sheet.at(30, 30), (Rgba{0, 90, 90, 255})) << "no badge drawn over the first image";

    q.asset_ids = {ids[0], ids[1]};
    q.title = "  @1..@2 参考拼板 ";
    EXPECT_EQ(compose_reference_sheet(vault_, *db_, q, kPort, kKey).item.title, "@1..@2 参考拼板");

    q.asset_ids = {ids[0], "ast_gone"};
    EXPECT_EQ(testing::failure_of([&] { (void)compose_reference_sheet(vault_, *db_, q, kPort, kKey); }),
              "资产不存在: ast_gone");
}

}  // namespace
}  // namespace brevonix::workbench_compose
