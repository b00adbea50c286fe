/*
 * Carries the companion's edits into the vault's catalogue. Each handler parses and checks its
 * request first, then hands a closure that owns its inputs to run_blocking. Inside,
 * refusing_with_400 turns expected failures into 400 answers around the whole job: opening the
 * index, editing, announcing and building the answer. The asset patch, the lineage cover and the
 * filing of a conversation go through run_undoable, while project creation and the template edits
 * call the vault directly. An edit is announced before its answer is read back, so the interface
 * hears of it even when that reading fails.
 */
#include "rpc/companion_write_routes.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <filesystem>

#include "catalogue/batch_edit.h"
#include "catalogue/collections.h"
#include "catalogue/lineage_cover.h"
#include "catalogue/organization.h"
#include "catalogue/taxonomy.h"
#include "commands/catalogue.h"
#include "common/errors.h"
#include "common/io_error.h"
#include "common/text.h"
#include "core/core_services.h"
#include "db/asset_detail.h"
#include "db/catalogue.h"
#include "db/open.h"
#include "db/sql_row.h"
#include "rpc/request_bodies.h"

namespace brevonix::rpc {

// Named rather than anonymous: the core is compiled in unity batches.
namespace companion_writes {

namespace fs = std::filesystem;

// Runs the route's vault work; a failure of the index, the files or the catalogue becomes
// 400 with its own text. Anything else is a failed task and the server answers 500.
template <class Fn>
HttpResponse refusing_with_400(Fn&& work) {
    try {
        return work();
    } catch (const HttpError&) {
        // A status already chosen inside the work keeps its code and text. This clause stands
        // first so that no clause below can turn it into a 400.
        throw;
    } catch (const AppError& e) {
        throw HttpError(400, e.what());
    } catch (const IoError& e) {
        throw HttpError(400, e.what());
    } catch (const codec::DecodeError& e) {
        throw HttpError(400, e.what());
    } catch (const SQLite::Exception& e) {
        throw HttpError(400, e.what());
    } catch (const db::ColumnError& e) {
        throw HttpError(400, e.what());
    } catch (const fs::filesystem_error& e) {
        throw HttpError(400, e.what());
    }
}

// The interface re-reads what it shows; a window that cannot hear it changes nothing here.
void announce_change(const RpcContext& ctx, const std::string& payload) {
    // The payload is the asset's id when one asset was edited, and empty for projects,
    // conversations and templates, where no single asset stands for the change.
    if (!ctx.events) return;
    try {
        ctx.events->emit(kAssetsUpdatedEvent, payload);
    } catch (const std::exception&) {
    }
}

// An undoable catalogue edit: its entry goes onto the desktop's undo history, also when the
// index committed but sidecars stayed behind (the change stands, so it stays undoable and
// the interface hears of it before the failure is answered).
template <class Operation>
auto run_undoable(const RpcContext& ctx, const std::string& event_payload, Operation&& operation) {
    // On success the announcement is left to the caller, which may have a reason to stay quiet, as
    // the conversation filing does when nothing changed. On a sidecar failure the rethrow skips
    // the caller's own announcement, so it has to be made here.
    try {
        return vault::run_and_push(*ctx.state, std::forward<Operation>(operation));
    } catch (const vault::SidecarWriteError&) {
        announce_change(ctx, event_payload);
        throw;
    }
}

// The conversation a chat service's id names: with a provider, that provider's; without,
// the most recently captured of any provider.
std::optional<std::string> find_conversation(SQLite::Database& db, const std::string& provider,
                                             const std::string& external_conv_id) {
    // The return type is spelled out because the two returns, nullopt and a text, would otherwise
    // not agree on one.
    return db::sqlite_errors_as_app_errors([&]() -> std::optional<std::string> {
        const bool by_provider = !provider.empty();
        // Only the first row is read. If two providers both have a conversation "abc", captured at
        // 100 and at 200, a call without a provider gets the one captured at 200.
        SQLite::Statement st(db, by_provider
                                     ? "SELECT id FROM conversations WHERE provider = ?1 AND external_conv_id = ?2"
                                     : "SELECT id FROM conversations WHERE external_conv_id = ?1 "
                                       "ORDER BY last_captured_at DESC LIMIT 1");
        if (by_provider) {
            st.bind(1, provider);
            st.bind(2, external_conv_id);
        } else {
            st.bind(1, external_conv_id);
        }
        // No match is an ordinary result, not an error: the caller answers it with 200 and no
        // conversation id.
        if (!st.executeStep()) return std::nullopt;
        return db::row::text(st, 0);
    });
}

// The conversation's assets that are not in the Trash, in the index's order.
std::vector<std::string> live_conversation_assets(SQLite::Database& db, const std::string& conversation_id) {
    return db::sqlite_errors_as_app_errors([&] {
        SQLite::Statement st(db, "SELECT id FROM assets WHERE conversation_id = ?1 AND is_archived = 0");
        st.bind(1, conversation_id);
        std::vector<std::string> ids;
        // A row whose id is not stored as text, for instance NULL, is passed over instead of being
        // converted, so it never reaches the batch edit.
        while (st.executeStep())
            if (st.getColumn(0).isText()) ids.push_back(st.getColumn(0).getString());
        return ids;
    });
}

// The template list as the companion shows it: thumbnail links that carry the extension key.
HttpResponse templates_answer(const VaultContext& vc, std::vector<models::PromptTemplateRecord> templates) {
    // The template edits work from the vault root alone and hold no connection, so the index is
    // opened here, just to hydrate the list.
    SQLite::Database db = db::open_vault_db(vc.vault_root);
    TemplatesListResp resp{db::hydrate_prompt_templates(db, std::move(templates), vc.port, vc.extension_media_key)};
    return HttpResponse::json(200, codec::compact(resp));
}

}  // namespace companion_writes

// Applies the sent fields to the asset named in the path, then reads the asset back over the same
// connection, so the answer shows what the index holds after the edit and not what the browser
// sent.
HttpResponse handle_patch_asset(const RpcContext& ctx, const RouteRequest& req) {
    RpcPatchAssetBody body = read_json_body<RpcPatchAssetBody>(req);
    std::string id = req.param("id");
    // The id comes straight from the path and must pass this check before any vault code uses it.
    ensure_safe_id(id);
    VaultContext vc = auth_vault_context(req.http, ctx);
    // Extra project links and annotations are never touched from the browser.
    vault::UpdateAssetMetaPatch patch{.asset_id = std::move(id),
                                      .title = std::move(body.title),
                                      .project_id = std::move(body.project_id),
                                      .category_id = std::move(body.category_id),
                                      .tags = std::move(body.tags),
                                      .rating = body.rating,
                                      .is_favorite = body.is_favorite,
                                      .is_archived = body.is_archived,
                                      .notes = std::move(body.notes),
                                      .workflow_status = std::move(body.workflow_status),
                                      .publish_records = std::move(body.publish_records)};
    // The closure takes a copy of the context and owns the credentials' result and the patch. It
    // does not touch the request, so nothing in it depends on the request's lifetime.
    return run_blocking([ctx, vc = std::move(vc), patch = std::move(patch)] {
        return companion_writes::refusing_with_400([&] {
            SQLite::Database db = db::open_vault_db(vc.vault_root);
            // The inner lambda may capture by reference because it runs within this call, while
            // the connection and the patch are still alive.
            companion_writes::run_undoable(ctx, patch.asset_id, [&] {
                return vault::update_asset_organization_with_undo(vc.vault_root, db, patch);
            });
            companion_writes::announce_change(ctx, patch.asset_id);
            auto detail = db::get_asset_detail(db, vc.vault_root, patch.asset_id, vc.port, vc.extension_media_key);
            return HttpResponse::json(200, codec::compact(detail.item));
        });
    });
}

// The path's id is the whole request, so no body is read. The result of the undoable edit is
// dropped, since the answer only confirms the id.
HttpResponse handle_set_cover(const RpcContext& ctx, const RouteRequest& req) {
    std::string id = req.param("id");
    ensure_safe_id(id);
    VaultContext vc = auth_vault_context(req.http, ctx);
    return run_blocking([ctx, vc = std::move(vc), id = std::move(id)] {
        return companion_writes::refusing_with_400([&] {
            SQLite::Database db = db::open_vault_db(vc.vault_root);
            companion_writes::run_undoable(ctx, id,
                                           [&] { return vault::set_lineage_cover_with_undo(vc.vault_root, db, id); });
            companion_writes::announce_change(ctx, id);
            return HttpResponse::json(200, codec::dump_compact(codec::json{{"asset_id", id}, {"ok", true}}));
        });
    });
}

HttpResponse handle_create_project(const RpcContext& ctx, const RouteRequest& req) {
    CreateProjectBody body = read_json_body<CreateProjectBody>(req);
    VaultContext vc = auth_vault_context(req.http, ctx);
    // Trimming only decides whether the name is blank. The name itself is passed on as sent, so "
    // Ads " is accepted with its spaces.
    if (text::trim(body.name).empty()) throw HttpError(400, "Project name cannot be empty");
    // A missing, empty or blank colour gives the default. Any other text goes on unchanged, as
    // this route does not check that it is a colour.
    std::string color = body.color && !text::trim(*body.color).empty() ? *body.color : kCompanionProjectColor;
    return run_blocking([ctx, vc = std::move(vc), name = std::move(body.name), color = std::move(color)] {
        return companion_writes::refusing_with_400([&] {
            SQLite::Database db = db::open_vault_db(vc.vault_root);
            // The project list of `vault.json` is rewritten from the index as part of the creation.
            CreateProjectResp resp;
            resp.project_id = vault::create_project(vc.vault_root, db, name, color, std::nullopt, std::nullopt);
            companion_writes::announce_change(ctx, "");
            // Read after the creation, so that the list includes the new project.
            resp.projects = db::list_projects(db);
            return HttpResponse::json(200, codec::compact(resp));
        });
    });
}

// Files a conversation's live assets into a project and answers 200 in three cases: an unknown
// conversation gives count 0 and no id, a known one without live assets gives count 0 and its id,
// and otherwise the count comes from the batch edit.
HttpResponse handle_bind_conversation_project(const RpcContext& ctx, const RouteRequest& req) {
    BindConversationProjectBody body = read_json_body<BindConversationProjectBody>(req);
    VaultContext vc = auth_vault_context(req.http, ctx);
    // Trimmed into a string of its own, because the body is moved into the closure below and a
    // view into it must not outlive that move.
    std::string external_conv_id(text::trim(body.external_conv_id));
    if (external_conv_id.empty()) throw HttpError(400, "external_conv_id is required");
    // A missing provider and a blank one both become the empty string, which find_conversation
    // takes as a search across all providers.
    std::string provider = body.provider ? std::string(text::trim(*body.provider)) : std::string();
    return run_blocking([ctx, vc = std::move(vc), body = std::move(body),
                         external_conv_id = std::move(external_conv_id), provider = std::move(provider)] {
        return companion_writes::refusing_with_400([&] {
            SQLite::Database db = db::open_vault_db(vc.vault_root);
            BindConversationProjectResp resp;
            resp.conversation_id = companion_writes::find_conversation(db, provider, external_conv_id);
            if (!resp.conversation_id) return HttpResponse::json(200, codec::compact(resp));
            vault::BatchUpdatePatch batch;
            batch.asset_ids = companion_writes::live_conversation_assets(db, *resp.conversation_id);
            // Returning before the batch edit keeps an empty step off the undo history.
            if (batch.asset_ids.empty()) return HttpResponse::json(200, codec::compact(resp));
            batch.project_id = body.project_id;
            batch.add_tags = body.add_tags;
            // One entry for the whole conversation: one undo step reverses the filing.
            resp.updated_count = companion_writes::run_undoable(ctx, "", [&] {
                                     return vault::batch_update_assets_with_undo(vc.vault_root, db, batch);
                                 }).count;
            // A batch that changed nothing is not announced, which spares the interface a needless
            // refresh.
            if (resp.updated_count > 0) companion_writes::announce_change(ctx, "");
            return HttpResponse::json(200, codec::compact(resp));
        });
    });
}

// Stores the template and answers with the full list. Title and content are tested for blankness
// on trimmed views but handed on as sent, so leading spaces or line breaks in a prompt are kept.
HttpResponse handle_upsert_template(const RpcContext& ctx, const RouteRequest& req) {
    auto tpl = read_json_body<models::PromptTemplateRecord>(req);
    VaultContext vc = auth_vault_context(req.http, ctx);
    if (text::trim(tpl.title).empty() || text::trim(tpl.content).empty())
        throw HttpError(400, "Template title and content are required");
    // Mutable, so that the template can be moved out of the closure rather than copied. The
    // closure is therefore good for one run only.
    return run_blocking([ctx, vc = std::move(vc), tpl = std::move(tpl)]() mutable {
        return companion_writes::refusing_with_400([&] {
            auto templates = vault::upsert_prompt_template(vc.vault_root, std::move(tpl));
            companion_writes::announce_change(ctx, "");
            return companion_writes::templates_answer(vc, std::move(templates));
        });
    });
}

// Takes the id from the path and reads no body. The vault call returns the templates that remain,
// and these are answered in the same form as after an upsert.
HttpResponse handle_delete_template(const RpcContext& ctx, const RouteRequest& req) {
    std::string id = req.param("id");
    ensure_safe_id(id);
    VaultContext vc = auth_vault_context(req.http, ctx);
    return run_blocking([ctx, vc = std::move(vc), id = std::move(id)] {
        return companion_writes::refusing_with_400([&] {
            auto templates = vault::delete_prompt_template(vc.vault_root, id);
            companion_writes::announce_change(ctx, "");
            return companion_writes::templates_answer(vc, std::move(templates));
        });
    });
}

}  // namespace brevonix::rpc
