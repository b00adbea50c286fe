#include "commands/edit_free_save.h"

#include <fmt/format.h>

#include "commands/edit_versions.h"
#include "common/encoding.h"
#include "common/errors.h"
#include "common/text.h"
#include "editing/overwrite.h"

namespace brevonix::vault_editing {

vault::EditResult save_asset_edit(const std::filesystem::path& vault_root, SQLite::Database& db,
                                  const SaveAssetEditRequest& request) {
    std::string bytes;
    if (request.bytes_base64) {
        try {
            bytes = encoding::decode_base64_content(*request.bytes_base64);
        } catch (const encoding::DecodeError& e) {
            throw AppError(fmt::format("无效的 Base64 文件载荷: {}", e.what()));
        }
    } else if (request.text_content) {
        bytes = *request.text_content;
    } else {
        throw AppError("必须提供 text_content 或 bytes_base64 载荷");
    }
    if (bytes.empty()) throw AppError("保存内容不能为空");

    if (vault::is_overwrite_mode(request.mode)) {
        const std::string_view note = request.edit_note ? text::trim(*request.edit_note) : std::string_view();
        const std::string label = note.empty() ? "原地覆盖资产文件" : fmt::format("原地覆盖文件（{}）", note);
        auto [result, entry] =
            overwrite_asset_bytes_with_undo(vault_root, db, request.asset_id, bytes, request.edit_note, label);
        return {result.asset_id, std::move(entry)};
    }
    DerivedVersion version;
    version.file_name = request.file_name;
    version.mime_type = request.mime_type;
    version.media_type = request.media_type;
    version.title = request.title;
    version.edit_note = request.edit_note;
    version.edge_type = request.media_type ? "cross_modal_derive" : "local_edit";
    version.set_as_cover = request.set_as_cover.value_or(!request.media_type.has_value());
    return {ingest_derived_edit_version(vault_root, db, request.asset_id, bytes, version).asset_id, std::nullopt};
}

}  // namespace brevonix::vault_editing
