#pragma once
// The JSON bodies of the loopback routes, read by the framework before any guard runs so
// that a malformed body is refused for its body first.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"
#include "core/extension_hub_state.h"
#include "models/annotation.h"

namespace brevonix::rpc {

struct PairReqBody {
    static constexpr std::string_view kRecordName = "PairReqBody";
    std::string extension_id;
    std::optional<std::string> browser_name;
    std::string nonce;
    template <class F>
    void fields(F& f) {
        f.req("extension_id", extension_id);
        f.opt("browser_name", browser_name);
        f.req("nonce", nonce);
    }
};

struct FocusDesktopBody {
    static constexpr std::string_view kRecordName = "FocusDesktopBody";
    std::optional<std::string> asset_id;
    std::optional<std::string> open_modal;
    template <class F>
    void fields(F& f) {
        f.opt("asset_id", asset_id);
        f.opt("open_modal", open_modal);
    }
};

struct ExtensionFetchFailedBody {
    static constexpr std::string_view kRecordName = "ExtensionFetchFailedBody";
    std::string discovered_id;
    std::string error;
    template <class F>
    void fields(F& f) {
        f.req("discovered_id", discovered_id);
        f.req("error", error);
    }
};

// What the extension reports as discovered: {"items": [...]} or one item on its own, tried in
// that order. A batch with one unreadable item is read as a single item, which then needs its
// own "url".
struct DiscoveredReportBody {
    std::vector<extension_hub::DiscoveredResourceInput> items;
};

struct DiscoveredReportBatch {
    static constexpr std::string_view kRecordName = "DiscoveredReportBatch";
    std::vector<extension_hub::DiscoveredResourceInput> items;
    template <class F>
    void fields(F& f) {
        f.req("items", items);
    }
};

struct McpCallRequest {
    static constexpr std::string_view kRecordName = "McpCallRequest";
    std::string tool;
    std::optional<codec::json> arguments;
    std::optional<std::string> client_name;
    std::optional<std::string> client_version;
    template <class F>
    void fields(F& f) {
        f.req("tool", tool);
        f.opt("arguments", arguments);
        f.opt("client_name", client_name);
        f.opt("client_version", client_version);
    }
};

struct RpcAssetSearchBody {
    static constexpr std::string_view kRecordName = "RpcAssetSearchBody";
    std::optional<std::string> search, media_type, project_id, category_id, tag, provider, external_conv_id, aspect,
        color_family, sort_by;
    std::optional<bool> favorites_only, has_psd_only;
    std::optional<std::int32_t> min_rating;
    std::optional<bool> collapse_lineage;
    std::optional<std::uint32_t> limit, offset;
    template <class F>
    void fields(F& f) {
        f.opt("search", search);
        f.opt("media_type", media_type);
        f.opt("project_id", project_id);
        f.opt("category_id", category_id);
        f.opt("tag", tag);
        f.opt("provider", provider);
        f.opt("external_conv_id", external_conv_id);
        f.opt("aspect", aspect);
        f.opt("color_family", color_family);
        f.opt("sort_by", sort_by);
        f.opt("favorites_only", favorites_only);
        f.opt("has_psd_only", has_psd_only);
        f.opt("min_rating", min_rating);
        f.opt("collapse_lineage", collapse_lineage);
        f.opt("limit", limit);
        f.opt("offset", offset);
    }
};

struct RpcPatchAssetBody {
    static constexpr std::string_view kRecordName = "RpcPatchAssetBody";
    std::optional<std::string> title, project_id, category_id;
    std::optional<std::vector<std::string>> tags;
    std::optional<std::int32_t> rating;
    std::optional<bool> is_favorite, is_archived;
    std::optional<std::string> notes, workflow_status;
    std::optional<std::vector<models::PublishRecord>> publish_records;
    template <class F>
    void fields(F& f) {
        f.opt("title", title);
        f.opt("project_id", project_id);
        f.opt("category_id", category_id);
        f.opt("tags", tags);
        f.opt("rating", rating);
        f.opt("is_favorite", is_favorite);
        f.opt("is_archived", is_archived);
        f.opt("notes", notes);
        f.opt("workflow_status", workflow_status);
        f.opt("publish_records", publish_records);
    }
};

struct CheckExistingBody {
    static constexpr std::string_view kRecordName = "CheckExistingBody";
    std::string provider;
    std::vector<std::string> external_file_ids;
    template <class F>
    void fields(F& f) {
        f.req("provider", provider);
        f.req("external_file_ids", external_file_ids);
    }
};

struct CreateProjectBody {
    static constexpr std::string_view kRecordName = "CreateProjectBody";
    std::string name;
    std::optional<std::string> color;
    template <class F>
    void fields(F& f) {
        f.req("name", name);
        f.opt("color", color);
    }
};

struct BindConversationProjectBody {
    static constexpr std::string_view kRecordName = "BindConversationProjectBody";
    std::optional<std::string> provider;
    std::string external_conv_id;
    std::optional<std::string> project_id;
    std::optional<std::vector<std::string>> add_tags;
    template <class F>
    void fields(F& f) {
        f.opt("provider", provider);
        f.req("external_conv_id", external_conv_id);
        f.opt("project_id", project_id);
        f.opt("add_tags", add_tags);
    }
};

struct CreateIntentBody {
    static constexpr std::string_view kRecordName = "CreateIntentBody";
    std::optional<std::string> target_provider, primary_asset_id;
    std::optional<std::vector<std::string>> ref_asset_ids;
    std::optional<std::string> draft_prompt;
    template <class F>
    void fields(F& f) {
        f.opt("target_provider", target_provider);
        f.opt("primary_asset_id", primary_asset_id);
        f.opt("ref_asset_ids", ref_asset_ids);
        f.opt("draft_prompt", draft_prompt);
    }
};

}  // namespace brevonix::rpc

namespace brevonix::codec {

template <>
struct Codec<rpc::DiscoveredReportBody> {
    static constexpr std::string_view expected = "a batch of discovered resources or one resource";
    static void decode(Reader& r, const ojson& v, rpc::DiscoveredReportBody& out) {
        try {
            Reader attempt = r;
            rpc::DiscoveredReportBatch batch;
            codec::decode(attempt, v, batch);
            out.items = std::move(batch.items);
            return;
        } catch (const DecodeError&) {
            // not a batch: maybe one resource
        }
        try {
            Reader attempt = r;
            extension_hub::DiscoveredResourceInput single;
            codec::decode(attempt, v, single);
            out.items.clear();
            out.items.push_back(std::move(single));
            return;
        } catch (const DecodeError&) {
            // neither shape
        }
        r.fail("data did not match any variant of untagged enum DiscoveredReportBody");
    }
};

}  // namespace brevonix::codec
