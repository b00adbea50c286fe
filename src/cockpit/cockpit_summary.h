#pragma once
// The workspace cockpit: the library's headline counts, the four most recently active
// projects, the newest workbench sessions, a triage summary and two local candidate lists
// (finished prompts worth a recipe, image pairs that look like unlinked versions).
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"
#include "models/workbench_session.h"

namespace brevonix::cockpit_triage {

struct CockpitProjectCard {
    static constexpr std::string_view kRecordName = "CockpitProjectCard";
    std::string project_id;
    std::string name;
    std::optional<std::string> color;
    std::int64_t asset_count = 0;
    std::int64_t lineage_count = 0;
    std::int64_t last_updated_at = 0;
    std::optional<std::string> cover_thumb_url;
    template <class F>
    void fields(F& f) {
        f.req("project_id", project_id);
        f.req("name", name);
        f.opt("color", color);
        f.req("asset_count", asset_count);
        f.req("lineage_count", lineage_count);
        f.req("last_updated_at", last_updated_at);
        f.opt("cover_thumb_url", cover_thumb_url);
    }
};

struct CockpitTriageSummary {
    static constexpr std::string_view kRecordName = "CockpitTriageSummary";
    std::uint64_t duplicate_cluster_count = 0;
    std::uint64_t duplicate_redundant_items = 0;
    std::uint64_t unlinked_lineage_count = 0;
    std::uint64_t distillable_recipe_count = 0;
    std::int64_t unassigned_count = 0;
    std::int64_t recent_ingested_24h = 0;
    template <class F>
    void fields(F& f) {
        f.req("duplicate_cluster_count", duplicate_cluster_count);
        f.req("duplicate_redundant_items", duplicate_redundant_items);
        f.req("unlinked_lineage_count", unlinked_lineage_count);
        f.req("distillable_recipe_count", distillable_recipe_count);
        f.req("unassigned_count", unassigned_count);
        f.req("recent_ingested_24h", recent_ingested_24h);
    }
};

struct RecipeDistillCandidate {
    static constexpr std::string_view kRecordName = "RecipeDistillCandidate";
    std::string asset_id;
    std::string root_asset_id;
    std::string title;
    std::string thumb_url;
    std::int64_t version_count = 0;
    std::int32_t rating = 0;
    std::string prompt_preview;
    std::string reason;
    template <class F>
    void fields(F& f) {
        f.req("asset_id", asset_id);
        f.req("root_asset_id", root_asset_id);
        f.req("title", title);
        f.req("thumb_url", thumb_url);
        f.req("version_count", version_count);
        f.req("rating", rating);
        f.req("prompt_preview", prompt_preview);
        f.req("reason", reason);
    }
};

struct UnlinkedLineageCandidate {
    static constexpr std::string_view kRecordName = "UnlinkedLineageCandidate";
    std::string candidate_id;  // "lin_{parent}_{child}"
    std::string parent_asset_id;
    std::string child_asset_id;
    std::string parent_title;
    std::string child_title;
    std::string parent_thumb_url;
    std::string child_thumb_url;
    std::string reason;
    std::uint32_t similarity_pct = 0;
    template <class F>
    void fields(F& f) {
        f.req("candidate_id", candidate_id);
        f.req("parent_asset_id", parent_asset_id);
        f.req("child_asset_id", child_asset_id);
        f.req("parent_title", parent_title);
        f.req("child_title", child_title);
        f.req("parent_thumb_url", parent_thumb_url);
        f.req("child_thumb_url", child_thumb_url);
        f.req("reason", reason);
        f.req("similarity_pct", similarity_pct);
    }
};

struct WorkspaceCockpitSummary {
    static constexpr std::string_view kRecordName = "WorkspaceCockpitSummary";
    std::int64_t total_assets = 0;
    std::int64_t recent_7d_assets = 0;
    std::int64_t conversation_count = 0;
    std::uint64_t recipe_count = 0;
    std::uint64_t style_kit_count = 0;
    std::uint64_t project_count = 0;
    std::vector<models::WorkbenchSessionRecord> active_sessions;
    std::vector<CockpitProjectCard> recent_projects;
    CockpitTriageSummary triage;
    std::vector<UnlinkedLineageCandidate> unlinked_candidates;
    std::vector<RecipeDistillCandidate> recipe_candidates;
    template <class F>
    void fields(F& f) {
        f.req("total_assets", total_assets);
        f.req("recent_7d_assets", recent_7d_assets);
        f.req("conversation_count", conversation_count);
        f.req("recipe_count", recipe_count);
        f.req("style_kit_count", style_kit_count);
        f.req("project_count", project_count);
        f.req("active_sessions", active_sessions);
        f.req("recent_projects", recent_projects);
        f.req("triage", triage);
        f.req("unlinked_candidates", unlinked_candidates);
        f.req("recipe_candidates", recipe_candidates);
    }
};

// The thumbnail link of an asset as the cockpit and the assistant give it (no version).
std::string cockpit_thumb_url(std::uint16_t port, const std::string& media_key, const std::string& asset_id);

// The distinct words of a text: lower-cased, split at every character that is neither a
// letter, a number nor a CJK unified ideograph, pieces of at least 2 characters.
std::set<std::string> tokenize_prompt_words(std::string_view text);

// Size of the intersection over size of the union; 0 when either set is empty.
float jaccard_of(const std::set<std::string>& a, const std::set<std::string>& b);

// At most `limit` recipe candidates (one per lineage family, never an asset a template was
// distilled from). Throws AppError with the database's text when the query cannot be prepared.
std::vector<RecipeDistillCandidate> scan_recipe_candidates(const std::filesystem::path& vault_root,
                                                           SQLite::Database& db, std::uint16_t port,
                                                           const std::string& media_key, std::size_t limit);

// At most `limit` pairs among the newest 160 images: same conversation within 20 minutes, or
// prompts with a Jaccard index of at least 0.52, not linked and not of one lineage family.
std::vector<UnlinkedLineageCandidate> scan_unlinked_lineage_candidates(SQLite::Database& db, std::uint16_t port,
                                                                       const std::string& media_key,
                                                                       std::size_t limit);

// The whole summary at `now_ms`; only the project list's failure fails it.
WorkspaceCockpitSummary build_workspace_cockpit_summary(const std::filesystem::path& vault_root, SQLite::Database& db,
                                                        std::uint16_t port, const std::string& media_key,
                                                        std::int64_t now_ms);

}  // namespace brevonix::cockpit_triage
