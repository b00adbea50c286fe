/*
 * Imports the images of a chat export into a vault, or previews what an import would find. Both
 * paths read the archive once, collecting candidates per conversation while a locator from file id
 * to stored file is built, and resolve ids only after that reading is done. The import then takes
 * candidates oldest first: a file in the archive is ingested, a missing one already in the vault
 * only has its prompts filled in, and another missing one is noted for the backfill queue. Queue
 * changes gather in a delta that is applied once, after the loop.
 */
#include "imports/chatgpt_export_import.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "catalogue/sidecar_writes.h"
#include "common/errors.h"
#include "common/ids.h"
#include "imports/chatgpt_export_source.h"
#include "imports/pending_backfill.h"
#include "common/text.h"
#include "ingest/ingest_core.h"

namespace brevonix::chatgpt_export {

namespace fs = std::filesystem;

namespace {

// Tags as the user typed them, each trimmed and stripped of its leading "#" marks.
std::vector<std::string> cleaned_export_tags(const std::vector<std::string>& tags) {
    // "##cat" becomes "cat", and a tag made only of "#" marks is dropped. Duplicates are kept.
    std::vector<std::string> out;
    for (const std::string& tag : tags) {
        std::string_view t = text::trim(tag);
        while (t.starts_with('#')) t.remove_prefix(1);
        if (!t.empty()) out.emplace_back(t);
    }
    return out;
}

// Copies the candidate's ids, prompts and times over, and adds the project, category and tags that
// the user chose for the whole import.
models::IngestAssetPayload export_ingest_payload(const ExtractedExportCandidate& c, const std::string& stored_path,
                                       const ChatGptExportImportOptions& options, const std::vector<std::string>& tags) {
    models::IngestAssetPayload p;
    p.provider = "chatgpt";
    p.origin_type = c.origin_type;
    p.asset_kind = "primary";
    p.model = c.model;
    p.external_conv_id = c.external_conv_id;
    p.conversation_title = c.conversation_title;
    p.canonical_url = c.canonical_url;
    p.external_msg_id = c.external_msg_id;
    p.external_file_id = c.external_file_id;
    p.previous_external_file_id = c.previous_external_file_id;
    p.previous_external_msg_id = c.previous_external_msg_id;
    p.user_prompt = c.user_prompt;
    p.revised_prompt = c.revised_prompt;
    p.thread_context = c.thread_context;
    // The type is guessed from the name of the stored file, since the candidate carries none.
    p.mime_type = std::string(guess_mime_from_name(stored_path));
    p.width = c.width;
    p.height = c.height;
    p.source_created_at = c.source_created_at;
    p.project_id = options.project_id;
    p.category_id = options.category_id;
    // Without tags the field keeps its default instead of being set to an empty list.
    if (!tags.empty()) p.tags = tags;
    return p;
}

}  // namespace

// Fills only prompts that are NULL in the index; a stored prompt wins, even an empty one. With a
// stored user prompt "a cat" and no revised prompt, only the revised one can come from the export.
void enrich_existing_metadata_only(const fs::path& vault_root, SQLite::Database& db, const ExtractedExportCandidate& c) {
    try {
        std::string id, rel;
        std::optional<std::string> stored_user, stored_revised;
        {
            // The scope finishes the SELECT before the catalogue change starts on the same
            // database.
            SQLite::Statement st(db,
                                 "SELECT id, file_rel_path, user_prompt, revised_prompt FROM assets "
                                 "WHERE provider = 'chatgpt' AND external_file_id = ?1");
            st.bind(1, c.external_file_id);
            if (!st.executeStep()) return;
            id = st.getColumn(0).getString();
            rel = st.getColumn(1).getString();
            if (!st.getColumn(2).isNull()) stored_user = st.getColumn(2).getString();
            if (!st.getColumn(3).isNull()) stored_revised = st.getColumn(3).getString();
        }
        const auto user = stored_user ? stored_user : c.user_prompt;
        const auto revised = stored_revised ? stored_revised : c.revised_prompt;
        // With nothing to fill in, neither the row nor the sidecar is written and the update time
        // stays as it was.
        if (user == stored_user && revised == stored_revised) return;
        const std::int64_t now = vault::now_ms();
        // The index row and the sidecar change together, so that a crash between the two is
        // finished at the next start.
        vault::commit_catalogue_change(
            vault_root, db,
            [&](vault::SidecarWrites& sidecars) {
                SQLite::Statement up(db, "UPDATE assets SET user_prompt = ?1, revised_prompt = ?2, updated_at = ?3 WHERE id = ?4");
                // bind with only an index binds NULL, so a prompt that is still unknown stays
                // NULL.
                if (user) up.bind(1, *user); else up.bind(1);
                if (revised) up.bind(2, *revised); else up.bind(2);
                up.bind(3, static_cast<std::int64_t>(now));
                up.bind(4, id);
                up.exec();
                // Captures by value, so the edit does not depend on these locals still existing
                // when it is run. Row and sidecar get the same timestamp.
                sidecars.edit_prompts(id, rel, [user, revised, now](models::VaultAssetMetaV1& meta) {
                    meta.prompts.user_prompt = user;
                    meta.prompts.revised_prompt = revised;
                    meta.updated_at = now;
                });
                return true;
            },
            [](bool) { return std::optional<vault::UndoEntry>{}; });
    } catch (const std::exception&) {
        // Filling in is a courtesy: the image counts as held either way.
    }
}

// Failures of single images are counted and the loop goes on, while an error in reading the
// archive, the known ids or the queue leaves the function as an exception.
ChatGptExportImportReport import_chatgpt_export(const fs::path& vault_root, SQLite::Database& db,
                                                const ChatGptExportImportOptions& options,
                                                const ExportProgressSink& progress, const std::atomic<bool>* cancel) {
    const ArchiveSource source = detect_archive_source(options.source_path);
    std::vector<ExtractedExportCandidate> candidates;
    // The date window is applied here, after extraction, so an image inside the window can still
    // name a previous image outside it.
    const FileLocatorIndex locator = load_export_conversations_and_index(source, [&](const codec::json& conversation) {
        for (auto& c : extract_candidates_from_conversation(conversation))
            if (in_date_window(c.source_created_at, options.since_ms, options.until_ms)) candidates.push_back(std::move(c));
    });
    // Oldest first across all conversations, so a previous image with an earlier time is handled
    // before the one that continues it. The ids settle equal times.
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        if (a.source_created_at != b.source_created_at) return a.source_created_at < b.source_created_at;
        if (a.external_conv_id != b.external_conv_id) return a.external_conv_id < b.external_conv_id;
        return a.external_file_id < b.external_file_id;
    });
    const std::size_t total = candidates.size();
    // Read once before the loop; images added during this run do not appear in it.
    const auto known = load_existing_chatgpt_file_ids(db);
    ExportImageReader images(source);

    const PendingBackfillStore at_start = read_pending_backfill(vault_root, &db);
    // Holds the ids queued at the start and follows each change made below, so that one file id is
    // queued at most once.
    std::unordered_set<std::string> pending;
    for (const auto& item : at_start.items) pending.insert(item.external_file_id);
    PendingBackfillDelta delta;
    const std::vector<std::string> tags = cleaned_export_tags(options.tags);

    ChatGptExportImportReport report;
    // Reads the report by reference, so each event carries the counts of that moment. An exception
    // from the sink is dropped, so a failing listener cannot stop the import.
    auto send = [&](std::string phase, std::size_t processed, std::optional<std::string> title) {
        if (!progress) return;
        try {
            progress(ChatGptExportProgressEvent{std::move(phase), processed, total, report.added, report.skipped_existing,
                                                report.missing_remote, std::move(title)});
        } catch (const std::exception&) {
        }
    };

    std::size_t handled = 0;
    for (std::size_t i = 0; i < total; ++i) {
        // Checked between images, so one already begun is finished. After the break the queue
        // changes are still saved and "done" is still sent.
        if (cancel && cancel->load()) {
            report.cancelled = true;
            break;
        }
        const ExtractedExportCandidate& c = candidates[i];
        // Sends every fourth image and the last: with 10 candidates, at 0, 4, 8 and 9. The number
        // tells how many were handled before this one.
        if (i % 4 == 0 || i + 1 == total) send("importing", i, c.conversation_title);
        ++handled;
        const auto stored = locator.resolve(c.external_file_id);
        if (stored) {
            const auto bytes = images.read(*stored);
            // An unreadable or empty file counts as failed, not as missing, and an id that was
            // already pending stays in the queue.
            if (!bytes || bytes->empty()) {
                ++report.failed;
                continue;
            }
            try {
                const auto result = vault::ingest_asset_bytes_with_edge_override(
                    vault_root, db, export_ingest_payload(c, *stored, options, tags), *bytes, std::nullopt);
                // The ingest step decides on duplicates, so a file in the archive goes through it
                // even when its id is already known.
                if (result.deduplicated) {
                    ++report.skipped_existing;
                } else {
                    report.imported_asset_ids.push_back(result.asset_id);
                    ++report.added;
                }
            } catch (const std::exception&) {
                ++report.failed;
                continue;
            }
            // Reached for new and deduplicated images alike, since the vault now holds the image
            // in both cases. The id is also taken out of this run's additions, so the delta does
            // not add and remove the same file.
            if (pending.erase(c.external_file_id) > 0) {
                delta.removed.insert(c.external_file_id);
                std::erase_if(delta.added, [&](const auto& item) { return item.external_file_id == c.external_file_id; });
            }
        } else if (!known.empty() && known.contains(c.external_file_id)) {
            enrich_existing_metadata_only(vault_root, db, c);
            ++report.skipped_existing;
        } else {
            ++report.missing_remote;
            // The insert succeeds only for an id not yet pending; a repeated one raises the
            // missing count but adds no second entry.
            if (pending.insert(c.external_file_id).second)
                delta.added.push_back(PendingBackfillItem{"chatgpt", c.external_conv_id, c.conversation_title,
                                                          c.external_file_id, c.external_msg_id, c.source_created_at,
                                                          c.user_prompt});
        }
    }
    // Equals the total after a full run and is smaller after a cancellation. Failed images are
    // included.
    report.scanned = handled;

    try {
        report.pending_backfill_total = apply_pending_backfill_delta(vault_root, delta, vault::now_ms()).items.size();
    } catch (const std::exception&) {
        // The queue on disk stays as it was; the report counts what this run holds.
        report.pending_backfill_total = pending.size();
    }
    send("done", handled, std::nullopt);
    return report;
}

