#pragma once
// The per-asset sidecar `meta.json`: the durable truth of everything the library knows
// about one asset. The index is rebuilt from these files alone.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"
#include "models/annotation.h"
#include "models/preview_meta.h"

namespace brevonix::models {

inline constexpr std::uint32_t kSidecarSchemaVersion = 2;
inline constexpr std::string_view kSidecarFileName = "meta.json";

struct PromptsBlock {
    static constexpr std::string_view kRecordName = "PromptsBlock";
    std::optional<std::string> user_prompt;
    std::optional<std::string> revised_prompt;
    std::optional<std::string> thread_context;

    template <class F>
    void fields(F& f) {
        f.opt("user_prompt", user_prompt);
        f.opt("revised_prompt", revised_prompt);
        f.opt("thread_context", thread_context);
    }
    bool operator==(const PromptsBlock&) const = default;
};

struct SourceBlock {
    static constexpr std::string_view kRecordName = "SourceBlock";
    std::optional<std::string> external_conv_id;
    std::optional<std::string> conversation_title;
    std::optional<std::string> canonical_url;
    std::optional<std::string> source_url;
    std::optional<std::string> external_msg_id;
    std::optional<std::string> external_file_id;

    template <class F>
    void fields(F& f) {
        f.opt("external_conv_id", external_conv_id);
        f.opt("conversation_title", conversation_title);
        f.opt("canonical_url", canonical_url);
        f.opt_omit("source_url", source_url);
        f.opt("external_msg_id", external_msg_id);
        f.opt("external_file_id", external_file_id);
    }
    bool operator==(const SourceBlock&) const = default;
};

struct LineageParentRef {
    static constexpr std::string_view kRecordName = "LineageParentRef";
    std::string parent_asset_id;
    std::string edge_type;

    template <class F>
    void fields(F& f) {
        f.req("parent_asset_id", parent_asset_id);
        f.req("edge_type", edge_type);
    }
    bool operator==(const LineageParentRef&) const = default;
};

struct AssetGenerationParams {
    static constexpr std::string_view kRecordName = "AssetGenerationParams";
    std::optional<std::string> aspect_ratio;
    std::optional<std::string> seed;
    std::optional<std::string> negative_prompt;
    std::optional<std::string> style_kit_id;
    std::optional<std::string> recipe_id;
    std::map<std::string, std::string> recipe_slot_values;
    std::optional<std::string> mask_rel_path;
    std::optional<std::string> compute_channel;

    template <class F>
    void fields(F& f) {
        f.opt_omit("aspect_ratio", aspect_ratio);
        f.opt_omit("seed", seed);
        f.opt_omit("negative_prompt", negative_prompt);
        f.opt_omit("style_kit_id", style_kit_id);
        f.opt_omit("recipe_id", recipe_id);
        f.def_omit_empty("recipe_slot_values", recipe_slot_values);
        f.opt_omit("mask_rel_path", mask_rel_path);
        f.opt_omit("compute_channel", compute_channel);
    }
    bool operator==(const AssetGenerationParams&) const = default;
};

struct OrganizationBlock {
    static constexpr std::string_view kRecordName = "OrganizationBlock";
    std::optional<std::string> title;
    std::optional<std::string> project_id;
    std::vector<std::string> project_ids;
    std::optional<std::string> category_id;
    std::vector<std::string> tags;
    std::int32_t rating = 0;
    bool is_favorite = false;
    bool is_archived = false;
    bool is_cover = false;
    std::optional<std::string> source_project_rel_path;
    std::optional<std::string> notes;
    std::vector<AssetAnnotation> annotations;
    std::optional<std::string> workflow_status;
    std::vector<PublishRecord> publish_records;

