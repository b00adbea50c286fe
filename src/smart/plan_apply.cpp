/*
 * Writes the kept proposals into the index and queues matching sidecar edits, all inside one
 * catalogue change. Each item passes through two independent steps, first its caption and then its
 * organisation patch, and each step has its own savepoint. A step that throws loses its index
 * writes and its queued sidecar edits together, so the two stores stay in step and the remaining
 * items still run. The undo and redo actions of the successful patches are gathered along the way
 * and joined into one entry at the end.
 */
#include "smart/plan_apply.h"

#include <SQLiteCpp/Statement.h>

#include <fmt/format.h>

#include <algorithm>

#include "catalogue/organization.h"
#include "catalogue/sidecar_writes.h"
#include "catalogue/taxonomy.h"
#include "common/text.h"
#include "db/asset_texts.h"
#include "db/sql_row.h"
#include "smart/text_recognition.h"

namespace brevonix::smart_organize {

namespace {

struct CaptionRow {
    std::string file_rel_path;
    std::optional<std::string> extracted_text;
    std::optional<std::string> ocr_text;
};

std::optional<CaptionRow> read_caption_row(SQLite::Database& db, const std::string& asset_id) {
    // The text comes from a subquery, so an asset without an asset_texts row is still found, with
    // a null extracted_text.
    SQLite::Statement st(db,
                         "SELECT a.file_rel_path, (SELECT t.extracted_text FROM asset_texts t WHERE t.asset_rowid = "
                         "a.rowid), a.ocr_text FROM assets a WHERE a.id = ?1");
    st.bind(1, asset_id);
    if (!st.executeStep()) return std::nullopt;
    return CaptionRow{db::row::text(st, 0), db::row::opt_text(st, 1), db::row::opt_text(st, 2)};
}

// The caption into the index and (queued) into the sidecar; false when the asset has no row.
bool store_caption(SQLite::Database& db, vault::SidecarWrites& sidecars, const std::string& asset_id,
                   const std::string& caption) {
    const auto row = read_caption_row(db, asset_id);
    if (!row) return false;
    // Built once from the texts read before the update, so the index and the sidecar receive the
    // same string.
    const std::string searchable = compose_searchable_extracted_text(row->extracted_text, row->ocr_text, caption);
    SQLite::Statement st(db, "UPDATE assets SET ai_caption = ?2 WHERE id = ?1");
    st.bind(1, asset_id);
    st.bind(2, caption);
    st.exec();
    db::set_extracted_text(db, asset_id, searchable);
    // The edit is queued, so the lambda holds its own copies of the strings instead of references
    // to locals that end with this call.
    sidecars.edit(asset_id, row->file_rel_path, [caption, searchable](models::VaultAssetMetaV1& meta) {
        meta.extracted_text = searchable;
        // A missing or non-object extra_meta becomes an empty object so the key can be set; an
        // existing object keeps its other keys.
        if (!meta.extra_meta || !meta.extra_meta->is_object()) meta.extra_meta = codec::json::object();
        (*meta.extra_meta)["ai_caption"] = caption;
    });
    return true;
}

// The asset's tags as the index lists them, then the proposed ones it lacks.
std::vector<std::string> tags_with(SQLite::Database& db, const std::string& asset_id,
                                   const std::vector<std::string>& proposed) {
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
        tags.clear();
    }
    // Each name is compared with the growing list, so repeats within the proposal drop out too:
    // tags {"a"} with proposed {" a ", "b", "b", ""} give {"a", "b"}. The match is exact,
    // including case.
    for (const auto& raw : proposed) {
        const std::string_view tag = text::trim(raw);
        if (tag.empty() || std::find(tags.begin(), tags.end(), tag) != tags.end()) continue;
        tags.emplace_back(tag);
    }
    return tags;
}

}  // namespace

vault::UndoableCount apply_smart_organize_plan(const std::filesystem::path& vault_root, SQLite::Database& db,
                                               const std::vector<ApplySmartProposalItem>& items) {
    if (items.empty()) return {};
    std::vector<std::string> added;
    vault::UndoableCount result = vault::commit_catalogue_change(
        vault_root, db,
        [&](vault::SidecarWrites& sidecars) {
            vault::UndoableCount r;
            // The list lives outside this callback, so it is emptied here to hold only names from
            // the current run.
            added.clear();
            std::vector<vault::UndoAction> redo;
            std::vector<std::vector<vault::UndoAction>> undo_by_item;
            for (const ApplySmartProposalItem& item : items) {
                // The caption stays even when the organisation change below fails.
                if (item.ai_caption && !text::trim(*item.ai_caption).empty()) {
                    const std::size_t queued = sidecars.size();
                    try {
                        vault::IndexSavepoint savepoint(db);
                        (void)store_caption(db, sidecars, item.asset_id, std::string(text::trim(*item.ai_caption)));
                        savepoint.release();
                    } catch (const std::exception&) {
                        sidecars.truncate(queued);
                    }
                }
                vault::UpdateAssetMetaPatch patch{.asset_id = item.asset_id,
                                                  .title = item.title,
                                                  .project_id = item.project_id,
                                                  .category_id = item.category_id};
                // The patch carries the complete tag list, not just the additions, hence the merge
                // with the current tags. With no proposed tags it stays unset.
                if (!item.tags.empty()) patch.tags = tags_with(db, item.asset_id, item.tags);
                if (!patch.title && !patch.project_id && !patch.category_id && !patch.tags) {
                    if (item.ai_caption) ++r.count;
                    continue;
                }
                // Measured after the caption step, so a failure below drops only this patch's
                // edits and keeps the queued caption.
                const std::size_t queued = sidecars.size();
                const std::size_t added_before = added.size();
                try {
                    vault::IndexSavepoint savepoint(db);
                    auto entry = vault::update_asset_organization_with_undo_in(db, patch, sidecars, &added);
                    savepoint.release();
                    ++r.count;
                    // A patch may succeed without an entry; the item still counts but adds nothing
                    // to undo.
                    if (entry) {
                        for (auto& a : entry->redo) redo.push_back(std::move(a));
                        undo_by_item.push_back(std::move(entry->undo));
                    }
                } catch (const std::exception&) {
                    sidecars.truncate(queued);  // its index part was rolled back
                    added.resize(added_before);
                }
            }
            if (!redo.empty()) {
                // Items are reversed but the actions within each keep their order: {a1, a2} then
                // {b1} becomes {b1, a1, a2}. When two items touch the same asset, the later change
                // is therefore undone first.
                std::vector<vault::UndoAction> undo;
                for (auto it = undo_by_item.rbegin(); it != undo_by_item.rend(); ++it)
                    for (auto& a : *it) undo.push_back(std::move(a));
                r.entry = vault::UndoEntry{fmt::format("AI 智能整理应用 {} 项提案", r.count), std::move(undo),
                                           std::move(redo)};
            }
            return r;
        },
        [](const vault::UndoableCount& r) { return r.entry; });
    // Reached only after the change has returned, with names from failed items already cut from
    // the list.
    vault::remember_given_style_tags(vault_root, added);
    return result;
}

}  // namespace brevonix::smart_organize
