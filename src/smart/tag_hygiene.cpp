#include "smart/tag_hygiene.h"

#include <SQLiteCpp/Exception.h>

#include <algorithm>
#include <map>

#include "common/errors.h"
#include "common/text.h"
#include "db/catalogue.h"

namespace brevonix::smart_organize {

namespace {

struct StyleFamily {
    std::string_view family;
    std::vector<std::string_view> aliases;
};

const std::vector<StyleFamily>& style_families() {
    static const std::vector<StyleFamily> families = {
        {"3d渲染", {"3d", "3d渲染", "c4d", "blender", "octane", "三维"}},
        {"海报视觉", {"海报", "海报视觉", "海报设计", "poster", "主视觉", "kv"}},
        {"ui与图标", {"ui", "ui设计", "ui与图标", "图标", "icon", "界面", "app界面"}},
        {"人物角色", {"人像", "人物", "人物角色", "角色", "portrait", "character", "模特"}},
        {"写实摄影", {"摄影", "写实摄影", "写实", "照片", "photo", "photography"}},
        {"插画漫画", {"插画", "插画漫画", "漫画", "手绘", "illustration", "anime", "二次元"}},
        {"国风美学", {"国风", "国风美学", "古风", "新中式", "水墨", "中国风"}},
        {"极简风", {"极简", "极简风", "简约", "minimal", "minimalist"}},
        {"电商产品", {"电商", "电商产品", "产品图", "详情页", "商品", "product"}},
        {"小红书", {"小红书", "xhs", "rednote", "小红书封面"}},
        {"演示幻灯片", {"ppt", "pptx", "幻灯片", "演示幻灯片", "slides", "汇报"}},
    };
    return families;
}

std::string without_code_points(std::string_view s, std::u32string_view drop) {
    std::string out;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const char32_t cp = text::next_code_point(s, pos);
        if (drop.find(cp) == std::u32string_view::npos) text::append_utf8(out, cp);
    }
    return out;
}

// Lower-cased, without spaces, "-" and "_"; not trimmed, "#" and "·" kept.
std::string loose_key(std::string_view name) { return without_code_points(text::to_lower(name), U" -_"); }

std::string group_of(const std::string& key) {
    for (const auto& row : style_families())
        for (const auto alias : row.aliases)
            if (alias == key) return "family:" + std::string(row.family);
    return "key:" + key;
}

}  // namespace

std::string tag_grouping_key(std::string_view name) {
    return without_code_points(text::to_lower(text::trim(name)), U" #-_\u00B7");
}

std::vector<TagHygieneSuggestion> tag_hygiene_suggestions(const std::vector<db::TagRecord>& tags) {
    // Groups in the order of their key, so that the result never depends on a hash seed.
    std::map<std::string, std::vector<const db::TagRecord*>> groups;
    for (const auto& tag : tags) {
        if (tag.asset_count < 1) continue;
        const std::string key = tag_grouping_key(tag.name);
        if (key.empty()) continue;
        groups[group_of(key)].push_back(&tag);
    }
    std::vector<TagHygieneSuggestion> out;
    for (auto& [group, members] : groups) {
        if (members.size() < 2) continue;
        std::stable_sort(members.begin(), members.end(), [](const db::TagRecord* a, const db::TagRecord* b) {
            if (a->asset_count != b->asset_count) return a->asset_count > b->asset_count;
            return a->name.size() < b->name.size();
        });
        TagHygieneSuggestion s;
        s.canonical_tag = members.front()->name;
        const std::string canonical_loose = loose_key(s.canonical_tag);
        bool only_spelling = true;
        for (const auto* m : members) {
            s.total_assets += m->asset_count;
            if (m != members.front()) s.merge_sources.push_back(m->name);
            if (loose_key(m->name) != canonical_loose) only_spelling = false;
        }
        s.reason = only_spelling ? "大小写或符号重复" : "同义标签碎片";
        out.push_back(std::move(s));
    }
    std::sort(out.begin(), out.end(), [](const TagHygieneSuggestion& a, const TagHygieneSuggestion& b) {
        if (a.total_assets != b.total_assets) return a.total_assets > b.total_assets;
        return a.canonical_tag < b.canonical_tag;
    });
    return out;
}

std::vector<TagHygieneSuggestion> scan_tag_hygiene(SQLite::Database& db) {
    try {
        return tag_hygiene_suggestions(db::list_tags(db));
    } catch (const SQLite::Exception& e) {
        throw AppError(e.what());
    }
}

}  // namespace brevonix::smart_organize
