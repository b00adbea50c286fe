#include "workbench/reference_sheet.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "catalogue/sidecar_sync.h"
#include "common/errors.h"
#include "common/ids.h"
#include "common/text.h"
#include "workbench/image_io.h"
#include "workbench/primitives.h"

namespace brevonix::workbench_compose {

namespace fs = std::filesystem;
using vips::VImage;

namespace {

constexpr Rgba kSheetBackground{24, 26, 30, 255};
constexpr Rgba kBadgeBorder{90, 200, 204, 255};
constexpr Rgba kBadgeInside{16, 24, 28, 224};
constexpr Rgba kGlyphColour{244, 248, 250, 255};

// 5 x 7 bitmaps, top row first; the bit of value 16 is the leftmost column.
using Glyph = std::array<std::uint8_t, 7>;
constexpr Glyph kAt = {14, 17, 23, 21, 23, 16, 14};
constexpr std::array<Glyph, 4> kDigits = {{
    {4, 12, 4, 4, 4, 4, 14},
    {14, 17, 1, 6, 8, 16, 31},
    {30, 1, 1, 14, 1, 1, 30},
    {2, 6, 10, 18, 31, 2, 2},
}};

std::uint32_t sheet_round(double v) { return static_cast<std::uint32_t>(std::max(0LL, round_half_away(v))); }

// An RGBA canvas held as bytes, on which the badges are drawn pixel by pixel.
struct PixelCanvas {
    std::uint8_t* data;
    std::uint32_t width;
    std::uint32_t height;

    void set(std::uint32_t x, std::uint32_t y, Rgba c) const {
        if (x >= width || y >= height) return;
        std::uint8_t* p = data + (static_cast<std::size_t>(y) * width + x) * 4;
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = c.a;
    }
    void square(std::uint32_t x, std::uint32_t y, std::uint32_t side, Rgba c) const {
        for (std::uint32_t dy = 0; dy < side; ++dy)
            for (std::uint32_t dx = 0; dx < side; ++dx) set(x + dx, y + dy, c);
    }
    void glyph(std::uint32_t x, std::uint32_t y, std::uint32_t unit, const Glyph& rows) const {
        for (std::uint32_t row = 0; row < rows.size(); ++row)
            for (std::uint32_t col = 0; col < 5; ++col)
                if (rows[row] & (16u >> col)) square(x + col * unit, y + row * unit, unit, kGlyphColour);
    }
};

// "@n" in a framed box at 12 pixels from the cell's corner; badge pixels replace the canvas's.
void draw_badge(const PixelCanvas& canvas, const SheetCell& cell, std::size_t index, std::uint32_t unit) {
    const std::uint32_t bx = cell.x + 12;
    const std::uint32_t by = cell.y + 12;
    for (std::uint32_t dy = 0; dy < 13 * unit; ++dy) {
        for (std::uint32_t dx = 0; dx < 24 * unit; ++dx) {
            const bool inside = dx >= unit && dx < 23 * unit && dy >= unit && dy < 12 * unit;
            canvas.set(bx + dx, by + dy, inside ? kBadgeInside : kBadgeBorder);
        }
    }
    canvas.glyph(bx + 5 * unit, by + 3 * unit, unit, kAt);
    canvas.glyph(bx + 13 * unit, by + 3 * unit, unit, kDigits[index]);
}

// Reference links from the other images, in the index and (so that a rebuild from the
// sidecars keeps them) in the new asset's sidecar. They are a courtesy: failures are dropped.
void add_reference_links(const fs::path& vault_root, SQLite::Database& db, const std::string& sheet_id,
                         const std::vector<std::string>& ids) {
    bool added = false;
    const std::int64_t now = vault::now_ms();
    for (std::size_t i = 1; i < ids.size(); ++i) {
        try {
            SQLite::Statement st(db,
                                 "INSERT OR IGNORE INTO asset_edges (parent_asset_id, child_asset_id, edge_type, "
                                 "created_at) VALUES (?1, ?2, 'ai_reference', ?3)");
            st.bind(1, ids[i]);
            st.bind(2, sheet_id);
            st.bind(3, now);
            added = st.exec() > 0 || added;
        } catch (const std::exception&) {
        }
    }
    if (!added) return;
    try {
        (void)vault::write_sidecar_from_row(vault_root, db, sheet_id, vault::SidecarParts{.lineage = true});
    } catch (const std::exception&) {
    }
}

}  // namespace

SheetLayout plan_reference_sheet(std::string_view layout, std::size_t count, std::optional<std::uint32_t> max_width) {
    const std::uint32_t n = static_cast<std::uint32_t>(count);
    SheetLayout l;
    const std::uint32_t w = std::clamp<std::uint32_t>(max_width.value_or(2048), 800, 4096);
    const std::uint32_t g = std::max<std::uint32_t>(16, w / 64);
    l.width = w;
    l.gap = g;
    if (layout == "hero_left") {
        const std::uint32_t h = sheet_round(w * 0.62);
        const std::uint32_t hw = sheet_round((w - 3 * g) * 0.62);
        const std::uint32_t sh = (h - n * g) / (n - 1);
        l.height = h;
        l.cells.push_back({g, g, hw, h - 2 * g});
        for (std::uint32_t k = 0; k + 1 < n; ++k) l.cells.push_back({hw + 2 * g, g + k * (sh + g), (w - 3 * g) - hw, sh});
    } else if (layout == "strip") {
        const std::uint32_t cw = (w - (n + 1) * g) / n;
        const std::uint32_t ch = std::clamp<std::uint32_t>(4 * cw / 3, 400, 1600);
        for (std::uint32_t i = 0; i < n; ++i) l.cells.push_back({g + i * (cw + g), g, cw, ch});
        l.height = ch + 2 * g;
    } else {
        const std::uint32_t s = (w - 3 * g) / 2;
        for (std::uint32_t i = 0; i < n; ++i) l.cells.push_back({g + (i % 2) * (s + g), g + (i / 2) * (s + g), s, s});
        l.height = n <= 2 ? s + 2 * g : 2 * s + 3 * g;
    }
    return l;
}

db::AssetDetail compose_reference_sheet(const fs::path& vault_root, SQLite::Database& db,
                                        const ComposeReferenceSheetRequest& request, std::uint16_t port,
                                        const std::string& media_key) {
    if (request.asset_ids.size() < 2) throw AppError("请至少选择 2 张图片以拼合参考板");
    const std::vector<std::string> ids(request.asset_ids.begin(),
                                       request.asset_ids.begin() + std::min<std::size_t>(4, request.asset_ids.size()));
    std::vector<VImage> images;
    std::optional<AssetSourceContext> first;
    for (const auto& id : ids) {
        AssetSourceContext source = resolve_asset_source_context(vault_root, db, id);
        images.push_back(load_asset_dynamic_image(source.file_abs_path));
        if (!first) first = std::move(source);
    }

    const SheetLayout layout = plan_reference_sheet(request.layout, ids.size(), request.max_width);
    std::vector<Placement> placed;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const SheetCell& cell = layout.cells[i];
        const double iw = images[i].width();
        const double ih = images[i].height();
        const double f = std::min(cell.width / iw, cell.height / ih);
        const std::uint32_t w = std::clamp<std::uint32_t>(sheet_round(iw * f), 1, std::max(1u, cell.width));
        const std::uint32_t h = std::clamp<std::uint32_t>(sheet_round(ih * f), 1, std::max(1u, cell.height));
        placed.push_back(Placement{resize_exact(images[i], static_cast<int>(w), static_cast<int>(h)),
                                   static_cast<int>(cell.x + (cell.width > w ? (cell.width - w) / 2 : 0)),
                                   static_cast<int>(cell.y + (cell.height > h ? (cell.height - h) / 2 : 0)),
                                   is_opaque(images[i])});
        images[i] = VImage();
    }
    VImage sheet = place_on_canvas(static_cast<int>(layout.width), static_cast<int>(layout.height),
                                   parse_rgba_hex(request.bg_hex, kSheetBackground), placed);
    placed.clear();

