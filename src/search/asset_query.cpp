#include "search/asset_query.h"

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <unordered_map>

#include "common/color_family.h"
#include "common/errors.h"
#include "common/ids.h"
#include "common/text.h"
#include "db/asset_texts.h"
#include "db/catalogue.h"
#include "db/kept_totals.h"
#include "db/list_rows.h"
#include "db/sql_row.h"
#include "media/media_types.h"
#include "search/colour_ranking.h"
#include "search/favourite_picks.h"
#include "search/list_walk.h"
#include "search/query_dsl.h"
#include "search/query_rows.h"
#include "search/text_matches.h"

namespace brevonix::db {

namespace {

using namespace query_rows;

constexpr std::string_view kUnassigned = "__unassigned__";
constexpr std::uint32_t kDefaultLimit = 200;
constexpr std::uint32_t kMaxLimit = 2000;
// Beyond this many ids a project subtree is bound as one JSON list instead of one value per
// id, so that no tree is too large for SQLite's limit on bound values.
constexpr std::size_t kInlineIdLimit = 500;


constexpr std::string_view kTagLike =
    "EXISTS (SELECT 1 FROM asset_tags at JOIN tags t ON t.id = at.tag_id WHERE at.asset_id = a.id AND t.name LIKE ?)";

constexpr std::string_view kCoverCondition =
    " AND a.id = (SELECT latest.id FROM assets latest WHERE latest.root_asset_id = a.root_asset_id AND "
    "latest.is_archived = 0 AND COALESCE(latest.asset_kind, 'primary') != 'annotation_ref' "
    "ORDER BY latest.is_cover DESC, latest.source_created_at DESC, latest.ingested_at DESC LIMIT 1)";

constexpr std::string_view kLiveCondition = "a.is_archived = 0";
constexpr std::string_view kKeptCondition = "COALESCE(a.asset_kind, 'primary') != 'annotation_ref'";
constexpr std::string_view kArchivedCondition = "a.is_archived = 1";
constexpr std::string_view kFavoriteCondition = "a.is_favorite = 1";
constexpr std::string_view kNewestOrder = "a.source_created_at DESC, a.ingested_at DESC, a.id DESC";

constexpr std::string_view kPublishedSource =
    "json_each(COALESCE(NULLIF(a.publish_records_json, ''), '[]')) AS pr";

bool non_empty(const std::optional<std::string>& s) { return s && !s->empty(); }

std::string json_id_list(const std::vector<std::string>& ids) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& id : ids) list.push_back(id);
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

class ConditionList {
public:
    explicit ConditionList(AssetQueryPlan& plan) : plan_(plan) {}

