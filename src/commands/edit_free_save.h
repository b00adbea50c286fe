#pragma once
// Saving edited content of any asset: text or bytes, written over the stored file with undo
// or stored as the next version below it.
#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <optional>
#include <string>

#include "commands/edit_frame.h"
#include "common/json_codec.h"

namespace brevonix::vault_editing {

struct SaveAssetEditRequest {
    static constexpr std::string_view kRecordName = "SaveAssetEditRequest";
    std::string asset_id;
    std::string mode;  // "overwrite" in any letter case writes in place
    std::optional<std::string> text_content;
    std::optional<std::string> bytes_base64;  // wins over text_content; a data-URL header is dropped
    std::optional<std::string> title;
    std::optional<std::string> edit_note;
    std::optional<std::string> file_name;
    std::optional<std::string> mime_type;
    std::optional<std::string> media_type;  // present (even empty): a derived version of another kind
    std::optional<bool> set_as_cover;

    template <class F>
    void fields(F& f) {
        f.req("asset_id", asset_id);
        f.req("mode", mode);
        f.opt("text_content", text_content);
        f.opt("bytes_base64", bytes_base64);
        f.opt("title", title);
        f.opt("edit_note", edit_note);
        f.opt("file_name", file_name);
        f.opt("mime_type", mime_type);
        f.opt("media_type", media_type);
        f.opt("set_as_cover", set_as_cover);
    }
};

// The content is checked before anything is written. Throws AppError:
// "必须提供 text_content 或 bytes_base64 载荷", "无效的 Base64 文件载荷: {}", "保存内容不能为空",
// or the overwrite's and new version's texts.
vault::EditResult save_asset_edit(const std::filesystem::path& vault_root, SQLite::Database& db,
                                  const SaveAssetEditRequest& request);

}  // namespace brevonix::vault_editing
