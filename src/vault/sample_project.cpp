/*
 * Fills a vault with nine example assets and takes them out again. Seeding writes the project row,
 * then walks one static table: each entry becomes an ingest payload with bytes built in memory,
 * and a patch then adds status, rating and publish records. An entry's position in the table is a
 * shared key that also picks its bytes, publish records and parent link, so reordering the table
 * means changing those places too. Clearing deletes the assets first, then the project, template
 * and conversation.
 */
#include "vault/sample_project.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "catalogue/collections.h"
#include "catalogue/lineage_cover.h"
#include "catalogue/organization.h"
#include "catalogue/taxonomy.h"
#include "common/ids.h"
#include "db/sql_row.h"
#include "ingest/ingest_core.h"
#include "media/sample_deck.h"
#include "media/vips_support.h"
#include "vault/deletion.h"
#include "vault/sample_texts.h"

namespace brevonix::vault {

namespace fs = std::filesystem;
using models::IngestAssetPayload;
using models::PublishRecord;

namespace {

// Given to both poster payloads; it is the front page of the service, not one conversation.
constexpr const char* kPosterConversationUrl = "https://chatgpt.com/";

struct Specimen {
    std::uint32_t width, height;
    Rgb8 a, b, c;
    float cx, cy;
};

// Row i is the picture of table entry i: two posters, then two batch images. sample_bytes tests
// for index < 4, so adding a row means raising that bound.
constexpr Specimen kSpecimens[] = {
    {480, 360, {15, 23, 28}, {24, 52, 58}, {108, 198, 200}, 0.52f, 0.48f},
    {480, 360, {20, 18, 16}, {48, 36, 26}, {218, 169, 82}, 0.52f, 0.48f},
    {360, 480, {18, 20, 42}, {44, 24, 64}, {235, 114, 152}, 0.44f, 0.42f},
    {360, 480, {14, 28, 36}, {22, 62, 74}, {94, 212, 186}, 0.58f, 0.54f},
};

// One sample asset: what its ingest payload sets and the organisation patch that follows.
struct SampleAsset {
    // provider, origin_type and external_file_id are assigned directly and have to be non-null;
    // the other text fields pass through opt, where null leaves the payload or patch field unset.
    const char* provider;
    const char* origin_type;
    const char* media_type;  // with file name and title, or all three null
    const char* file_name;
    const char* title;
    const char* model;
    const char* external_file_id;
    const char* user_prompt;
    const char* revised_prompt;
    bool conversation;
    const char* batch_id;
    const char* code_language;
    std::vector<std::string> tags;
    // Subtracted from the seeding time to give source_created_at. The values fall down the table,
    // from 180000 (three minutes back) to 10000 (ten seconds).
    std::int64_t age_ms;
    // the patch
    const char* patch_title;
    const char* workflow_status;
    std::int32_t rating;
    bool favorite;
};

// Built on the first call and kept until the process ends, so the reference stays valid. Each
// entry gets its title in one place: the four pictures through patch_title, the five files through
// title.
const std::vector<SampleAsset>& sample_assets() {
    static const std::vector<SampleAsset> assets = {
        {"chatgpt", "ai_gen", nullptr, nullptr, nullptr, "gpt-image-1", "sample_darkroom_v1",
         "东方青瓷暗房视觉海报：一轮冷月青光悬于深墨石阶上方，极简瑞士网格构图，细腻铜版画质感，留白克制，4:3 横幅",
         "A minimalist celadon darkroom editorial poster: a luminous cyan moon ring hovering over obsidian slate "
         "steps, Swiss grid layout, fine copperplate etching texture, balanced negative space, 4:3 landscape.",
         true, nullptr, nullptr, {"青瓷", "海报", "体验样片"}, 180000, "青瓷月轮海报 · V1 初稿", "draft", 4, false},
        {"chatgpt", "ai_iterate", nullptr, nullptr, nullptr, "gpt-image-1", "sample_darkroom_v2",
         "保留主体构图不变，整体光影改为暗金暖光边缘光，提升黑金高级感",
         "Keep the celadon moon poster composition; shift the mood to obsidian black with warm antique-gold rim "
         "lighting and fine archival paper grain.",
         true, nullptr, nullptr, {"黑金", "定稿", "体验样片"}, 120000, "青瓷月轮海报 · V2 暗金定稿", "published", 5,
         true},
        {"jimeng", "ai_gen", nullptr, nullptr, nullptr, nullptr, "sample_darkroom_batch_1",
         "雨夜霓虹茶室插画，3:4 竖版小红书封面，青紫冷色调搭配暖粉灯笼反射，电影感景深", nullptr, false,
         "sample_batch_grid", nullptr, {"竖版封面", "即梦", "体验样片"}, 60000, "雨夜霓虹茶室 · 批次图 #1", nullptr, 4,
         false},
        {"jimeng", "ai_gen", nullptr, nullptr, nullptr, nullptr, "sample_darkroom_batch_2",
         "雨夜霓虹茶室插画，3:4 竖版小红书封面，青翠冷光与玻璃雨滴倒影，胶片颗粒质感", nullptr, false,
         "sample_batch_grid", nullptr, {"竖版封面", "即梦", "体验样片"}, 59000,
         "雨夜霓虹茶室 · 批次图 #2（右键可留 1 汰 N）", "ready", 5, true},
        {"gamma", "ai_gen", "presentation", "QUON41-Brand-Deck.pptx", "翠隼 4.1 品牌发布提案 · 4 页 PPT", nullptr,
         "sample_darkroom_pptx_1",
         "生成一份 4 页翠隼 4.1 全模态创意工作台商业发布 PPT 提案，涵盖产品愿景、跨模态创作脉络和工作室交付", nullptr,
         false, nullptr, nullptr, {"提案", "体验样片"}, 50000, nullptr, "review", 5, true},
        {"claude", "ai_artifact", "document", "QUON41-Design-Spec.md", "翠隼 4.1 全模态暗房视觉规范.md", nullptr,
         "sample_darkroom_doc_1", "撰写一份翠隼 4.1 视觉规范与 File-over-App 数据承诺文档", nullptr, false, nullptr,
         nullptr, {"规范文档", "体验样片"}, 40000, nullptr, "ready", 4, false},
        {"claude", "ai_artifact", "svg", "celadon-emblem.svg", "青瓷月轮品牌矢量徽标.svg", nullptr,
         "sample_darkroom_svg_1", "设计一枚青瓷与暗金双色极简矢量徽标 SVG，含月轮与羽翼意象", nullptr, false, nullptr,
         nullptr, {"品牌徽标", "体验样片"}, 30000, nullptr, "ready", 5, false},
        {"claude", "ai_artifact", "html", "celadon-palette-widget.html", "翠隼东方色卡交互组件.html", nullptr,
         "sample_darkroom_html_1", "做一个可交互的东方美学配色卡片 HTML Artifact，支持点击切换主色", nullptr, false,
         nullptr, nullptr, {"交互原型", "体验样片"}, 20000, nullptr, "published", 5, false},
        {"chatgpt", "ai_artifact", "code", "vexTokens.ts", "暗房设计令牌配置 vexTokens.ts", nullptr,
         "sample_darkroom_code_1", "输出一份 TypeScript 设计令牌常量模块，定义翠隼暗房色板与查询函数", nullptr, false,
         nullptr, "typescript", {"设计令牌", "体验样片"}, 10000, nullptr, nullptr, 4, false},
    };
    return assets;
}

// `at` is empty for records that are scheduled or still to do; a null note leaves metrics_note
// unset.
PublishRecord publish(const char* channel, const char* status, std::optional<std::int64_t> at, bool hit,
                      const char* note) {
    PublishRecord r;
    r.channel = channel;
    r.status = status;
    r.published_at = at;
    r.is_hit = hit;
    if (note) r.metrics_note = note;
    return r;
}

// Keyed by table position. Each time given lies between the asset's source time and t: entry 1
// dates from t - 120000, its records from t - 90000 and t - 80000. Check these when an age_ms
// changes. Positions without a case put no records in the patch.
std::optional<std::vector<PublishRecord>> publish_records_for(std::size_t index, std::int64_t t) {
    switch (index) {
        case 1:
            return std::vector{publish("xhs", "published", t - 90000, true, "点赞 3.2k · 收藏 1.8k"),
                               publish("wechat", "published", t - 80000, false, "次条头图阅读 4.6k")};
        case 3: return std::vector{publish("xhs", "scheduled", std::nullopt, false, "计划周五晚 20:00 推送")};
        case 5:
            return std::vector{publish("zhihu", "published", t - 35000, true, "知乎专栏赞同 640+"),
                               publish("wechat", "todo", std::nullopt, false, nullptr)};
        case 7: return std::vector{publish("x", "published", t - 15000, true, "Bookmark 420+ · 转推 110+")};
        default: return std::nullopt;
    }
}

// Null has to be caught here because a std::string cannot be built from a null pointer. An empty
// literal would still count as a value.
std::optional<std::string> opt(const char* v) {
    if (!v) return std::nullopt;
    return std::string(v);
}

// The default branch serves entry 8. A higher index would get the same TypeScript text, so a tenth
// table entry needs its own case.
std::string sample_bytes(std::size_t index) {
    if (index < 4) {
        const Specimen& s = kSpecimens[index];
        return render_darkroom_specimen_png(s.width, s.height, s.a, s.b, s.c, s.cx, s.cy);
    }
    switch (index) {
        case 4: return media_multimodal::build_test_pptx_bytes(sample_texts::deck_slides());
        case 5: return std::string(sample_texts::kDesignSpecMarkdown);
        case 6: return std::string(sample_texts::kEmblemSvg);
        case 7: return std::string(sample_texts::kPaletteCardHtml);
        default: return std::string(sample_texts::kTokensTypeScript);
    }
}

// The fixed id is what lets seeding notice an existing template and clearing delete it.
models::PromptTemplateRecord sample_template(const std::string& poster_id, std::int64_t t) {
    models::PromptTemplateRecord tpl;
    tpl.id = std::string(kSampleTemplateId);
    tpl.title = "青瓷东方美学海报（变量模板示例）";
    tpl.content =
        "东方暗房杂志海报：画面主体为 {{主体}}，采用 {{主色调}} 与 {{光影氛围}}，瑞士克制留白排版，比例 {{画幅比例}}，"
        "无多余水印文字";
    tpl.tags = {"海报", "体验样片"};
    tpl.source_asset_id = poster_id;
    tpl.reference_asset_id = poster_id;
    tpl.preferred_ratio = "3:4";
    tpl.preferred_model = "gpt-image-1";
    tpl.created_at = t;
    tpl.updated_at = t;
    return tpl;
}

}  // namespace

// Each pixel is built in layers, every one working on the result before it: gradient, glow, ring,
// frame. r1 is the ring's radius and r2 the distance where the glow ends. Both follow the shorter
// side, so 480x360 and 360x480 alike give 97.2 and about 204.1.
std::string render_darkroom_specimen_png(std::uint32_t width, std::uint32_t height, Rgb8 a, Rgb8 b, Rgb8 c,
                                         float center_x, float center_y) {
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const float r1 = 0.27f * std::min(w, h);
    const float r2 = 2.1f * r1;
    const float cx = center_x * w;
    const float cy = center_y * h;
    const float ca[3] = {float(a.r), float(a.g), float(a.b)};
    const float cb[3] = {float(b.r), float(b.g), float(b.b)};
    const float cc[3] = {float(c.r), float(c.g), float(c.b)};
    // For a width of 480 this is column 465, which leaves 14 columns outside it. Signed arithmetic
    // keeps small sizes from wrapping: a width of 10 gives -5, which no column matches, so no
    // frame is drawn.
    const std::int64_t right = std::int64_t{width} - 15;
    const std::int64_t bottom = std::int64_t{height} - 15;

    // Widening before the multiplication keeps the product out of 32-bit arithmetic; 480 by 360
    // takes 691200 bytes.
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const float fx = static_cast<float>(x);
            const float fy = static_cast<float>(y);
            // Height weighs more than width, so the colour changes faster downwards: halfway down
            // the left edge t is 0.325, halfway along the top edge 0.175.
            const float t = std::min(0.35f * fx / w + 0.65f * fy / h, 1.0f);
            const float d = std::sqrt((fx - cx) * (fx - cx) + (fy - cy) * (fy - cy));
            // Glow strength: 0.58 at the centre, about 0.12 on the ring, 0 from r2 outwards. The
            // inner min keeps the base of pow from going negative, which with a fractional
            // exponent would give NaN.
            const float g = 0.58f * std::pow(1.0f - std::min(d / r2, 1.0f), 2.4f);
            const float e = std::fabs(d - r1);
            const std::int64_t ix = x, iy = y;
            const bool frame = ((ix == 14 || ix == right) && iy >= 14 && iy <= bottom) ||
                               ((iy == 14 || iy == bottom) && ix >= 14 && ix <= right);
            std::uint8_t* px = &pixels[(std::size_t{y} * width + x) * 4];
            for (int ch = 0; ch < 3; ++ch) {
                const float base = ca[ch] * (1.0f - t) + cb[ch] * t;
                float v = base + (cc[ch] - base) * g;
                // k falls from 1 on the circle to 0 at 2.2 pixels either side, so the ring has
                // soft edges. The share of `c` mixed in is 85% on the circle and 42.5% at 1.1
                // pixels from it.
                if (e < 2.2f) {
                    const float k = 1.0f - e / 2.2f;
                    v = 0.85f * k * cc[ch] + (1.0f - 0.85f * k) * v;
                }
                // The frame brightens what lies under it instead of painting over it. Red gains
                // slightly less, which cools the line; a red of 15 becomes 53.
                if (frame) v = std::min(v + (ch == 0 ? 38.0f : 42.0f), 255.0f);
                // The clamp has to precede the cast, since converting a float beyond the range of
                // uint8 is undefined. The cast drops the fraction.
                px[ch] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
            }
            px[3] = 255;
        }
    }
    // libvips has to be running before the first image is made. new_from_memory refers to `pixels`
    // without copying it, so the vector must outlive the encoding; the copy call is there to tag
    // the raw bytes as sRGB.
    media::ensure_vips();
    auto image = vips::VImage::new_from_memory(pixels.data(), pixels.size(), static_cast<int>(width),
                                               static_cast<int>(height), 4, VIPS_FORMAT_UCHAR)
                     .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    return media::encode_png(image);
}

