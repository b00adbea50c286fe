#include "workbench/reframe.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include "common/atomic_write.h"
#include "common/text.h"
#include "workbench/image_io.h"
#include "workbench/primitives.h"

namespace brevonix::workbench_compose {

namespace fs = std::filesystem;
using vips::VImage;

namespace {

constexpr std::array<std::pair<std::string_view, std::pair<double, double>>, 6> kNamedRatios = {{
    {"1:1", {1, 1}},
    {"3:4", {3, 4}},
    {"4:3", {4, 3}},
    {"16:9", {16, 9}},
    {"9:16", {9, 16}},
    {"21:9", {21, 9}},
}};

std::optional<double> positive_number(std::string_view s) {
    s = text::trim(s);
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v) || v <= 0) return std::nullopt;
    return v;
}

std::uint32_t ceil_u32(double v) { return static_cast<std::uint32_t>(std::clamp(std::ceil(v), 0.0, 4294967295.0)); }

std::uint32_t rnd_u32(double v) {
    return static_cast<std::uint32_t>(std::clamp(static_cast<double>(round_half_away(v)), 0.0, 4294967295.0));
}

// A tenth of the free space on the near side for the edge anchors, half of it otherwise.
std::pair<std::uint32_t, std::uint32_t> anchor_offset(std::string_view anchor, std::uint32_t free_x,
                                                      std::uint32_t free_y) {
    if (anchor == "left") return {free_x / 10, free_y / 2};
    if (anchor == "right") return {free_x - free_x / 10, free_y / 2};
    if (anchor == "top") return {free_x / 2, free_y / 10};
    if (anchor == "bottom") return {free_x / 2, free_y - free_y / 10};
    return {free_x / 2, free_y / 2};
}

// White where the canvas was added, black where the source sits.
std::optional<std::string> write_outpaint_mask(const fs::path& vault_root, const db::AssetDetail& detail,
                                               const ReframeLayout& l) {
    try {
        VImage mask = solid_canvas(static_cast<int>(l.canvas_width), static_cast<int>(l.canvas_height),
                                   Rgba{255, 255, 255, 255});
        const std::uint32_t right = std::min(l.x + l.placed_width, l.canvas_width);
        const std::uint32_t bottom = std::min(l.y + l.placed_height, l.canvas_height);
        if (right > l.x && bottom > l.y) {
            const VImage kept = solid_canvas(static_cast<int>(right - l.x), static_cast<int>(bottom - l.y),
                                             Rgba{0, 0, 0, 255});
            mask = mask.insert(kept, static_cast<int>(l.x), static_cast<int>(l.y));
        }
        const fs::path folder = working_folder_for(vault_root, fs::path(detail.file_abs_path));
        std::error_code ec;
        fs::create_directories(folder, ec);
        const fs::path target = folder / "outpaint_mask.png";
        media::write_atomic_impl(target, encode_rgba_png(mask), false);
        return text::from_utf8_lossy(target.string());
    } catch (const std::exception&) {
        vips_error_clear();
        return std::nullopt;  // the mask is an extra: the version stands without it
    }
}

}  // namespace

double parse_target_ratio(std::string_view text) {
    const std::string_view t = text::trim(text);
    for (const auto& [name, pair] : kNamedRatios)
        if (t == name) return pair.first / pair.second;
    const auto colon = t.find(':');
    if (colon == std::string_view::npos || t.find(':', colon + 1) != std::string_view::npos) return 1.0;
    const auto w = positive_number(t.substr(0, colon));
    const auto h = positive_number(t.substr(colon + 1));
    if (!w || !h) return 1.0;
    return *w / *h;
}