    std::size_t size = 0;
    auto* pixels = static_cast<std::uint8_t*>(vips_image_write_to_memory(sheet.get_image(), &size));
    if (!pixels) throw AppError(fmt::format("编码 PNG 失败: {}", vips_error_buffer()));
    struct Freed {
        void* p;
        ~Freed() { g_free(p); }
    } owned{pixels};
    sheet = VImage();
    if (request.include_labels) {
        const PixelCanvas canvas{pixels, layout.width, layout.height};
        const std::uint32_t unit = std::clamp<std::uint32_t>(layout.width / 700, 2, 4);
        for (std::size_t i = 0; i < ids.size(); ++i) draw_badge(canvas, layout.cells[i], i, unit);
    }
    EncodedPicture encoded = encode_rgba_png_with_facts(
        VImage::new_from_memory(pixels, size, static_cast<int>(layout.width), static_cast<int>(layout.height), 4,
                                VIPS_FORMAT_UCHAR)
            .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));

    std::string title;
    if (request.title) title = std::string(text::trim(*request.title));
    if (title.empty()) title = fmt::format("多图参考拼板 ({} 项)", ids.size());
    NewVersionSpec spec;
    spec.file_name_template = "ref_sheet_{}.png";
    spec.title = std::move(title);
    spec.tags = {"参考拼板", "工作台组合"};
    spec.user_prompt = first->user_prompt;
    spec.default_edge_type = "local_compose";
    const std::string sheet_id = ingest_new_version(vault_root, db, ids.front(), *first, encoded.png, spec,
                                                   encoded.pending_facts());
    add_reference_links(vault_root, db, sheet_id, ids);
    return db::get_asset_detail(db, vault_root, sheet_id, port, media_key);
}

}  // namespace brevonix::workbench_compose
