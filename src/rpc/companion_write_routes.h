#pragma once
// The companion's edits of the vault: one asset's organisation fields and its lineage cover,
// a new project, a captured conversation filed into a project, and prompt templates. Each
// route reads its body first, checks the identifier and then the caller, does its index and
// file work on the blocking pool with its own connection, pushes the undo entry the edit
// returns (so the desktop's undo reverts a browser edit) and announces the change to the
// interface with "vault://assets-updated".
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/prompt_template.h"
#include "models/vault_manifest.h"
#include "rpc/guards.h"

namespace brevonix::rpc {

inline constexpr const char* kAssetsUpdatedEvent = "vault://assets-updated";
// The colour of a project created from the browser when none is sent.
inline constexpr const char* kCompanionProjectColor = "#5eb3b8";

struct CreateProjectResp {
    static constexpr std::string_view kRecordName = "CreateProjectResp";
    std::string project_id;
    std::vector<models::ProjectRecord> projects;
    template <class F>
    void fields(F& f) {
        f.req("project_id", project_id);
        f.req("projects", projects);
    }
};

struct BindConversationProjectResp {
    static constexpr std::string_view kRecordName = "BindConversationProjectResp";
    std::uint64_t updated_count = 0;
    std::optional<std::string> conversation_id;
    template <class F>
    void fields(F& f) {
        f.req("updated_count", updated_count);
        f.opt("conversation_id", conversation_id);
    }
};

struct TemplatesListResp {
    static constexpr std::string_view kRecordName = "TemplatesListResp";
    std::vector<models::PromptTemplateRecord> templates;
    template <class F>
    void fields(F& f) {
        f.req("templates", templates);
    }
};

// POST "/v1/assets/:id/patch": the asset's list item after the change.
HttpResponse handle_patch_asset(const RpcContext& ctx, const RouteRequest& req);
// POST "/v1/assets/:id/cover": {"asset_id":…,"ok":true}.
HttpResponse handle_set_cover(const RpcContext& ctx, const RouteRequest& req);
// POST "/v1/projects/create": the new id and every project.
HttpResponse handle_create_project(const RpcContext& ctx, const RouteRequest& req);
// POST "/v1/conversations/bind-project": how many assets changed and the conversation found.
HttpResponse handle_bind_conversation_project(const RpcContext& ctx, const RouteRequest& req);
// POST "/v1/templates/upsert" and POST "/v1/templates/:id/delete": every template after it.
HttpResponse handle_upsert_template(const RpcContext& ctx, const RouteRequest& req);
HttpResponse handle_delete_template(const RpcContext& ctx, const RouteRequest& req);

}  // namespace brevonix::rpc
