#include "cockpit/cockpit_summary.h"

#include <SQLiteCpp/Statement.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "catalogue/collections.h"
#include "catalogue/workbench_sessions.h"
#include "common/errors.h"
#include "common/text.h"
#include "db/catalogue.h"
#include "db/media_urls.h"
#include "smart/visual_clusters.h"

namespace brevonix::cockpit_triage {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kCockpitWeekMs = 604'800'000;
constexpr std::int64_t kCockpitDayMs = 86'400'000;
constexpr std::int64_t kSameConversationWindowMs = 1'200'000;
constexpr float kPromptOverlapThreshold = 0.52f;
constexpr std::size_t kCockpitCards = 4;

bool is_cjk_ideograph(char32_t cp) { return cp >= 0x4E00 && cp <= 0x9FFF; }

std::int64_t count_query(SQLite::Database& db, const char* sql, std::optional<std::int64_t> bound) {
    try {
        SQLite::Statement st(db, sql);
        if (bound) st.bind(1, *bound);
        return st.executeStep() ? st.getColumn(0).getInt64() : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// Rounds x to the nearest integer, halves away from zero.
std::uint32_t pct_of_ratio(float x) { return static_cast<std::uint32_t>(std::lround(static_cast<double>(x) * 100.0)); }

CockpitProjectCard project_card(SQLite::Database& db, const models::ProjectRecord& p, std::uint16_t port,
                                const std::string& media_key) {
    CockpitProjectCard card;
    card.project_id = p.id;
    card.name = p.name;
    card.color = p.color;
    card.asset_count = p.asset_count;
    card.last_updated_at = p.created_at;
    try {
        SQLite::Statement st(
            db, "SELECT COALESCE(MAX(updated_at), ?2) FROM assets WHERE project_id = ?1 AND is_archived = 0");
        st.bind(1, p.id);
        st.bind(2, p.created_at);
        if (st.executeStep()) card.last_updated_at = st.getColumn(0).getInt64();
    } catch (const std::exception&) {
        card.last_updated_at = p.created_at;
    }
    try {
        SQLite::Statement st(db,
                             "SELECT COUNT(DISTINCT root_asset_id) FROM assets WHERE project_id = ?1 AND is_archived = 0");
        st.bind(1, p.id);
        if (st.executeStep()) card.lineage_count = st.getColumn(0).getInt64();
    } catch (const std::exception&) {
        card.lineage_count = 0;
    }
    try {
        SQLite::Statement st(db,
                             "SELECT id FROM assets WHERE project_id = ?1 AND is_archived = 0 "
                             "ORDER BY is_cover DESC, rating DESC, source_created_at DESC LIMIT 1");
        st.bind(1, p.id);
        if (st.executeStep()) card.cover_thumb_url = cockpit_thumb_url(port, media_key, st.getColumn(0).getString());
    } catch (const std::exception&) {
        card.cover_thumb_url.reset();
    }
    return card;
}

struct LineageRow {
    std::string id;
    std::string root_asset_id;
    std::optional<std::string> conversation_id;
    std::string title;
    std::int64_t created_at = 0;
    std::set<std::string> words;
};

}  // namespace

std::string cockpit_thumb_url(std::uint16_t port, const std::string& media_key, const std::string& asset_id) {
    return db::media_urls_versioned(port, media_key, asset_id, true, std::nullopt).thumb;
}

std::set<std::string> tokenize_prompt_words(std::string_view text) {
    const std::string lower = text::to_lower(text);
    std::set<std::string> words;
    std::string piece;
    std::size_t piece_chars = 0;
    const auto finish = [&] {
        if (piece_chars >= 2) words.insert(piece);
        piece.clear();
        piece_chars = 0;
    };
    std::size_t pos = 0;
    while (pos < lower.size()) {
        const char32_t cp = text::next_code_point(lower, pos);
        if (text::is_alphanumeric(cp) || is_cjk_ideograph(cp)) {
            text::append_utf8(piece, cp);
            ++piece_chars;
        } else {
            finish();
        }
    }
    finish();
    return words;
}

float jaccard_of(const std::set<std::string>& a, const std::set<std::string>& b) {
    if (a.empty() || b.empty()) return 0.0f;
    std::size_t common = 0;
    for (const auto& w : a)
        if (b.count(w)) ++common;
    const std::size_t all = a.size() + b.size() - common;
    return static_cast<float>(common) / static_cast<float>(all);
}

std::vector<RecipeDistillCandidate> scan_recipe_candidates(const fs::path& vault_root, SQLite::Database& db,
                                                           std::uint16_t port, const std::string& media_key,
                                                           std::size_t limit) {
    std::unordered_set<std::string> distilled;
    for (const auto& t : vault::read_prompt_templates(vault_root)) {
        if (t.source_asset_id)
            distilled.insert(*t.source_asset_id);
        else if (t.cover_asset_id)
            distilled.insert(*t.cover_asset_id);
    }
    std::optional<SQLite::Statement> prepared;
    try {
        prepared.emplace(
            db,
            "SELECT a.id, a.root_asset_id, COALESCE(a.title, a.file_name, a.id),\n"
            "a.rating, COALESCE(a.user_prompt, a.revised_prompt, ''),\n"
            "(SELECT COUNT(*) FROM assets s WHERE s.root_asset_id = a.root_asset_id AND s.is_archived = 0) AS vcnt\n"
            "FROM assets a\n"
            "WHERE a.is_archived = 0\n"
            "AND a.asset_kind = 'primary'\n"
            "AND LENGTH(TRIM(COALESCE(a.user_prompt, a.revised_prompt, ''))) >= 18\n"
            "AND (a.rating >= 4 OR a.is_favorite = 1 OR a.workflow_status IN ('ready', 'published')\n"
            "OR (SELECT COUNT(*) FROM assets s WHERE s.root_asset_id = a.root_asset_id AND s.is_archived = 0) >= 3)\n"
            "ORDER BY a.rating DESC, vcnt DESC, a.source_created_at DESC, a.id ASC\n"
            "LIMIT 40");
    } catch (const SQLite::Exception& e) {
        throw AppError(e.what());
    }
    SQLite::Statement& st = *prepared;
    std::vector<RecipeDistillCandidate> out;
    std::unordered_set<std::string> roots;
    try {
        while (st.executeStep()) {
            if (out.size() >= limit) break;
            const auto c0 = st.getColumn(0), c1 = st.getColumn(1), c2 = st.getColumn(2), c3 = st.getColumn(3),
                       c4 = st.getColumn(4), c5 = st.getColumn(5);
            if (!c0.isText() || !c1.isText() || !c2.isText() || !c3.isInteger() || !c4.isText() || !c5.isInteger())
                continue;
            const std::int64_t rating64 = c3.getInt64();
            if (rating64 < INT32_MIN || rating64 > INT32_MAX) continue;
            RecipeDistillCandidate c;
            c.asset_id = c0.getString();
            c.root_asset_id = c1.getString();
            if (distilled.count(c.asset_id) || roots.count(c.root_asset_id)) continue;
            roots.insert(c.root_asset_id);
            c.title = c2.getString();
            c.rating = static_cast<std::int32_t>(rating64);
            const std::string prompt = c4.getString();
            c.version_count = c5.getInt64();
            c.prompt_preview = std::string(text::take_chars(prompt, 96));
            c.thumb_url = cockpit_thumb_url(port, media_key, c.asset_id);
            if (c.version_count < 3)
                c.reason = fmt::format("{}★ 高分收藏作品，可一键抽取变量模板", c.rating);
            else if (c.rating <= 3)
                c.reason = fmt::format("连续打磨 {} 个版本的稳定提示词链路", c.version_count);
            else
                c.reason = fmt::format("历经 {} 轮迭代并获 {}★ 定稿，极适合沉淀为复用提示词", c.version_count, c.rating);
            out.push_back(std::move(c));
        }
    } catch (const SQLite::Exception&) {
        // rows read so far stand
    }
    return out;
}

std::vector<UnlinkedLineageCandidate> scan_unlinked_lineage_candidates(SQLite::Database& db, std::uint16_t port,
                                                                       const std::string& media_key,
                                                                       std::size_t limit) {
    std::vector<LineageRow> rows;
    std::set<std::pair<std::string, std::string>> linked;
    try {
        SQLite::Statement st(db,
                             "SELECT id, root_asset_id, conversation_id, COALESCE(title, file_name, id),\n"
                             "COALESCE(user_prompt, revised_prompt, ''), source_created_at\n"
                             "FROM assets\n"
                             "WHERE is_archived = 0 AND asset_kind = 'primary' AND media_type = 'image'\n"
                             "ORDER BY source_created_at DESC, id ASC\n"
                             "LIMIT 160");
        while (st.executeStep()) {
            const auto c0 = st.getColumn(0), c1 = st.getColumn(1), c2 = st.getColumn(2), c3 = st.getColumn(3),
                       c4 = st.getColumn(4), c5 = st.getColumn(5);
            if (!c0.isText() || !c1.isText() || !(c2.isNull() || c2.isText()) || !c3.isText() || !c4.isText() ||
                !c5.isInteger())
                continue;
            LineageRow r;
            r.id = c0.getString();
            r.root_asset_id = c1.getString();
            if (c2.isText()) r.conversation_id = c2.getString();
            r.title = c3.getString();
            r.words = tokenize_prompt_words(c4.getString());
            r.created_at = c5.getInt64();
            rows.push_back(std::move(r));
        }
        SQLite::Statement edges(db, "SELECT parent_asset_id, child_asset_id FROM asset_edges");
        while (edges.executeStep()) {
            const std::string a = edges.getColumn(0).getString(), b = edges.getColumn(1).getString();
            linked.emplace(a, b);
            linked.emplace(b, a);
        }
    } catch (const SQLite::Exception& e) {
        throw AppError(e.what());
    }
    std::vector<UnlinkedLineageCandidate> out;
    for (std::size_t k = 0; k < rows.size() && out.size() < limit; ++k) {
        const LineageRow& child = rows[k];
        for (std::size_t t = k + 1; t < rows.size(); ++t) {
            const LineageRow& parent = rows[t];
            if (parent.root_asset_id == child.root_asset_id || linked.count({parent.id, child.id})) continue;
            const bool same_conversation = child.conversation_id && parent.conversation_id &&
                                           *child.conversation_id == *parent.conversation_id &&
                                           std::llabs(child.created_at - parent.created_at) <= kSameConversationWindowMs;
            const float x = jaccard_of(child.words, parent.words);
            if (!(x >= kPromptOverlapThreshold || same_conversation)) continue;
            UnlinkedLineageCandidate c;
            c.parent_asset_id = parent.id;
            c.child_asset_id = child.id;
            c.parent_title = parent.title;
            c.child_title = child.title;
            c.parent_thumb_url = cockpit_thumb_url(port, media_key, parent.id);
            c.child_thumb_url = cockpit_thumb_url(port, media_key, child.id);
            c.similarity_pct = x > 0 ? pct_of_ratio(x) : 82;
            if (x >= 0.4f && same_conversation)
                c.reason = fmt::format("同一 AI 对话连续迭代（Prompt 相似度 {}%）", c.similarity_pct);
            else if (same_conversation)
                c.reason = "同一 AI 对话 20 分钟内连续产出，疑似未挂接衍生版本";
            else
                c.reason = fmt::format("提示词结构高度重合（相似度 {}%）", c.similarity_pct);
            c.candidate_id = fmt::format("lin_{}_{}", parent.id, child.id);
            out.push_back(std::move(c));
            break;
        }
    }
    return out;
}

WorkspaceCockpitSummary build_workspace_cockpit_summary(const fs::path& vault_root, SQLite::Database& db,
                                                        std::uint16_t port, const std::string& media_key,
                                                        std::int64_t now_ms) {
    WorkspaceCockpitSummary s;
    s.total_assets = db::count_assets(db).live;
    s.triage.unassigned_count = db::count_unassigned_assets(db);
    const char* recent_sql = "SELECT COUNT(*) FROM assets WHERE is_archived = 0 AND ingested_at >= ?1";
    s.recent_7d_assets = count_query(db, recent_sql, now_ms - kCockpitWeekMs);
    s.triage.recent_ingested_24h = count_query(db, recent_sql, now_ms - kCockpitDayMs);
    s.conversation_count = count_query(db, "SELECT COUNT(*) FROM conversations", std::nullopt);
    s.recipe_count = vault::read_prompt_templates(vault_root).size();
    s.style_kit_count = vault::read_style_kits(vault_root).size();

    std::vector<models::ProjectRecord> projects;
    try {
        projects = db::list_projects(db);
    } catch (const SQLite::Exception& e) {
        throw AppError(e.what());
    }
    s.project_count = projects.size();
    try {
        s.active_sessions = vault::list_workbench_sessions(db, port, media_key, 4);
    } catch (const std::exception&) {
        s.active_sessions.clear();
    }
    for (const auto& p : projects) s.recent_projects.push_back(project_card(db, p, port, media_key));
    std::stable_sort(s.recent_projects.begin(), s.recent_projects.end(),
                     [](const CockpitProjectCard& a, const CockpitProjectCard& b) {
                         return a.last_updated_at > b.last_updated_at;
                     });
    if (s.recent_projects.size() > kCockpitCards) s.recent_projects.resize(kCockpitCards);

    try {
        const auto clusters = smart_organize::scan_visual_clusters(vault_root, db, 8, port, media_key);
        s.triage.duplicate_cluster_count = clusters.cluster_count;
        s.triage.duplicate_redundant_items = clusters.total_redundant_items;
    } catch (const std::exception&) {
        s.triage.duplicate_cluster_count = 0;
        s.triage.duplicate_redundant_items = 0;
    }
    try {
        s.unlinked_candidates = scan_unlinked_lineage_candidates(db, port, media_key, 8);
    } catch (const std::exception&) {
        s.unlinked_candidates.clear();
    }
    try {
        s.recipe_candidates = scan_recipe_candidates(vault_root, db, port, media_key, 6);
    } catch (const std::exception&) {
        s.recipe_candidates.clear();
    }
    s.triage.unlinked_lineage_count = s.unlinked_candidates.size();
    s.triage.distillable_recipe_count = s.recipe_candidates.size();
    return s;
}

}  // namespace brevonix::cockpit_triage