    template <class... Values>
    void add(std::string fragment, Values&&... values) {
        plan_.conditions.push_back(std::move(fragment));
        plan_.value_starts.push_back(plan_.values.size());
        (plan_.values.emplace_back(std::forward<Values>(values)), ...);
    }
    // A condition on the assets' own attributes.
    template <class... Values>
    void attribute(std::string fragment, Values&&... values) {
        add(std::move(fragment), std::forward<Values>(values)...);
        plan_.attribute_filtered = true;
    }
    void bind_all(const std::vector<std::string>& values) {
        for (const auto& v : values) plan_.values.emplace_back(v);
    }
    void mark_conversation_join() { plan_.joins_conversations = true; }
    // The last condition added admits a few rows of the library, found through an index of
    // their own (a conversation, a project, a tag, a media kind). Without statistics SQLite
    // would rather walk every live asset by the archive flag's index and test each one (seconds
    // on a million assets): the flag's test is then written so that no index serves it.
    void narrow() { narrowed_ = true; }
    void finish() {
        if (narrowed_) plan_.conditions.front() = "+" + plan_.conditions.front();
    }
    // The last condition added stands for this full-text term.
    void mark_full_text(TextTerm term) {
        plan_.full_text = true;
        plan_.text_terms.push_back(std::move(term));
        plan_.text_conditions.push_back(plan_.conditions.size() - 1);
    }

private:
    AssetQueryPlan& plan_;
    bool narrowed_ = false;
};

// The rows filed in a project (or one of the listed ones) by their own column or a link, found
// through the project indexes. Given as the set of rowids so that the lists start from these
// rows, not from a walk of every live asset (see `ConditionList::narrow`).
constexpr const char* kProjectRows =
    "a.rowid IN (SELECT rowid FROM assets INDEXED BY idx_assets_project WHERE project_id {0} "
    "UNION SELECT p.rowid FROM asset_projects ap INDEXED BY idx_asset_projects_project "
    "CROSS JOIN assets p ON p.id = ap.asset_id WHERE ap.project_id {0})";

void add_project_condition(SQLite::Database& db, ConditionList& where, const std::string& project_id) {
    const std::vector<std::string> ids = collect_project_subtree_ids(db, project_id);
    if (ids.size() == 1) {
        where.add(fmt::format(kProjectRows, "= ?"), ids[0], ids[0]);
    } else if (ids.size() <= kInlineIdLimit) {
        where.add(fmt::format(kProjectRows, fmt::format("IN ({})", placeholders(ids.size()))));
        where.bind_all(ids);
        where.bind_all(ids);
    } else {
        const std::string list = json_id_list(ids);
        where.add(fmt::format(kProjectRows, "IN (SELECT value FROM json_each(?))"), list, list);
    }
}

void add_free_text(ConditionList& where, const std::string& term) {
    const std::string pattern = "%" + term + "%";
    if (text::char_count(term) < 3) {
        where.mark_conversation_join();
        where.attribute(fmt::format("(a.title LIKE ? OR a.user_prompt LIKE ? OR a.revised_prompt LIKE ? OR "
                                    "a.thread_context LIKE ? OR a.notes LIKE ? OR {} LIKE ? OR "
                                    "a.file_name LIKE ? OR a.source_url LIKE ? OR c.title LIKE ? OR {})",
                                    db::kExtractedTextOfA, kTagLike),
                        pattern, pattern, pattern, pattern, pattern, pattern, pattern, pattern, pattern, pattern);
        return;
    }
    // One quoted phrase: with the trigram tokenizer a substring search.
    std::string phrase = "\"";
    for (char ch : term) {
        phrase.push_back(ch);
        if (ch == '"') phrase.push_back('"');
    }
    phrase.push_back('"');
    // The assets whose text, conversation title or a tag name holds the term, gathered as one
    // set of rows from the full-text index, the conversations and the tags, so that neither
    // the count nor a page has to look at every asset.
    where.attribute("a.rowid IN (SELECT rowid FROM assets_fts WHERE assets_fts MATCH ? "
                    "UNION SELECT rowid FROM assets WHERE conversation_id IN "
                    "(SELECT id FROM conversations WHERE title LIKE ?) "
                    "UNION SELECT rowid FROM assets WHERE id IN (SELECT asset_id FROM asset_tags WHERE tag_id IN "
                    "(SELECT id FROM tags WHERE name LIKE ?)))",
                    phrase, pattern, pattern);
    where.mark_full_text({std::move(phrase), pattern});
}

void add_excluded_text(ConditionList& where, const std::string& term) {
    const std::string pattern = "%" + term + "%";
    where.mark_conversation_join();
    where.attribute(fmt::format("NOT (COALESCE(a.title, '') LIKE ? OR COALESCE(a.user_prompt, '') LIKE ? OR "
                                "COALESCE(a.revised_prompt, '') LIKE ? OR COALESCE(a.notes, '') LIKE ? OR "
                                "COALESCE({}, '') LIKE ? OR COALESCE(c.title, '') LIKE ? OR {})",
                                db::kExtractedTextOfA, kTagLike),
                    pattern, pattern, pattern, pattern, pattern, pattern, pattern);
}

std::string_view order_by_for(std::string_view sort) {
    if (sort == "title")
        return "LOWER(COALESCE(NULLIF(a.title, ''), NULLIF(a.file_name, ''), a.id)) ASC, a.source_created_at DESC";
    if (sort == "oldest")
        return "a.source_created_at ASC, CASE WHEN a.origin_type = 'ai_gen' THEN 0 ELSE 1 END ASC, a.ingested_at ASC, "
               "a.id ASC";
    if (sort == "rating") return "a.rating DESC, a.is_favorite DESC, a.source_created_at DESC, a.id DESC";
    if (sort == "random") return "RANDOM()";
    if (sort == "largest") return "a.file_size DESC, a.source_created_at DESC, a.id DESC";
    if (sort == "modified") return "a.updated_at DESC, a.source_created_at DESC, a.id DESC";
    if (sort == "resolution")
        return "(COALESCE(a.width, 0) * COALESCE(a.height, 0)) DESC, a.file_size DESC, a.source_created_at DESC";
    return kNewestOrder;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

}  // namespace

std::string AssetQueryPlan::where() const {
    std::string out;
    for (const auto& c : conditions) {
        if (!out.empty()) out += " AND ";
        out += c;
    }
    return out;
}

AssetQueryPlan plan_asset_query(SQLite::Database& db, const AssetFilterQuery& f, std::int64_t now_ms) {
    const query_dsl::ParsedDslQuery q =
        f.search ? query_dsl::parse_search_dsl(*f.search, now_ms) : query_dsl::ParsedDslQuery{};
    AssetQueryPlan plan;
    ConditionList where(plan);
    const bool archived_only = f.archived_only.value_or(false);
    where.add(std::string(archived_only ? kArchivedCondition : kLiveCondition));
    where.add(std::string(kKeptCondition));

    if (f.project_id == kUnassigned)
        where.add("(a.project_id IS NULL OR a.project_id = '') AND NOT EXISTS (SELECT 1 FROM asset_projects ap WHERE "
                  "ap.asset_id = a.id)");
    else if (non_empty(f.project_id)) {
        add_project_condition(db, where, *f.project_id);
        where.narrow();
    }
    if (f.category_id == kUnassigned)
        where.add("a.category_id IS NULL");
    else if (non_empty(f.category_id))
        where.add("a.category_id = ?", *f.category_id);
    if (non_empty(f.conversation_id)) {
        where.add("a.rowid IN (SELECT rowid FROM assets INDEXED BY idx_assets_conv WHERE conversation_id = ?)",
                  *f.conversation_id);
        where.narrow();
    }

    std::vector<std::string> providers;
    if (non_empty(f.provider)) providers.push_back(*f.provider);
    for (const auto& p : q.providers)
        if (std::find(providers.begin(), providers.end(), p) == providers.end()) providers.push_back(p);
    if (providers.size() == 1) {
        where.attribute("a.provider = ?", providers[0]);
    } else if (providers.size() > 1) {
        where.attribute(fmt::format("a.provider IN ({})", placeholders(providers.size())));
        where.bind_all(providers);
    }
    for (const auto& p : q.excluded_providers) where.attribute("a.provider != ?", p);

    std::optional<std::string> media_word = q.media_type;
    if (!media_word && f.media_type) {
        const std::string_view trimmed = text::trim(*f.media_type);
        if (!trimmed.empty() && !ascii_iequals(trimmed, "all")) media_word = std::string(trimmed);
    }
    if (media_word) {
        if (auto kind = media_multimodal::normalize_media_type(*media_word)) {
            if (*kind == "image") {
                // Most of a library, with or without a stored type: walked.
                where.attribute("COALESCE(NULLIF(a.media_type, ''), 'image') = ?", std::string(*kind));
            } else {
                // The same rows: a kind other than "image" is stored as itself.
                where.attribute(fmt::format("a.rowid IN (SELECT rowid FROM assets INDEXED BY idx_assets_media_type "
                                            "WHERE is_archived = {} AND media_type = ?)",
                                            archived_only ? 1 : 0),
                                std::string(*kind));
                where.narrow();
            }
        }
    }

    if (q.extension) where.attribute("LOWER(COALESCE(a.file_name, a.file_rel_path)) LIKE ?", "%." + *q.extension);
    if (q.min_pages)
        where.attribute("a.page_count IS NOT NULL AND a.page_count >= ?", std::int64_t{*q.min_pages});
    if (q.min_duration_secs)
        where.attribute("a.duration_ms IS NOT NULL AND a.duration_ms >= ?", std::int64_t{*q.min_duration_secs} * 1000);

    const std::optional<std::string> aspect = q.aspect ? q.aspect : f.aspect;
    if (q.ratio) {
        const double r = static_cast<double>(q.ratio->first / q.ratio->second);
        where.attribute("a.width IS NOT NULL AND a.height IS NOT NULL AND a.height > 0 AND "
                        "ABS(CAST(a.width AS REAL) / a.height - ?) <= ?",
                        r, std::max(r * 0.085, 0.06));
    } else if (aspect == "landscape") {
        where.attribute("a.width IS NOT NULL AND a.height IS NOT NULL AND CAST(a.width AS REAL) / a.height > 1.12");
    } else if (aspect == "portrait") {
        where.attribute("a.width IS NOT NULL AND a.height IS NOT NULL AND CAST(a.height AS REAL) / a.width > 1.12");
    } else if (aspect == "square") {
        where.attribute(
            "a.width IS NOT NULL AND a.height IS NOT NULL AND ABS(CAST(a.width AS REAL) / a.height - 1.0) <= 0.12");
    }

    if (f.favorites_only.value_or(false) || q.favorite == true)
        where.attribute(std::string(kFavoriteCondition));
    else if (q.favorite == false)
        where.attribute("a.is_favorite = 0");

    std::optional<std::int32_t> min_rating = q.min_rating;
    if (f.min_rating) {
        const std::int32_t value = q.min_rating ? std::max(*f.min_rating, *q.min_rating) : *f.min_rating;
        min_rating = q.min_rating || value >= 1 ? std::optional(value) : std::nullopt;
    }
    if (min_rating) where.attribute("a.rating >= ?", std::int64_t{*min_rating});
    if (q.max_rating) where.attribute("a.rating <= ?", std::int64_t{*q.max_rating});

    if (f.has_psd_only.value_or(false) || q.has_psd == true)
        where.attribute("a.source_project_rel_path IS NOT NULL AND a.source_project_rel_path != ''");
    else if (q.has_psd == false)
        where.attribute("(a.source_project_rel_path IS NULL OR a.source_project_rel_path = '')");
    if (f.has_annotations_only.value_or(false) || q.has_annotations == true)
        where.attribute("a.annotations_json IS NOT NULL AND LENGTH(a.annotations_json) > 2");
    else if (q.has_annotations == false)
        where.attribute("(a.annotations_json IS NULL OR LENGTH(a.annotations_json) <= 2)");
    if (q.has_notes == true)
        where.attribute("a.notes IS NOT NULL AND TRIM(a.notes) != ''");
    else if (q.has_notes == false)
        where.attribute("(a.notes IS NULL OR TRIM(a.notes) = '')");

    const std::optional<bool> untagged = q.untagged ? q.untagged : f.untagged_only;
    if (untagged == true)
        where.attribute("NOT EXISTS (SELECT 1 FROM asset_tags at WHERE at.asset_id = a.id)");
    else if (untagged == false)
        where.attribute("EXISTS (SELECT 1 FROM asset_tags at WHERE at.asset_id = a.id)");

    if (q.date_from) where.attribute("a.source_created_at >= ?", *q.date_from);
    if (q.date_to) where.attribute("a.source_created_at <= ?", *q.date_to);

    constexpr std::string_view kStatus = "COALESCE(NULLIF(a.workflow_status, ''), 'draft')";
    if (q.workflow_statuses.size() == 1) {
        where.attribute(fmt::format("{} = ?", kStatus), q.workflow_statuses[0]);
    } else if (q.workflow_statuses.size() > 1) {
        where.attribute(fmt::format("{} IN ({})", kStatus, placeholders(q.workflow_statuses.size())));
        where.bind_all(q.workflow_statuses);
    }
    for (const auto& s : q.excluded_workflow_statuses) where.attribute(fmt::format("{} != ?", kStatus), s);

    if (!q.published_channels.empty()) {
        where.attribute(fmt::format("EXISTS (SELECT 1 FROM {} WHERE json_extract(pr.value, '$.channel') IN ({}) AND "
                                    "json_extract(pr.value, '$.status') = 'published')",
                                    kPublishedSource, placeholders(q.published_channels.size())));
        where.bind_all(q.published_channels);
    }
    for (const auto& ch : q.unpublished_channels)
        where.attribute(fmt::format("NOT EXISTS (SELECT 1 FROM {} WHERE json_extract(pr.value, '$.channel') = ? AND "
                                    "json_extract(pr.value, '$.status') = 'published')",
                                    kPublishedSource),
                        ch);
    if (q.hit) {
        where.attribute(fmt::format("{}EXISTS (SELECT 1 FROM {} WHERE json_extract(pr.value, '$.is_hit') = 1)",
                                    *q.hit ? "" : "NOT ", kPublishedSource));
    }

    constexpr std::string_view kHasTag =
        "EXISTS (SELECT 1 FROM asset_tags at JOIN tags t ON t.id = at.tag_id WHERE at.asset_id = a.id AND ";
    if (non_empty(f.tag)) {
        where.attribute("a.rowid IN (SELECT p.rowid FROM tags t CROSS JOIN asset_tags at INDEXED BY "
                        "idx_asset_tags_tag_asset ON at.tag_id = t.id CROSS JOIN assets p ON p.id = at.asset_id "
                        "WHERE t.name = ?)",
                        *f.tag);
        where.narrow();
    }
    for (const auto& tag : q.tags) where.attribute(fmt::format("{}LOWER(t.name) = LOWER(?))", kHasTag), tag);
    for (const auto& tag : q.excluded_tags)
        where.attribute(fmt::format("NOT {}LOWER(t.name) = LOWER(?))", kHasTag), tag);
    for (const auto& group : q.tag_any_groups) {
        where.attribute(fmt::format("{}LOWER(t.name) IN ({}))", kHasTag, placeholders(group.size(), "LOWER(?)")));
        where.bind_all(group);
    }

    for (const auto& term : q.terms) {
        const std::string trimmed(text::trim(term));
        if (!trimmed.empty()) add_free_text(where, trimmed);
    }
    for (const auto& term : q.excluded_terms) {
        const std::string trimmed(text::trim(term));
        if (!trimmed.empty()) add_excluded_text(where, trimmed);
    }

    plan.collapse_lineage =
        f.collapse_lineage.value_or(false) && !archived_only && !non_empty(f.conversation_id) && q.terms.empty();

    const std::optional<std::string>& hex = q.color_hex ? q.color_hex : f.color_hex;
    const auto rgb = hex && !text::trim(*hex).empty() ? query_dsl::parse_hex_rgb(*hex) : std::nullopt;
    if (rgb) {
        plan.color_target = query_dsl::srgb_to_oklab(rgb->r, rgb->g, rgb->b);
    } else {
        const std::optional<std::string>& family = q.color_family ? q.color_family : f.color_family;
        if (non_empty(family) && *family != "all") plan.color_family = *family;
    }

    plan.order_by = order_by_for(q.sort ? *q.sort : f.sort_by.value_or("newest"));
    plan.limit = std::clamp<std::uint32_t>(f.limit.value_or(kDefaultLimit), 1, kMaxLimit);
    plan.offset = f.offset.value_or(0);
    where.finish();
    return plan;
}

namespace {

// A full-text list: the rows the terms find are gathered as a set (on worker connections
// where the index is large), while the rows the other conditions admit are walked in the
// list's order (in slices of its leading column where it can be, or on a warm reader of this
// thread's own); the matches among them are counted and the page's rows kept. When the set
// is ready and small before the walk begins, or turns out small during a plain walk, the set's
// own rows are put in order instead.
std::pair<std::int64_t, std::vector<std::int64_t>> full_text_page(SQLite::Database& db, const AssetQueryPlan& plan) {
    const auto conditions = where_without_text(plan);
    const auto& where = conditions.first;  // named references, which every compiler lets a lambda capture
    const auto& values = conditions.second;
    TextMatches matches(db, plan.text_terms);
    // Up to one match in eight rows, ordering the matches alone beats walking every row.
    auto small = [&](const RowidSet& set) { return static_cast<std::int64_t>(set.size()) * 8 <= matches.span(); };

    std::optional<RowidSet> set;
    if (!matches.parallel() || matches.ready()) set = matches.wait();
    std::vector<std::int64_t> walked;
    bool walk_complete = false;
    // A large list is walked in slices, which the set then filters side by side.
    std::optional<std::vector<std::vector<std::int64_t>>> slices;
    if (matches.parallel() && (!set || !small(*set)))
        slices = walk_in_slices(db, list_order(plan, where, values), matches.first_rowid(),
                                matches.first_rowid() + matches.span() - 1);
    if (!slices && (!set || !small(*set))) {
        matches.on_reader([&](SQLite::Database& conn) {
            walked.clear();
            SQLite::Statement st(conn, fmt::format("SELECT a.rowid{} WHERE {} ORDER BY {}", from_clause(plan), where,
                                                   plan.order_by));
            bind_values(st, values);
            for (std::size_t n = 0;; ++n) {
                if (!set && n % 512 == 0 && matches.ready()) {
                    set = matches.wait();
                    if (small(*set)) return;
                }
                if (!st.executeStep()) break;
                walked.push_back(st.getColumn(0).getInt64());
            }
            walk_complete = true;
        });
    }
    if (!set) set = matches.wait();

    if (slices) {
        // Each slice's matches are counted side by side; only the page's rows are kept.
        std::vector<std::size_t> counts(slices->size(), 0);
        on_threads(slices->size(), [&](std::size_t s) {
            for (const auto rowid : (*slices)[s]) counts[s] += set->contains(rowid);
        });
        std::size_t total = 0;
        for (const auto count : counts) total += count;
        const auto [first, last] = page_range(total, plan);
        std::vector<std::int64_t> page;
        std::size_t seen = 0;
        for (std::size_t s = 0; s < slices->size() && seen < last; ++s) {
            if (seen + counts[s] <= first) {
                seen += counts[s];
                continue;
            }
            for (const auto rowid : (*slices)[s]) {
                if (!set->contains(rowid)) continue;
                if (seen >= first && seen < last) page.push_back(rowid);
                if (++seen >= last) break;
            }
        }
        return {static_cast<std::int64_t>(total), std::move(page)};
    }
    std::vector<std::int64_t> ordered;
    if (walk_complete) {
        for (const auto rowid : walked)
            if (set->contains(rowid)) ordered.push_back(rowid);
    } else {
        nlohmann::json list = nlohmann::json::array();
        for (const auto rowid : set->rowids()) list.push_back(rowid);
        matches.on_reader([&](SQLite::Database& conn) {
            ordered.clear();
            // The set drives the statement: each of its rows is looked up once.
            SQLite::Statement st(conn, fmt::format("SELECT a.rowid FROM json_each(?) AS m CROSS JOIN assets a{} WHERE "
                                                   "a.rowid = m.value AND {} ORDER BY {}",
                                                   plan.joins_conversations ? kConversationJoin : "", where,
                                                   plan.order_by));
            st.bind(1, list.dump());
            bind_values(st, values, 2);
            while (st.executeStep()) ordered.push_back(st.getColumn(0).getInt64());
        });
    }
    const auto [first, last] = page_range(ordered.size(), plan);
    return {static_cast<std::int64_t>(ordered.size()),
            std::vector<std::int64_t>(ordered.begin() + static_cast<std::ptrdiff_t>(first),
                                      ordered.begin() + static_cast<std::ptrdiff_t>(last))};
}

// A collapsed list of every live asset in the default order, with no other condition: the
// kept lineage picks answer it (db/kept_totals.h).
// Every live lineage once, in any order: as many rows as the kept picks.
bool counts_every_lineage(const AssetQueryPlan& plan) {
    return plan.collapse_lineage && !plan.attribute_filtered && !plan.joins_conversations && plan.values.empty() &&
           plan.conditions.size() == 2 && plan.conditions[0] == kLiveCondition && plan.conditions[1] == kKeptCondition;
}

bool lists_every_lineage(const AssetQueryPlan& plan) { return counts_every_lineage(plan) && plan.order_by == kNewestOrder; }

std::int64_t kept_picks_total(SQLite::Database& db) {
    return std::max<std::int64_t>(run_count(db, "SELECT n FROM kept_totals WHERE kind = 'picks' AND key = ''", {}), 0);
}

// The kept total that counts a flat list whose conditions are exactly those of one: every live
// asset, the live favourites, or the archive (db/kept_totals.h). Nothing for any other list;
// a total without its row (an index the kept totals have not reached yet) is counted instead.
std::optional<std::string_view> kept_total_of_flat_list(const AssetQueryPlan& plan) {
    if (plan.collapse_lineage || plan.full_text || plan.joins_conversations || !plan.values.empty() ||
        plan.conditions.size() < 2 || plan.conditions[1] != kKeptCondition)
        return std::nullopt;
    if (plan.conditions.size() == 2) {
        if (plan.conditions[0] == kLiveCondition) return "live";
        if (plan.conditions[0] == kArchivedCondition) return "archived";
        return std::nullopt;
    }
    if (plan.conditions.size() == 3 && plan.conditions[0] == kLiveCondition && plan.conditions[2] == kFavoriteCondition)
        return "favorite";
    return std::nullopt;
}

// The live favourites and nothing else: listed one per chain, they are read from the index
// that holds every favourite with the columns its choice and its orders need.
bool lists_only_favorites(const AssetQueryPlan& plan) {
    return !plan.full_text && !plan.joins_conversations && plan.values.empty() && plan.conditions.size() == 3 &&
           plan.conditions[0] == kLiveCondition && plan.conditions[1] == kKeptCondition &&
           plan.conditions[2] == kFavoriteCondition;
}

std::int64_t count_flat_list(SQLite::Database& db, const AssetQueryPlan& plan) {
    if (const auto kind = kept_total_of_flat_list(plan)) {
        // A failed read is the list's error, never a total of nothing.
        const auto total = sqlite_errors_as_app_errors([&] { return read_kept_total(db, *kind); });
        if (total) return std::max<std::int64_t>(*total, 0);
    }
    return run_count(db, fmt::format("SELECT COUNT(*){} WHERE {}", from_clause(plan), plan.where()), plan.values);
}

// The live favourites one per chain, newest first. The favourites' index holds each chain's
// rows in the order its best favourite is chosen, so one walk of it finds every chain's pick
// as the chain's first row (in slices side by side in a large library); the picks are counted,
// and those of the page put in the list's order here (newest, then the latest ingested, then
// the id, as SQLite compares them). Gives the count and the page's ids; a chain or a time not
// of its declared type fails the list, as it fails a listed row.
std::pair<std::int64_t, std::vector<std::string>> newest_favourite_picks(
    SQLite::Database& db, const AssetQueryPlan& plan, std::pair<std::uint32_t, std::uint64_t> window) {
    const auto [limit, offset] = window;
    const std::string where = plan.where();
    std::optional<FavouritePicks> read =
        read_favourite_picks_in_slices(db, where, kParallelRowsFrom, std::uint64_t{offset} + limit);
    if (!read) read = read_favourite_picks(db, where);
    std::vector<FavouritePicks::Pick>& picks = read->picks;
    const auto id_of = [&](const FavouritePicks::Pick& p) { return read->id(p); };
    const auto newer = [&](const FavouritePicks::Pick& a, const FavouritePicks::Pick& b) { return read->newer(a, b); };
    const auto begin = picks.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(offset, picks.size()));
    const auto end = picks.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(offset + limit, picks.size()));
    // The page's picks found in linear time, then sorted among themselves: a partial sort keeps a
    // heap of the newest, which changes at nearly every pick when the chains come oldest first.
    if (end != picks.end()) std::nth_element(picks.begin(), end, picks.end(), newer);
    if (begin != picks.begin() && begin != end) std::nth_element(picks.begin(), begin, end, newer);
    std::sort(begin, end, newer);
    std::vector<std::string> ids;
    ids.reserve(static_cast<std::size_t>(end - begin));
    for (auto it = begin; it != end; ++it) ids.emplace_back(id_of(*it));
    return {static_cast<std::int64_t>(read->total), std::move(ids)};
}