    template <class F>
    void fields(F& f) {
        f.opt("title", title);
        f.opt("project_id", project_id);
        f.def_omit_empty("project_ids", project_ids);
        f.opt("category_id", category_id);
        f.req("tags", tags);
        f.req("rating", rating);
        f.req("is_favorite", is_favorite);
        f.req("is_archived", is_archived);
        f.def("is_cover", is_cover);
        f.opt("source_project_rel_path", source_project_rel_path);
        f.opt("notes", notes);
        f.def("annotations", annotations);
        f.opt("workflow_status", workflow_status);
        f.def("publish_records", publish_records);
    }
    bool operator==(const OrganizationBlock&) const = default;
};

struct VaultAssetMetaV1 {
    static constexpr std::string_view kRecordName = "VaultAssetMetaV1";
    std::uint32_t schema_version = kSidecarSchemaVersion;
    std::string id;
    std::string root_asset_id;
    std::string origin_type;
    std::optional<std::string> asset_kind;
    std::optional<std::string> media_type;
    std::string provider;
    std::optional<std::string> model;
    std::optional<std::string> batch_id;
    std::string file_name;
    std::string mime_type;
    std::string sha256;
    std::optional<std::string> stored_sha256;
    std::uint64_t file_size = 0;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<std::uint64_t> duration_ms;
    std::optional<std::uint32_t> page_count;
    std::optional<std::uint32_t> word_count;
    std::optional<std::string> code_language;
    std::optional<std::string> extracted_text;
    std::optional<AssetPreviewMeta> preview_meta;
    std::optional<std::string> dominant_hex;
    std::vector<std::string> palette;
    PromptsBlock prompts;
    SourceBlock source;
    OrganizationBlock organization;
    std::vector<LineageParentRef> lineage_parents;
    std::optional<AssetGenerationParams> generation_params;
    std::optional<codec::json> extra_meta;
    std::int64_t source_created_at = 0;
    std::int64_t ingested_at = 0;
    std::int64_t updated_at = 0;

    template <class F>
    void fields(F& f) {
        f.req("schema_version", schema_version);
        f.req("id", id);
        f.req("root_asset_id", root_asset_id);
        f.req("origin_type", origin_type);
        f.opt("asset_kind", asset_kind);
        f.opt("media_type", media_type);
        f.req("provider", provider);
        f.opt("model", model);
        f.opt("batch_id", batch_id);
        f.req("file_name", file_name);
        f.req("mime_type", mime_type);
        f.req("sha256", sha256);
        f.opt("stored_sha256", stored_sha256);
        f.req("file_size", file_size);
        f.opt("width", width);
        f.opt("height", height);
        f.opt("duration_ms", duration_ms);
        f.opt("page_count", page_count);
        f.opt("word_count", word_count);
        f.opt("code_language", code_language);
        f.opt("extracted_text", extracted_text);
        f.opt("preview_meta", preview_meta);
        f.opt("dominant_hex", dominant_hex);
        f.req("palette", palette);
        f.req("prompts", prompts);
        f.req("source", source);
        f.req("organization", organization);
        f.req("lineage_parents", lineage_parents);
        f.opt_omit("generation_params", generation_params);
        f.opt_omit("extra_meta", extra_meta);
        f.req("source_created_at", source_created_at);
        f.req("ingested_at", ingested_at);
        f.req("updated_at", updated_at);
    }
    bool operator==(const VaultAssetMetaV1&) const = default;
};

// The sidecar that belongs to a stored file: `meta.json` in the same folder.
std::filesystem::path sidecar_path_for(const std::filesystem::path& stored_file);

// The pretty bytes of the file.
std::string sidecar_to_bytes(const VaultAssetMetaV1& meta);
// Throws codec::DecodeError when the bytes are not one valid sidecar.
VaultAssetMetaV1 sidecar_from_bytes(std::string_view bytes);

// Reads `meta.json`; throws IoError when it cannot be read, codec::DecodeError when it
// does not parse.
VaultAssetMetaV1 read_sidecar(const std::filesystem::path& sidecar);
// Writes `meta.json` atomically; throws IoError.
void write_sidecar(const std::filesystem::path& sidecar, const VaultAssetMetaV1& meta);

// Serialises whole read-modify-write cycles on one sidecar within this process, so that two
// edits of one asset cannot lose each other's fields.
void with_sidecar_lock(const std::filesystem::path& sidecar, const std::function<void()>& edit);

// Reads the sidecar, lets `edit` change it and writes it back, all under the sidecar lock.
// `edit` returns false to leave the file as it was. Throws what reading or writing throws.
bool update_sidecar(const std::filesystem::path& sidecar, const std::function<bool(VaultAssetMetaV1&)>& edit);

}  // namespace brevonix::models