std::uint64_t seed_sample_darkroom_project(const fs::path& vault_root, SQLite::Database& db) {
    // A failed lookup also counts as "not there", which is why the insert below uses OR IGNORE.
    if (has_sample_darkroom_project(db)) return 0;
    // One clock reading serves the project, assets, publish records and template, so their offsets
    // agree however long the ingest takes.
    const std::int64_t t = now_ms();
    db::sqlite_errors_as_app_errors([&] {
        SQLite::Statement st(db,
                             "INSERT OR IGNORE INTO projects (id, name, color, sort_order, created_at, auto_tags_json) "
                             "VALUES (?1, ?2, ?3, -1, ?4, ?5)");
        st.bind(1, std::string(kSampleProjectId));
        st.bind(2, "翠隼体验样片（可一键清除）");
        st.bind(3, "#5eb3b8");
        st.bind(4, t);
        st.bind(5, R"(["体验样片"])");
        st.exec();
    });
    try {
        sync_vault_manifest_taxonomies(vault_root, db);
    } catch (const std::exception&) {
        // `vault.json` catches up with the next catalogue change
    }

    const auto& assets = sample_assets();
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < assets.size(); ++i) {
        const SampleAsset& s = assets[i];
        IngestAssetPayload p;
        p.provider = s.provider;
        p.origin_type = s.origin_type;
        p.media_type = opt(s.media_type);
        p.file_name = opt(s.file_name);
        p.title = opt(s.title);
        p.model = opt(s.model);
        p.external_file_id = s.external_file_id;
        p.user_prompt = opt(s.user_prompt);
        p.revised_prompt = opt(s.revised_prompt);
        if (s.conversation) {
            p.external_conv_id = std::string(kSampleConversationId);
            p.conversation_title = "青瓷东方美学海报探索";
            p.canonical_url = kPosterConversationUrl;
        }
        // Needs the first version ingested already: its id was stored by the previous pass.
        if (i == 1) p.parent_asset_id = ids.front();
        p.batch_id = opt(s.batch_id);
        p.code_language = opt(s.code_language);
        p.tags = s.tags;
        p.project_id = std::string(kSampleProjectId);
        p.source_created_at = t - s.age_ms;

        const std::string bytes = sample_bytes(i);
        // Not guarded, unlike the patch and cover steps below: a throw here ends the seeding,
        // while a failure there lets the loop go on.
        const auto result = ingest_asset_bytes_with_edge_override(vault_root, db, p, bytes, std::nullopt);
        ids.push_back(result.asset_id);

        UpdateAssetMetaPatch patch;
        patch.asset_id = result.asset_id;
        patch.title = opt(s.patch_title);
        patch.workflow_status = opt(s.workflow_status);
        patch.rating = s.rating;
        // False is not sent, so the field stays unset.
        if (s.favorite) patch.is_favorite = true;
        patch.publish_records = publish_records_for(i, t);
        try {
            update_asset_organization(vault_root, db, patch);
        } catch (const std::exception&) {
            // the asset stays as ingested
        }
        if (i == 1) {
            try {
                (void)set_lineage_cover_with_undo(vault_root, db, result.asset_id);
            } catch (const std::exception&) {
                // the chain keeps its cover
            }
        }
    }

    const auto templates = read_prompt_templates(vault_root);
    // A template that already has this id is left alone, so changes made to it survive. ids[1]
    // below is the second poster; the loop has stored all nine ids by then.
    const bool has_template = std::any_of(templates.begin(), templates.end(),
                                          [](const auto& tpl) { return tpl.id == kSampleTemplateId; });
    if (!has_template) {
        try {
            upsert_prompt_template(vault_root, sample_template(ids[1], t));
        } catch (const std::exception&) {
            // the sample works without its template
        }
    }
    return assets.size();
}