// Every list selects the ids of its page first and then reads the full rows of that page
// only: the order and the conditions need a few columns, the items need 41 and two
// subqueries each. The collapsed forms list one asset per lineage: the best matching member
// when the conditions concern the assets themselves, the chain's representative otherwise.
AssetListPage run_sql_paging(SQLite::Database& db, const AssetQueryPlan& plan, std::uint16_t port,
                             const std::string& media_key) {
    const std::string_view from = from_clause(plan);
    const std::string where = plan.where();
    const std::pair page_window{plan.limit, plan.offset};
    AssetListPage page;
    std::vector<std::string> ids;
    if (!plan.collapse_lineage && plan.full_text) {
        const auto [total, rowids] = full_text_page(db, plan);
        page.total_matched = total;
        ids = ids_of_rowids(db, rowids);
    } else if (!plan.collapse_lineage) {
        page.total_matched = count_flat_list(db, plan);
        ids = read_ids(db, fmt::format("SELECT a.id{} WHERE {} ORDER BY {} LIMIT ? OFFSET ?", from, where, plan.order_by),
                       plan.values, page_window);
    } else if (lists_only_favorites(plan) && plan.order_by == kNewestOrder) {
        std::tie(page.total_matched, ids) = newest_favourite_picks(db, plan, page_window);
    } else if (plan.attribute_filtered) {
        const std::string_view matched_from =
            lists_only_favorites(plan) ? " FROM assets a INDEXED BY idx_assets_favorite_picks" : from;
        page.total_matched =
            run_count(db, fmt::format("SELECT COUNT(DISTINCT a.root_asset_id){} WHERE {}", matched_from, where),
                      plan.values);
        ids = read_ids(db,
                       fmt::format("WITH matched AS (SELECT a.id, a.root_asset_id, a.title, a.file_name, a.origin_type, "
                                   "a.rating, a.is_favorite, a.file_size, a.width, a.height, a.source_created_at, "
                                   "a.ingested_at, a.updated_at, ROW_NUMBER() OVER (PARTITION BY a.root_asset_id ORDER "
                                   "BY a.is_cover DESC, a.rating DESC, a.is_favorite DESC, a.source_created_at DESC, "
                                   "a.ingested_at DESC) AS rn{} WHERE {}) SELECT a.id FROM matched a WHERE a.rn = 1 "
                                   "ORDER BY {} LIMIT ? OFFSET ?",
                                   matched_from, where, plan.order_by),
                       plan.values, page_window);
    } else if (lists_every_lineage(plan)) {
        // Every live lineage once, newest first: the kept picks in the index of that order.
        page.total_matched = kept_picks_total(db);
        ids = read_ids(db,
                       "SELECT asset_id FROM lineage_picks INDEXED BY idx_lineage_picks_order "
                       "ORDER BY source_created_at DESC, ingested_at DESC, asset_id DESC LIMIT ? OFFSET ?",
                       {}, page_window);
    } else {
        // Every lineage in another order: the count is the kept one, only the page is read.
        page.total_matched =
            counts_every_lineage(plan)
                ? kept_picks_total(db)
                : run_count(db, fmt::format("SELECT COUNT(*){} WHERE {}{}", from, where, kCoverCondition), plan.values);
        ids = read_ids(db,
                       fmt::format("SELECT a.id{} WHERE {}{} ORDER BY {} LIMIT ? OFFSET ?", from, where,
                                   kCoverCondition, plan.order_by),
                       plan.values, page_window);
    }
    page.items = items_in_order(db, ids, port, media_key);
    return page;
}

}  // namespace

AssetListPage run_asset_query(SQLite::Database& db, const AssetQueryPlan& plan, std::uint16_t port,
                              const std::string& media_key) {
    AssetListPage page = plan.color_target || plan.color_family ? run_color_mode(db, plan, port, media_key)
                                                                : run_sql_paging(db, plan, port, media_key);
    complete_list_items(db, page.items);
    page.has_more = static_cast<std::int64_t>(plan.offset + page.items.size()) < page.total_matched;
    return page;
}

AssetListPage query_assets_page(SQLite::Database& db, const AssetFilterQuery& filter, std::uint16_t port,
                                const std::string& media_key) {
    return run_asset_query(db, plan_asset_query(db, filter, vault::now_ms()), port, media_key);
}

std::vector<AssetListItem> query_assets(SQLite::Database& db, const AssetFilterQuery& filter, std::uint16_t port,
                                        const std::string& media_key) {
    return query_assets_page(db, filter, port, media_key).items;
}

}  // namespace brevonix::db
