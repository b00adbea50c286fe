#pragma once
// Reading a chat service's data export: the ZIP archive as downloaded, the folder it was
// unpacked into, or one conversations document alone (whose folder then supplies the images).
// The conversations are handed out one at a time as they are parsed, so an export is never
// held whole as a tree; the image files are found through a locator keyed by the file ids the
// conversations name. Nothing here touches the vault.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::chatgpt_export {

// What one conversations document, and one image of the export, may take once read or
// inflated. An image past the limit is counted as failed; a document past it fails the load.
inline constexpr std::uint64_t kMaxConversationsDocumentBytes = std::uint64_t{1} << 30;
inline constexpr std::uint64_t kMaxExportImageBytes = 262'144'000;  // the ingest's own cap
// Entries an export archive may list.
inline constexpr std::size_t kMaxExportArchiveEntries = 2'000'000;

enum class ArchiveKind { Zip, Directory, Json };

struct ArchiveSource {
    ArchiveKind kind = ArchiveKind::Directory;
    std::filesystem::path path;    // the archive, the folder or the conversations file
    std::filesystem::path folder;  // a conversations file's folder ("." when it has none)

    // "zip", "directory" or "json".
    std::string_view source_kind() const;
};

// The source's form, from the file system (links followed). Throws AppError
// "导出路径不存在：{}" for a path that is not there and
// "请选择 ChatGPT 官方导出包（.zip）、解压后的文件夹或 conversations.json" for any other file.
ArchiveSource detect_archive_source(const std::string& path);

// "conversations.json", or "conversations-*.json" (a split export), in any letter case.
bool is_conversations_json_name(const std::filesystem::path& path);

// Appends every file below `folder` (not folders; links followed) to `out`, skipping folders
// whose name starts with "." or is "__MACOSX". A folder reached a second time (a link back up
// the tree, or two links to one place) is not walked again, so a link cycle ends. Folders and
// entries that cannot be read are passed over.
void collect_disk_files_recursive(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out);

// The file-id keys a lower-case file name carries ("file_…" runs, "file-…" ids and the text
// before the first dot), in the order they are tried.
std::vector<std::string> extract_file_ids_from_filename(std::string_view lower_name);

// Finds an export's image file by the file id or name a conversation gives.
class FileLocatorIndex {
public:
    // Offers one file: its name as the archive lists it, or its full path for a folder. Only
    // ".png", ".webp", ".jpg", ".jpeg" and ".gif" files are taken. A key already claimed by an
    // earlier file stays with that file.
    void insert_entry(const std::string& stored_path);
    // The stored path for a key (letter case ignored): the file that claimed it, else the first
    // file whose lower-case name contains it.
    std::optional<std::string> resolve(std::string_view key) const;

    std::size_t size() const { return entries_.size(); }

private:
    std::vector<std::pair<std::string, std::string>> entries_;  // (lower-case name, stored path)
    std::unordered_map<std::string, std::string> keys_;
};

// "image/webp", "image/jpeg", "image/gif", else "image/png", from the name's ending.
std::string_view guess_mime_from_name(std::string_view name);

using ConversationVisitor = std::function<void(const codec::json& conversation)>;

// Reads every conversations document of the source, in name order, and hands each
// conversation to `visit` as it is parsed (an array contributes its elements, an object
// itself); returns the locator of the source's images. Throws AppError with the message of the
// failing step ("该 ZIP 中未找到 conversations.json，请确认是 ChatGPT 官方数据导出包",
// "解析 {} JSON 失败：{}", ...); conversations handed out before a failure are the caller's to
// drop.
FileLocatorIndex load_export_conversations_and_index(const ArchiveSource& source, const ConversationVisitor& visit);

// Reads located images: from the archive, opened once for all of them, or from the disk.
class ExportImageReader {
public:
    // Throws AppError "无法打开 ZIP：{}" or "无法解析 ZIP：{}" for an archive that no longer opens.
    explicit ExportImageReader(const ArchiveSource& source);
    ~ExportImageReader();
    ExportImageReader(const ExportImageReader&) = delete;
    ExportImageReader& operator=(const ExportImageReader&) = delete;

    // The whole file, at most kMaxExportImageBytes inflated; nothing when the entry or file is
    // not there, is no regular file, cannot be read, or is larger.
    std::optional<std::string> read(const std::string& stored_path);

private:
    struct Archive;
    std::unique_ptr<Archive> archive_;
};

}  // namespace brevonix::chatgpt_export