// Does not ingest or touch the queue. The conversation totals and the overall time span ignore the
// date window; the matched counts and the samples respect it.
ChatGptExportPreview inspect_chatgpt_export(SQLite::Database& db, const std::string& source_path,
                                            std::optional<std::int64_t> since_ms, std::optional<std::int64_t> until_ms) {
    const ArchiveSource source = detect_archive_source(source_path);
    ChatGptExportPreview preview;
    preview.source_path = source_path;
    preview.source_kind = std::string(source.source_kind());

    // Candidates are only counted once the locator is complete, which comes with the last
    // document: until then each conversation's window candidates keep just their file ids.
    struct Conversation {
        std::string id;
        std::string title;
        std::vector<std::string> window_file_ids;
        std::int64_t latest = 0;
    };
    std::vector<Conversation> with_images;
    const FileLocatorIndex locator = load_export_conversations_and_index(source, [&](const codec::json& conversation) {
        ++preview.total_conversations;
        const auto candidates = extract_candidates_from_conversation(conversation);
        if (candidates.empty()) return;
        ++preview.conversations_with_images;
        preview.total_ai_images += candidates.size();
        Conversation conv{candidates.front().external_conv_id,
                          candidates.front().conversation_title.value_or(kUntitledConversation), {}, 0};
        for (const auto& c : candidates) {
            // value_or makes the first image compare with itself, so it sets both ends of the
            // span.
            preview.earliest_ts = std::min(preview.earliest_ts.value_or(c.source_created_at), c.source_created_at);
            preview.latest_ts = std::max(preview.latest_ts.value_or(c.source_created_at), c.source_created_at);
            if (!in_date_window(c.source_created_at, since_ms, until_ms)) continue;
            // The empty check lets the first image in the window set the value, whatever its time.
            if (conv.window_file_ids.empty() || c.source_created_at > conv.latest) conv.latest = c.source_created_at;
            conv.window_file_ids.push_back(c.external_file_id);
        }
        if (!conv.window_file_ids.empty()) with_images.push_back(std::move(conv));
    });

    const auto known = load_existing_chatgpt_file_ids(db);
    for (const Conversation& conv : with_images) {
        for (const std::string& file_id : conv.window_file_ids) {
            ++preview.matched_images;
            // Each matched image lands in exactly one of three counters, so they add up to
            // matched_images. Being in the vault is tested first, so an image that is also in the
            // archive counts as already held.
            if (!known.empty() && known.contains(file_id))
                ++preview.already_in_vault;
            else if (locator.resolve(file_id))
                ++preview.available_local_files;
            else
                ++preview.missing_remote_files;
        }
    }
    // Sorts pointers instead of copying conversations; with_images must not grow from here on, or
    // they would dangle.
    std::vector<const Conversation*> order;
    for (const auto& conv : with_images) order.push_back(&conv);
    std::stable_sort(order.begin(), order.end(), [](const Conversation* a, const Conversation* b) { return a->latest > b->latest; });
    // Shows the conversations with the newest matching images, each with its number of images in
    // the window.
    for (std::size_t i = 0; i < order.size() && i < kMaxSampleConversations; ++i)
        preview.sample_conversations.push_back(
            ExportSampleConv{order[i]->id, order[i]->title, order[i]->window_file_ids.size(), order[i]->latest});
    return preview;
}

}  // namespace brevonix::chatgpt_export