ReframeLayout plan_reframe(std::uint32_t w, std::uint32_t h, double r, float padding_pct, std::string_view anchor) {
    const double p = static_cast<double>(std::clamp(padding_pct, 0.0f, 0.45f));
    const std::uint32_t pw = ceil_u32((1.0 + 2.0 * p) * w);
    const std::uint32_t ph = ceil_u32((1.0 + 2.0 * p) * h);
    std::uint32_t cw = 0;
    std::uint32_t ch = 0;
    if (static_cast<double>(pw) / ph >= r) {
        cw = pw;
        ch = ceil_u32(pw / r);
    } else {
        cw = ceil_u32(r * ph);
        ch = ph;
    }
    ReframeLayout l{cw, ch, w, h, 0, 0};
    if (std::max(cw, ch) > kMaxReframeSide) {
        const double s = static_cast<double>(kMaxReframeSide) / std::max(cw, ch);
        l.placed_width = std::max(1u, rnd_u32(s * w));
        l.placed_height = std::max(1u, rnd_u32(s * h));
        l.canvas_width = std::max(16u, rnd_u32(s * cw));
        l.canvas_height = std::max(16u, rnd_u32(s * ch));
    }
    const std::uint32_t free_x = l.canvas_width > l.placed_width ? l.canvas_width - l.placed_width : 0;
    const std::uint32_t free_y = l.canvas_height > l.placed_height ? l.canvas_height - l.placed_height : 0;
    std::tie(l.x, l.y) = anchor_offset(anchor, free_x, free_y);
    return l;
}

ReframePadResponse reframe_and_pad_asset(const fs::path& vault_root, SQLite::Database& db,
                                         const ReframePadRequest& request, std::uint16_t port,
                                         const std::string& media_key) {
    const AssetSourceContext source = resolve_asset_source_context(vault_root, db, request.asset_id);
    VImage image = load_asset_dynamic_image(source.file_abs_path);
    const ReframeLayout layout =
        plan_reframe(static_cast<std::uint32_t>(image.width()), static_cast<std::uint32_t>(image.height()),
                     parse_target_ratio(request.target_ratio), request.padding_pct, request.anchor);
    const bool opaque = is_opaque(image);
    // Decoding, resizing and encoding run as one stream, the facts of the picture read beside it.
    image = resize_exact_shared(image, static_cast<int>(layout.placed_width), static_cast<int>(layout.placed_height));
    const Rgba background = parse_rgba_hex(request.bg_hex, Rgba{0, 0, 0, 0});
    const VImage canvas = place_on_canvas(
        static_cast<int>(layout.canvas_width), static_cast<int>(layout.canvas_height), background,
        {Placement{image, static_cast<int>(layout.x), static_cast<int>(layout.y), opaque}});
    image = VImage();
    EncodedPicture encoded = encode_rgba_png_with_facts(canvas);

    NewVersionSpec spec;
    spec.file_name_template = "reframe_{}.png";
    spec.title = derived_title(source.title, request.target_ratio + " 扩边留白");
    spec.tags = source.tags;
    spec.user_prompt = source.user_prompt;
    spec.default_edge_type = "local_compose";
    spec.set_as_cover = request.set_as_cover;
    ReframePadResponse out;
    out.derived_asset = store_as_new_version(vault_root, db, request.asset_id, source, encoded.png, spec, port,
                                             media_key, encoded.pending_facts());
    if (request.generate_outpaint_mask) out.outpaint_mask_path = write_outpaint_mask(vault_root, out.derived_asset, layout);
    return out;
}

std::optional<std::string> nearest_aspect_label(std::optional<std::uint32_t> width,
                                                std::optional<std::uint32_t> height) {
    if (!width || !height || *width == 0 || *height == 0) return std::nullopt;
    // The decimal constants as the labels have always been matched, not the exact fractions.
    constexpr std::array<std::pair<double, std::string_view>, 6> kCandidates = {{
        {1.0, "1:1"},
        {0.75, "3:4"},
        {1.333, "4:3"},
        {1.777, "16:9"},
        {0.5625, "9:16"},
        {2.333, "21:9"},
    }};
    const double q = static_cast<double>(*width) / *height;
    std::size_t best = 0;
    for (std::size_t i = 1; i < kCandidates.size(); ++i)
        if (std::abs(q - kCandidates[i].first) < std::abs(q - kCandidates[best].first)) best = i;
    return std::string(kCandidates[best].second);
}

}  // namespace brevonix::workbench_compose
