/*
 * Defines the ingest request and its answer as plain structs whose fields templates hand the
 * members, in a fixed order, to whatever visitor is passed in. For the payload, a dedicated Codec
 * runs a slot collector over that list to decode and a field writer over it to encode, so one list
 * serves both directions. Member order is therefore part of the format, because the array form has
 * no keys to go by.
 */
#pragma once
// The one request by which anything asks the vault to take in an asset, and its answer.
// Every caller (HTTP routes, commands, imports, the sample project) fills the same record;
// members a caller does not set stay absent, and the ingest reads absence as documented
// with each member.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"
#include "models/preview_meta.h"

namespace brevonix::models {

struct IngestAssetPayload {
    static constexpr std::string_view kRecordName = "IngestAssetPayload";
    // Must equal the number of members that fields visits: 2 required plus 44 optional. The
    // compiler does not tie the two together. Adding a member without raising this to 47 would let
    // an array of 46 through with its last member missing.
    static constexpr std::size_t kMemberCount = 46;

    std::string provider;                  // trimmed; blank means "chatgpt"
    std::string origin_type;               // blank means "ai_gen"
    std::optional<std::string> asset_kind;  // "primary" or "annotation_ref"
    std::optional<std::string> media_type;  // hint for format detection
    std::optional<std::string> file_name;   // hint, and stem of the stored file's name
    std::optional<std::string> title;
    std::optional<std::string> model;
    std::optional<std::string> external_conv_id;
    std::optional<std::string> conversation_title;
    std::optional<std::string> canonical_url;
    std::optional<std::string> source_url;
    std::optional<std::string> external_msg_id;
    std::optional<std::string> external_file_id;
    std::optional<std::string> batch_id;
    std::optional<std::string> parent_asset_id;
    // An absent list and a present but empty one are different values here, and operator== tells
    // them apart.
    std::optional<std::vector<std::string>> parent_asset_ids;
    std::optional<std::string> lineage_edge_type;
    std::optional<std::string> previous_external_file_id;
    std::optional<std::string> previous_external_msg_id;
    std::optional<std::string> user_prompt;
    std::optional<std::string> revised_prompt;
    std::optional<std::string> thread_context;
    std::optional<std::string> image_base64;
    std::optional<std::string> file_base64;
    std::optional<std::string> text_content;
    std::optional<std::string> poster_base64;
    std::optional<std::vector<std::string>> palette_override;
    std::optional<std::string> download_url;
    std::optional<std::string> mime_type;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    // Held in 64 bits because a 32-bit millisecond count runs out after about 49.7 days.
    std::optional<std::uint64_t> duration_ms;
    std::optional<std::uint32_t> page_count;
    std::optional<std::uint32_t> word_count;
    std::optional<std::string> code_language;
    std::optional<std::string> extracted_text;
    // A nested record: its header must be included in full, and it needs its own operator== for
    // the defaulted comparison below to work.
    std::optional<AssetPreviewMeta> preview_meta;
    std::optional<std::int64_t> source_created_at;
    std::optional<std::string> project_id;
    std::optional<std::vector<std::string>> project_ids;
    std::optional<std::string> category_id;
    std::optional<std::vector<std::string>> tags;
    std::optional<std::string> intent_id;
    std::optional<std::string> source_project_rel_path;
    // Free-form JSON; this record puts no shape on it.
    std::optional<codec::json> extra_meta;
    std::optional<std::string> discovered_id;

    // The order here gives each member its array position, from provider at index 0 to
    // discovered_id at index 45. Inserting a member in the middle shifts those after it, so arrays
    // written earlier would be read into the wrong members. A member left out of this list still
    // compiles but is neither read nor written.
    template <class F>
    void fields(F& f) {
        // These two are required, so the key has to be there even when the value is blank and
        // stands for the default noted at the member.
        f.req("provider", provider);
        f.req("origin_type", origin_type);
        f.opt("asset_kind", asset_kind);
        f.opt("media_type", media_type);
        f.opt("file_name", file_name);
        f.opt("title", title);
        f.opt("model", model);
        f.opt("external_conv_id", external_conv_id);
        f.opt("conversation_title", conversation_title);
        f.opt("canonical_url", canonical_url);
        f.opt("source_url", source_url);
        f.opt("external_msg_id", external_msg_id);
        f.opt("external_file_id", external_file_id);
        f.opt("batch_id", batch_id);
        f.opt("parent_asset_id", parent_asset_id);
        f.opt("parent_asset_ids", parent_asset_ids);
        f.opt("lineage_edge_type", lineage_edge_type);
        f.opt("previous_external_file_id", previous_external_file_id);
        f.opt("previous_external_msg_id", previous_external_msg_id);
        f.opt("user_prompt", user_prompt);
        f.opt("revised_prompt", revised_prompt);
        f.opt("thread_context", thread_context);
        f.opt("image_base64", image_base64);
        f.opt("file_base64", file_base64);
        f.opt("text_content", text_content);
        f.opt("poster_base64", poster_base64);
        f.opt("palette_override", palette_override);
        f.opt("download_url", download_url);
        f.opt("mime_type", mime_type);
        f.opt("width", width);
        f.opt("height", height);
        f.opt("duration_ms", duration_ms);
        f.opt("page_count", page_count);
        f.opt("word_count", word_count);
        f.opt("code_language", code_language);
        f.opt("extracted_text", extracted_text);
        f.opt("preview_meta", preview_meta);
        f.opt("source_created_at", source_created_at);
        f.opt("project_id", project_id);
        f.opt("project_ids", project_ids);
        f.opt("category_id", category_id);
        f.opt("tags", tags);
        f.opt("intent_id", intent_id);
        f.opt("source_project_rel_path", source_project_rel_path);
        f.opt("extra_meta", extra_meta);
        f.opt("discovered_id", discovered_id);
    }
    // Compares all members, and an absent optional differs from one holding an empty string, so a
    // payload with no title is not equal to one whose title is "".
    bool operator==(const IngestAssetPayload&) const = default;
};

// All four members are required, so an answer has no absent state; a default-constructed one
// carries two empty ids, false and true.
struct IngestAssetResult {
    static constexpr std::string_view kRecordName = "IngestAssetResult";
    std::string asset_id;
    std::string root_asset_id;
    bool deduplicated = false;
    // Starts true, unlike deduplicated, so code that has to report a vault that is not ready must
    // set it explicitly.
    bool vault_ready = true;

    template <class F>
    void fields(F& f) {
        f.req("asset_id", asset_id);
        f.req("root_asset_id", root_asset_id);
        f.req("deduplicated", deduplicated);
        f.req("vault_ready", vault_ready);
    }
    bool operator==(const IngestAssetResult&) const = default;
};

}  // namespace brevonix::models

namespace brevonix::codec {

// The array form of a payload must carry all 46 members (null for an absent one): a shorter
// array is refused rather than read with its tail absent.
template <>
struct Codec<models::IngestAssetPayload> {
    // This specialisation must be declared before the payload's codec is first used. A use that
    // picked the general template instead would make the program ill-formed, with no diagnostic
    // required, and would skip the length check.
    static constexpr std::string_view expected = "a record";
    static void decode(Reader& r, const ojson& v, models::IngestAssetPayload& out);
    static ojson encode(const models::IngestAssetPayload& value);
};

}  // namespace brevonix::codec