std::uint64_t clear_sample_darkroom_project(const fs::path& vault_root, SQLite::Database& db) {
    // The ids are read in full and the statement closed before any deletion starts. Membership
    // goes by project_id: a sample moved to another project is kept, and a user's own asset filed
    // here is deleted.
    std::vector<std::string> ids = db::sqlite_errors_as_app_errors([&] {
        std::vector<std::string> out;
        SQLite::Statement st(db, "SELECT id FROM assets WHERE project_id = ?1");
        st.bind(1, std::string(kSampleProjectId));
        while (st.executeStep()) {
            try {
                out.push_back(db::row::text(st, 0));
            } catch (const db::ColumnError&) {
                // an unreadable id cannot be deleted by id
            }
        }
        return out;
    });
    // Runs before the project is removed, so that if it throws, the project is still there and
    // another call can look up what remains.
    const std::uint64_t removed = permanently_delete_assets(vault_root, db, ids);
    // The assets are gone; what follows only tidies up and may find its part already removed.
    try {
        delete_project_and_sync(vault_root, db, std::string(kSampleProjectId));
    } catch (const std::exception&) {
        // the empty project stays listed until the user deletes it
    }
    try {
        delete_prompt_template(vault_root, kSampleTemplateId);
    } catch (const std::exception&) {
        // e.g. the user deleted the template already
    }
    try {
        // Comes after the asset deletion because NOT EXISTS looks at the remaining rows: one
        // sample moved elsewhere keeps its conversation. The literal has to equal
        // kSampleConversationId, which seeding uses, so change both together.
        db.exec(
            "DELETE FROM conversations WHERE external_conv_id = 'sample-conv-brev' AND NOT EXISTS "
            "(SELECT 1 FROM assets WHERE conversation_id = conversations.id)");
    } catch (const SQLite::Exception&) {
        // a conversation without assets is not listed anyway
    }
    return removed;
}

}  // namespace brevonix::vault
