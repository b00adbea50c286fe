#include "smart/organize_plan.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "catalogue/collections.h"
#include "common/errors.h"
#include "common/text.h"
#include "db/asset_texts.h"
#include "db/catalogue.h"
#include "db/media_urls.h"
#include "db/open.h"
#include "db/sql_row.h"
#include "smart/ai_config.h"
#include "smart/vision_client.h"
#include "workflow/auto_organizer.h"

namespace brevonix::smart_organize {

namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t kHeuristicConfidence = 62;
constexpr std::uint8_t kOcrConfidence = 76;
constexpr std::uint8_t kProjectHitConfidence = 82;
constexpr std::uint8_t kVisionConfidence = 91;
constexpr std::size_t kOcrTitleChars = 24;
constexpr std::size_t kModelTitleChars = 28;
constexpr std::size_t kSnippetChars = 72;

constexpr std::string_view kGenericPrefixes[] = {
    "img_", "dsc", "pxl_", "screenshot", "screen shot", "截屏", "微信图片",
    "未命名", "untitled", "image", "clipboard", "comfyui_", "dalle",
};

struct CandidateRow {
    std::string id;
    std::optional<std::string> title;
    std::string file_name;
    std::string file_rel_path;
    std::optional<std::string> thumb_rel_path;
    std::string sha256;
    std::string media_type;
    std::optional<std::string> user_prompt;
    std::optional<std::string> revised_prompt;
    std::optional<std::string> thread_context;
    std::optional<std::string> conversation_title;
    std::optional<std::string> model;
    std::optional<std::string> code_language;
    std::optional<std::string> extracted_text;
    std::optional<std::string> ocr_text;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<std::string> project_id;
    std::optional<std::string> category_id;
    std::int64_t source_created_at = 0;
    std::vector<std::string> tags;
};

struct GatheredBatch {
    std::vector<CandidateRow> candidates;
    std::vector<models::ProjectRecord> projects;
    std::vector<models::CategoryRecord> categories;
    std::vector<std::string> tag_names;
    models::AutomationConfig automation;
    // Candidates whose images were never recognised.
    std::vector<std::size_t> needs_recognition;
};

// A size column that is not a small non-negative integer reads as unknown rather than
// failing the plan.
std::optional<std::uint32_t> plan_size_column(const SQLite::Statement& st, int index) {
    const SQLite::Column c = st.getColumn(index);
    if (!c.isInteger()) return std::nullopt;
    const std::int64_t v = c.getInt64();
    if (v < 0 || v > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

std::optional<std::string> plan_text_column(const SQLite::Statement& st, int index) {
    const SQLite::Column c = st.getColumn(index);
    if (c.isNull()) return std::nullopt;
    return text::from_utf8_lossy(c.getString());
}

std::string candidate_sql(const PlanRequest& request, std::uint64_t limit, bool selected) {
    std::string sql = fmt::format(
        "SELECT a.id, a.title, COALESCE(a.file_name, ''), a.file_rel_path, a.thumb_rel_path, COALESCE(a.sha256, ''), "
        "COALESCE(NULLIF(a.media_type, ''), 'image'), a.user_prompt, a.revised_prompt, a.thread_context, c.title, "
        "a.model, a.code_language, {}, a.ocr_text, a.width, a.height, a.project_id, a.category_id, "
        "a.source_created_at FROM assets a LEFT JOIN conversations c ON c.id = a.conversation_id ",
        db::kExtractedTextOfA);
    if (selected) {
        std::string marks;
        for (std::size_t i = 0; i < request.asset_ids.size(); ++i) marks += i == 0 ? "?" : ",?";
        sql += fmt::format("WHERE a.is_archived = 0 AND a.id IN ({}) ORDER BY a.source_created_at DESC", marks);
    } else if (request.scope == "recent") {
        sql += "WHERE a.is_archived = 0 AND COALESCE(a.asset_kind, 'primary') != 'annotation_ref' "
               "ORDER BY a.ingested_at DESC";
    } else {
        sql += "WHERE a.is_archived = 0 AND COALESCE(a.asset_kind, 'primary') != 'annotation_ref' "
               "AND (a.project_id IS NULL OR a.project_id = '') ORDER BY a.ingested_at DESC";
    }
    return sql + fmt::format(" LIMIT {}", limit);
}

std::vector<std::string> candidate_tags(SQLite::Database& db, const std::string& asset_id) {
    std::vector<std::string> tags;
    try {
        SQLite::Statement st(
            db, "SELECT t.name FROM tags t INNER JOIN asset_tags at ON at.tag_id = t.id WHERE at.asset_id = ?1");
        st.bind(1, asset_id);
        while (st.executeStep()) {
            const SQLite::Column c = st.getColumn(0);
            if (c.isText()) tags.push_back(c.getString());
        }
    } catch (const std::exception&) {
        // An unreadable tag list counts as empty.
    }
    return tags;
}

GatheredBatch gather_batch(const PlanContext& context, const PlanRequest& request, std::uint64_t limit) {
    GatheredBatch batch;
    SQLite::Database db = db::open_vault_db(context.vault_root);
    batch.projects = db::list_projects_uncounted(db);
    batch.categories = db::list_categories(db);
    for (auto& tag : db::list_tags(db)) batch.tag_names.push_back(std::move(tag.name));
    batch.automation = vault::read_automation_config(context.vault_root);

    const bool selected = request.scope == "selected" && !request.asset_ids.empty();
    try {
        SQLite::Statement st(db, candidate_sql(request, limit, selected));
        if (selected)
            for (std::size_t i = 0; i < request.asset_ids.size(); ++i)
                st.bind(static_cast<int>(i + 1), request.asset_ids[i]);
        while (st.executeStep()) {
            CandidateRow r;
            r.id = db::row::text(st, 0);
            r.title = plan_text_column(st, 1);
            r.file_name = plan_text_column(st, 2).value_or("");
            r.file_rel_path = plan_text_column(st, 3).value_or("");
            r.thumb_rel_path = plan_text_column(st, 4);
            r.sha256 = plan_text_column(st, 5).value_or("");
            r.media_type = plan_text_column(st, 6).value_or("image");
            r.user_prompt = plan_text_column(st, 7);
            r.revised_prompt = plan_text_column(st, 8);
            r.thread_context = plan_text_column(st, 9);
            r.conversation_title = plan_text_column(st, 10);
            r.model = plan_text_column(st, 11);
            r.code_language = plan_text_column(st, 12);
            r.extracted_text = plan_text_column(st, 13);
            r.ocr_text = plan_text_column(st, 14);
            r.width = plan_size_column(st, 15);
            r.height = plan_size_column(st, 16);
            r.project_id = plan_text_column(st, 17);
            r.category_id = plan_text_column(st, 18);
            r.source_created_at = st.getColumn(19).getInt64();
            batch.candidates.push_back(std::move(r));
        }
    } catch (const SQLite::Exception& e) {
        throw AppError(e.what());
    } catch (const db::ColumnError& e) {
        throw AppError(e.what());
    }

    for (std::size_t i = 0; i < batch.candidates.size(); ++i) {
        CandidateRow& r = batch.candidates[i];
        r.tags = candidate_tags(db, r.id);
        if (r.media_type == "image" && !r.ocr_text) batch.needs_recognition.push_back(i);
    }
    return batch;
}

// Recognises the batch's images that never had recognition, in candidate order, on a few
// threads with an index connection each, while the plan goes on with the candidates already
// settled: the model's waits and the recogniser's work overlap instead of adding up. The plan
// waits for a candidate before it reads its texts; a waiting plan recognises the next image
// itself rather than idle (so the batch is recognised even where no thread can be started).
class PlanRecognition {
public:
    PlanRecognition(const PlanContext& context, std::vector<CandidateRow>& candidates, std::vector<std::size_t> pending)
        : context_(context), candidates_(candidates), pending_(std::move(pending)), settled_(candidates.size(), true) {
        for (const std::size_t i : pending_) settled_[i] = false;
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const std::size_t threads = std::min<std::size_t>({kMaxPlanRecognitionThreads, std::max(1u, cores / 2),
                                                           pending_.size()});
        for (std::size_t t = 0; t < threads; ++t) {
            try {
                workers_.emplace_back([this] { work(); });
            } catch (const std::exception&) {
                break;  // the plan's own thread recognises what no worker takes
            }
        }
    }
    ~PlanRecognition() {
        {
            std::lock_guard lock(mutex_);
            abandoned_ = true;
        }
        for (auto& t : workers_) t.join();
    }
    PlanRecognition(const PlanRecognition&) = delete;
    PlanRecognition& operator=(const PlanRecognition&) = delete;

    // Returns once candidate `i` is settled: recognised, failed, or left because the plan stops.
    void wait_for(std::size_t i) {
        std::unique_lock lock(mutex_);
        while (!settled_[i]) {
            if (next_ < pending_.size()) {
                const std::size_t item = pending_[next_++];
                lock.unlock();
                recognise(item, own_db_);
                lock.lock();
                continue;
            }
            changed_.wait(lock);
        }
    }
    void wait_all() {
        for (const std::size_t i : pending_) wait_for(i);
    }
    std::uint64_t enriched() {
        std::lock_guard lock(mutex_);
        return enriched_;
    }

private:
    static constexpr std::size_t kMaxPlanRecognitionThreads = 4;

    void work() {
        std::optional<SQLite::Database> db;
        std::unique_lock lock(mutex_);
        while (!abandoned_ && next_ < pending_.size()) {
            const std::size_t item = pending_[next_++];
            lock.unlock();
            recognise(item, db);
            lock.lock();
        }
    }

    void recognise(std::size_t item, std::optional<SQLite::Database>& db) {
        std::optional<std::string> found;
        bool ran = false;
        if (!(context_.stop && context_.stop->load())) {
            try {
                if (!db) db.emplace(db::open_vault_db(context_.vault_root));
                found = run_ocr_for_single_asset(context_.vault_root, *db, candidates_[item].id, context_.recognise);
                ran = true;
            } catch (const std::exception&) {
                // A failure leaves the candidate as it was.
            }
        }
        std::lock_guard lock(mutex_);
        CandidateRow& r = candidates_[item];
        if (ran) {
            // The image is now marked recognised either way.
            r.ocr_text = found.value_or("");
            if (found && !text::trim(*found).empty()) {
                r.extracted_text = compose_searchable_extracted_text(r.extracted_text, *found, std::nullopt);
                ++enriched_;
            }
        }
        settled_[item] = true;
        changed_.notify_all();
    }

    const PlanContext& context_;
    std::vector<CandidateRow>& candidates_;
    const std::vector<std::size_t> pending_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<bool> settled_;
    std::size_t next_ = 0;
    std::uint64_t enriched_ = 0;
    bool abandoned_ = false;
    std::optional<SQLite::Database> own_db_;
    std::vector<std::thread> workers_;
};

std::string plan_name_key(std::string_view name) { return text::to_lower(text::trim(name)); }

bool is_generic_title(const std::optional<std::string>& title) {
    return !title || text::trim(*title).empty() || is_ugly_generic_filename(*title);
}

// Whether the list holds exactly this text.
bool plan_holds(const std::vector<std::string>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

struct PlanTables {
    std::unordered_map<std::string, std::string> project_names, category_names;  // id -> name
    std::unordered_map<std::string, std::string> project_by_key, category_by_key;  // trimmed lower name -> id
    VisionVocabulary vocabulary;
};

PlanTables build_tables(const GatheredBatch& batch) {
    PlanTables t;
    for (const auto& p : batch.projects) {
        t.project_names[p.id] = p.name;
        t.project_by_key[plan_name_key(p.name)] = p.id;  // a later name of the same key wins
        t.vocabulary.project_names.push_back(p.name);
    }
    for (const auto& c : batch.categories) {
        t.category_names[c.id] = c.name;
        t.category_by_key[plan_name_key(c.name)] = c.id;
        t.vocabulary.category_names.push_back(c.name);
    }
    t.vocabulary.tag_names = batch.tag_names;
    return t;
}

std::optional<std::string> plan_name_of(const std::unordered_map<std::string, std::string>& names,
                                   const std::optional<std::string>& id) {
    if (!id) return std::nullopt;
    auto it = names.find(*id);
    return it == names.end() ? std::nullopt : std::optional<std::string>(it->second);
}

}  // namespace

std::uint64_t clamp_plan_limit(std::optional<std::uint64_t> limit) {
    return std::clamp<std::uint64_t>(limit.value_or(kDefaultPlanLimit), 1, kMaxPlanLimit);
}

bool is_ugly_generic_filename(std::string_view name) {
    const auto dot = name.rfind('.');
    const std::string_view stem = text::trim(dot == std::string_view::npos ? name : name.substr(0, dot));
    if (stem.empty()) return true;
    const std::string lower = text::to_lower(stem);
    for (const std::string_view prefix : kGenericPrefixes)
        if (lower.starts_with(prefix)) return true;
    return std::all_of(stem.begin(), stem.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-' || c == '_';
    });
}

SmartOrganizePlan generate_smart_organize_plan(const PlanContext& context, const PlanRequest& request) {
    const std::uint64_t limit = clamp_plan_limit(request.limit);
    const SmartAiConfig config = load_smart_ai_config(context.config_dir);
    GatheredBatch batch = gather_batch(context, request, limit);
    PlanRecognition recognition(context, batch.candidates, std::move(batch.needs_recognition));
    const PlanTables tables = build_tables(batch);

    std::optional<http_client::Client> client;
    if (request.use_vision_ai && config.enabled && !text::trim(config.base_url).empty()) client.emplace();
    const std::size_t tag_limit = std::clamp<std::uint32_t>(config.max_tags_per_asset, 1, 8);

    SmartOrganizePlan plan;
    plan.scanned_count = batch.candidates.size();
    std::vector<std::optional<std::size_t>> proposal_of(batch.candidates.size());

    for (std::size_t i = 0; i < batch.candidates.size(); ++i) {
        if (context.stop && context.stop->load()) break;
        recognition.wait_for(i);
        const CandidateRow& c = batch.candidates[i];
        // P1, P2: the recognised text and the searchable text it joins.
        const std::string recognised(text::trim(c.ocr_text.value_or("")));
        const std::string composed = compose_searchable_extracted_text(
            c.extracted_text, recognised.empty() ? std::nullopt : std::optional<std::string>(recognised), std::nullopt);
        const std::optional<std::string> searchable =
            composed.empty() ? std::nullopt : std::optional<std::string>(composed);

        // P3: the rules.
        const automation::AutoOrganizeOutcome rules = automation::run_auto_organizer_multimodal(
            batch.automation, batch.categories,
            automation::AutoOrganizeInput{c.media_type, searchable, c.code_language, c.user_prompt, c.revised_prompt,
                                          c.thread_context, c.conversation_title, c.model, c.width, c.height});
        std::optional<std::string> project = rules.project_id;
        std::optional<std::string> category = rules.category_id;
        std::vector<std::string> tags = rules.tags;
        std::optional<std::string> title, caption;
        std::string engine = recognised.empty() ? "heuristic" : "ocr_heuristic";
        std::uint8_t confidence = recognised.empty() ? kHeuristicConfidence : kOcrConfidence;
        std::vector<std::string> reasons;

        // P4, P5: a project named in the asset's texts.
        if (!project) {
            const std::string match = text::to_lower(fmt::format("{} {} {} {}", c.file_name, recognised,
                                                                 c.user_prompt.value_or(""),
                                                                 c.conversation_title.value_or("")));
            for (const auto& p : batch.projects) {
                const std::string key = plan_name_key(p.name);
                if (text::char_count(key) < 2 || match.find(key) == std::string::npos) continue;
                project = p.id;
                reasons.push_back(fmt::format("命中项目名「{}」", p.name));
                confidence = std::max(confidence, kProjectHitConfidence);
                break;
            }
        }

        // P6: a title only in place of a blank or generic one.
        const bool generic_title = is_generic_title(c.title);
        if (generic_title) {
            const auto clean = automation::extract_clean_display_title(c.user_prompt, c.conversation_title);
            if (clean) {
                if (!is_ugly_generic_filename(*clean)) title = *clean;
            } else if (!recognised.empty()) {
                std::string_view rest = recognised;
                while (!rest.empty()) {
                    const auto nl = rest.find('\n');
                    std::string_view line = rest.substr(0, nl);
                    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
                    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                    line = text::trim(line);
                    if (text::char_count(line) < 2) continue;
                    title = std::string(text::take_chars(line, kOcrTitleChars));
                    reasons.push_back("从画面 OCR 提炼标题");
                    break;
                }
            }
        }

        // P7: the model, for the first candidates of the batch.
        if (client && i < kMaxVisionCallsPerPlan) {
            VisionAssetFacts facts;
            if (c.media_type == "image" || c.media_type == "video")
                facts.image_base64 = encode_image_for_vision_ai(context.vault_root, c.id, c.file_rel_path);
            facts.file_name = c.file_name;
            facts.recognised_text = recognised;
            facts.user_prompt = c.user_prompt.value_or("");
            if (const auto answer = analyze_single_asset_with_vision_ai(*client, config, facts, tables.vocabulary, context.stop)) {
                ++plan.ai_enriched_count;
                engine = "vision_ai";
                confidence = kVisionConfidence;
                if (answer->title && generic_title) {
                    const std::string_view t = text::trim(*answer->title);
                    if (!t.empty()) title = std::string(text::take_chars(t, kModelTitleChars));
                }
                if (answer->project_name && !text::trim(*answer->project_name).empty())
                    if (auto it = tables.project_by_key.find(plan_name_key(*answer->project_name));
                        it != tables.project_by_key.end())
                        project = it->second;
                if (answer->category_name && !text::trim(*answer->category_name).empty())
                    if (auto it = tables.category_by_key.find(plan_name_key(*answer->category_name));
                        it != tables.category_by_key.end())
                        category = it->second;
                if (answer->tags)
                    for (const auto& raw : *answer->tags) {
                        std::string_view tag = text::trim(raw);
                        while (!tag.empty() && tag.front() == '#') tag.remove_prefix(1);
                        if (tag.empty()) continue;
                        if (!plan_holds(tags, tag)) tags.emplace_back(tag);
                    }
                if (answer->caption && !text::trim(*answer->caption).empty())
                    caption = std::string(text::trim(*answer->caption));
                if (answer->reason && !text::trim(*answer->reason).empty())
                    reasons.insert(reasons.begin(), std::string(text::trim(*answer->reason)));
            }
        }

        // P8: new tags only, at most the budget.
        std::vector<std::string> proposed;
        for (const auto& raw : tags) {
            if (proposed.size() >= tag_limit) break;
            const std::string_view tag = text::trim(raw);
            if (tag.empty() || plan_holds(c.tags, tag) || plan_holds(proposed, tag)) continue;
            proposed.emplace_back(tag);
        }
        // P9, P10: what the asset already has is no proposal.
        if (project && c.project_id && *project == *c.project_id) project.reset();
        if (category && c.category_id && *category == *c.category_id) category.reset();
        if (!title && !project && !category && proposed.empty() && !caption) continue;
        // P11.
        if (reasons.empty())
            reasons.push_back(recognised.empty() ? "基于模态、提示词与文件名规则匹配" : "结合画面 OCR 与规则分析");

        SmartOrganizeProposal p;
        p.asset_id = c.id;
        const std::string current(text::trim(c.title.value_or("")));
        p.current_title = !current.empty() ? current : !c.file_name.empty() ? c.file_name : c.id;
        p.file_name = c.file_name;
        p.media_type = c.media_type;
        p.thumb_url = db::media_urls_versioned(context.port, context.media_key, c.id,
                                               c.thumb_rel_path.has_value() || c.media_type == "video", c.sha256)
                          .thumb;
        p.suggested_title = std::move(title);
        p.suggested_project_name = plan_name_of(tables.project_names, project);
        p.suggested_project_id = std::move(project);
        p.suggested_category_name = plan_name_of(tables.category_names, category);
        p.suggested_category_id = std::move(category);
        p.suggested_tags = std::move(proposed);
        p.ai_caption = std::move(caption);
        if (!recognised.empty()) {
            std::string flat = recognised;
            std::replace(flat.begin(), flat.end(), '\n', ' ');
            p.ocr_snippet = std::string(text::take_chars(flat, kSnippetChars));
        }
        p.source_engine = std::move(engine);
        p.confidence = confidence;
        for (std::size_t r = 0; r < reasons.size(); ++r) p.reason += (r == 0 ? "" : " · ") + reasons[r];
        proposal_of[i] = plan.proposals.size();
        plan.proposals.push_back(std::move(p));
    }

    recognition.wait_all();
    plan.ocr_enriched_count = recognition.enriched();

    // Sessions over every candidate, with the proposals' tags and projects.
    std::vector<SessionMember> members;
    members.reserve(batch.candidates.size());
    for (std::size_t i = 0; i < batch.candidates.size(); ++i) {
        const CandidateRow& c = batch.candidates[i];
        SessionMember m;
        m.asset_id = c.id;
        m.source_created_at = c.source_created_at;
        m.thumb_url = db::media_urls_versioned(context.port, context.media_key, c.id,
                                               c.thumb_rel_path.has_value() || c.media_type == "video", c.sha256)
                          .thumb;
        if (proposal_of[i]) {
            const SmartOrganizeProposal& p = plan.proposals[*proposal_of[i]];
            m.suggested_tags = &p.suggested_tags;
            m.suggested_project_name = &p.suggested_project_name;
        }
        members.push_back(std::move(m));
    }
    plan.session_clusters = build_session_clusters(std::move(members));
    return plan;
}

}  // namespace brevonix::smart_organize
