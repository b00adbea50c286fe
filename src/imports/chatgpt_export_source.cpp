/*
 * Works in two stages: loading an export, then reading its images. The source is first classified
 * by file type and extension, and that kind picks one of three loaders. Each loader checks a
 * document's UTF-8 and feeds it to a streaming JSON handler that calls the visitor, while image
 * paths go into the locator under several lower-case keys. The locator is returned only after the
 * last visit, and the paths it resolves are what the image reader takes, so both must be built
 * from the same source. Load failures become AppError with a message for the user, while an image
 * that is absent, damaged or too large is just an empty result.
 */
#include "imports/chatgpt_export_source.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "common/errors.h"
#include "common/file_io.h"
#include "common/io_error.h"
#include "common/json_position.h"
#include "common/text.h"
#include "media/zip_package.h"

namespace brevonix::chatgpt_export {

namespace fs = std::filesystem;
using media_multimodal::ZipFormatError;
using media_multimodal::ZipLimits;
using media_multimodal::ZipPackage;

namespace {

// One archive limit has to admit both kinds of entry, so it takes the larger: 1,073,741,824 bytes
// for a document against 262,144,000 for an image. The tighter image cap is applied at reading, by
// read_export_entry_bounded. The last value is the largest 64-bit number, which amounts to no
// bound.
constexpr ZipLimits kExportZipLimits{kMaxExportArchiveEntries, std::max(kMaxConversationsDocumentBytes, kMaxExportImageBytes),
                                     ~std::uint64_t{0}};

// ASCII letters and digits only, independent of locale. "_" and "-" are left out because the two
// id forms treat them differently.
bool is_export_id_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Hands each conversation of one document to the visitor as soon as its closing bracket is
// read: only the document's text and one conversation's tree are held at a time.
class ConversationStream {
public:
    // Only a reference to the visitor is kept, so it must outlive the stream.
    explicit ConversationStream(const ConversationVisitor& visit) : visit_(visit) {}

    // Every value event is forwarded to the tree builder through a helper that also watches the
    // depth, so that the end of a conversation is noticed. The lambda delays dom() until the
    // helper has done its own checks.
    bool null() { return scalar([&] { return dom().null(); }); }
    bool boolean(bool v) { return scalar([&] { return dom().boolean(v); }); }
    bool number_integer(codec::json::number_integer_t v) { return scalar([&] { return dom().number_integer(v); }); }
    bool number_unsigned(codec::json::number_unsigned_t v) { return scalar([&] { return dom().number_unsigned(v); }); }
    bool number_float(codec::json::number_float_t v, const std::string& s) {
        return scalar([&] { return dom().number_float(v, s); });
    }
    bool string(std::string& v) { return scalar([&] { return dom().string(v); }); }
    bool binary(codec::json::binary_t& v) { return scalar([&] { return dom().binary(v); }); }
    // A key neither changes the depth nor ends a conversation, so it goes straight to the builder
    // its object has already started.
    bool key(std::string& k) { return dom().key(k); }

    bool start_object(std::size_t n) { return open([&] { return dom().start_object(n); }); }
    bool start_array(std::size_t n) {
        // For "[{…},{…}]" the outer bracket sets the depth to 1, each "{" raises it to 2 and each
        // "}" brings it back to 1, the base, which ends a conversation. For a lone "{…}" the depth
        // goes 0, 1, 0 with base 0, so the object itself is the one conversation.
        if (depth_ == 0) {
            // The document's own array: its elements are the conversations.
            depth_ = 1;
            top_array_ = true;
            return true;
        }
        return open([&] { return dom().start_array(n); });
    }
    bool end_object() { return close([&] { return dom().end_object(); }); }
    bool end_array() {
        // The builder was not told of the document's own opening bracket, so it must not see the
        // closing one either.
        if (top_array_ && depth_ == 1) {
            depth_ = 0;
            return true;
        }
        return close([&] { return dom().end_array(); });
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& ex) {
        // The text is copied because the exception object belongs to the parser. Returning false
        // ends the parse.
        error_ = ex.what();
        return false;
    }

    bool too_deep() const { return too_deep_; }
    const std::string& error() const { return error_; }

private:
    using DomParser = nlohmann::detail::json_sax_dom_parser<codec::json>;

    // The level at which a conversation starts: the document itself, or its array's elements.
    std::size_t base() const { return top_array_ ? 1 : 0; }

    // Creates a builder on the first event of each conversation. It writes into current_ by
    // reference, so current_ must stay in place while the builder lives.
    DomParser& dom() {
        if (!dom_) dom_.emplace(current_, true);
        return *dom_;
    }
    template <class F>
    bool scalar(F&& f) {
        const bool at_base = depth_ == base();
        if (!f()) return false;
        // A bare value where a conversation stands is handed over too: it simply yields nothing.
        if (at_base) finish();
        return true;
    }
    template <class F>
    bool open(F&& f) {
        // Checked before forwarding, so the tree does not grow past the limit. The document's own
        // array counts as a level. Stopping here does not go through parse_error, so error_ stays
        // empty and the flag is what tells the two failures apart.
        if (++depth_ > codec::kDefaultMaxJsonDepth) {
            too_deep_ = true;
            return false;
        }
        return f();
    }
    template <class F>
    bool close(F&& f) {
        // The builder has to close the container before the depth is compared, since finish()
        // hands the tree over as complete.
        if (!f()) return false;
        if (--depth_ == base()) finish();
        return true;
    }
    // The visitor sees current_ only for the length of this call; whatever it wants to keep it
    // must copy. The builder is dropped before the tree is replaced, because it holds references
    // into that tree.
    void finish() {
        visit_(current_);
        dom_.reset();
        current_ = codec::json();
    }

    const ConversationVisitor& visit_;
    codec::json current_;
    std::optional<DomParser> dom_;
    std::size_t depth_ = 0;
    bool top_array_ = false;
    bool too_deep_ = false;
    std::string error_;
};

// The JSON library begins its messages with a bracketed tag: "[json.exception.parse_error.101]
// parse error at…" becomes "parse error at…". A text without "] " is returned whole.
std::string strip_export_parser_prefix(std::string_view what) {
    if (!what.empty() && what.front() == '[') {
        const auto end = what.find("] ");
        if (end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    return std::string(what);
}

// Parses one document and visits its conversations; the parser's text on failure.
std::optional<std::string> stream_export_document(std::string_view text, const ConversationVisitor& visit) {
    ConversationStream sax(visit);
    // The last argument asks for strict parsing: anything but white space after the document's
    // value is an error, even though its conversations have been visited by then.
    const bool ok = codec::json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
    if (ok) return std::nullopt;
    if (sax.too_deep()) {
        // The handler does not know its position in the text, so the text is scanned again for the
        // first bracket that goes too deep, with the end of the text as the fallback.
        const auto at = codec::first_too_deep(text, codec::kDefaultMaxJsonDepth).value_or(codec::text_position_at(text, text.size()));
        return fmt::format("parse error at line {}, column {}: nesting deeper than {} levels", at.line, at.column,
                           codec::kDefaultMaxJsonDepth);
    }
    return strip_export_parser_prefix(sax.error());
}

std::string export_utf8_error_text() { return "stream did not contain valid UTF-8"; }

// The whole entry, inflated as it is read and counted by the bytes it actually gives, whatever
// size the archive records for it. Throws ZipFormatError for a damaged entry (a checksum that
// does not match at its end among them) and for one larger than `max_bytes`.
std::string read_export_entry_bounded(ZipPackage& package, std::size_t index, std::uint64_t max_bytes) {
    // One byte more than allowed is requested so that a full entry differs from an oversized one:
    // with the image cap, 262,144,000 bytes are returned and 262,144,001 are refused.
    std::string bytes = package.read_prefix(index, max_bytes + 1);
    if (bytes.size() > max_bytes) throw ZipFormatError(fmt::format("the entry inflates past {} bytes", max_bytes));
    return bytes;
}

// For messages only: invalid bytes are replaced, so the result may not open the file.
std::string export_path_text(const fs::path& p) { return text::from_utf8_lossy(p.string()); }

void load_export_zip(const ArchiveSource& source, FileLocatorIndex& index, const ConversationVisitor& visit) {
    std::optional<ZipPackage> package;
    try {
        package = ZipPackage::open_file(source.path.string(), kExportZipLimits);
    } catch (const IoError& e) {
        throw AppError(fmt::format("无法打开 ZIP 文件：{}", e.what()));
    } catch (const ZipFormatError& e) {
        throw AppError(fmt::format("无法解析 ZIP 归档（请确认下载完整）：{}", e.what()));
    }
    // An empty result, unlike the two exceptions above, is reported as too many entries.
    if (!package) throw AppError(fmt::format("无法解析 ZIP 归档（请确认下载完整）：more than {} entries", kMaxExportArchiveEntries));

    std::vector<std::string> documents;
    for (std::size_t i = 0; i < package->entry_count(); ++i) {
        const media_multimodal::ZipEntryInfo entry = package->entry(i);
        // Folder entries end in "/", and "__MACOSX/" holds the side files macOS adds; neither may
        // reach the locator, where a side file could claim an image's key.
        if (entry.name.empty() || entry.name.ends_with('/') || entry.name.find("__MACOSX/") != std::string::npos) continue;
        if (is_conversations_json_name(fs::path(entry.name)))
            documents.push_back(entry.name);
        else
            index.insert_entry(entry.name);
    }
    // Sorting makes the visiting order independent of the archive's listing. It is by text, so
    // "conversations-10.json" comes before "conversations-2.json".
    std::sort(documents.begin(), documents.end());
    if (documents.empty()) throw AppError("该 ZIP 中未找到 conversations.json，请确认是 ChatGPT 官方数据导出包");

    for (const std::string& name : documents) {
        const auto at = package->locate(name);
        if (!at) throw AppError(fmt::format("读取 {} 失败：{}", name, "no such entry in the archive"));
        std::string bytes;
        try {
            bytes = read_export_entry_bounded(*package, *at, kMaxConversationsDocumentBytes);
        } catch (const ZipFormatError& e) {
            throw AppError(fmt::format("读取 {} 失败：{}", name, e.what()));
        }
        // Tested ahead of the parser so that bad bytes are reported as a decoding failure and not
        // as a JSON one.
        if (!text::is_valid_utf8(bytes)) throw AppError(fmt::format("解码 {} 失败：{}", name, export_utf8_error_text()));
        if (auto error = stream_export_document(bytes, visit)) throw AppError(fmt::format("解析 {} JSON 失败：{}", name, *error));
    }
}

// Invalid UTF-8 is thrown as an IoError, so the callers' single catch covers both unreadable and
// undecodable documents.
std::string read_export_document(const fs::path& path) {
    std::string bytes = read_file_bytes(path, kMaxConversationsDocumentBytes);
    if (!text::is_valid_utf8(bytes)) throw IoError(EILSEQ, export_utf8_error_text());
    return bytes;
}

// The whole tree is listed and sorted into documents and images before anything is parsed, so a
// folder without a document fails before the first visit. Images are stored by full path, which
// the image reader later opens directly.
void load_export_directory(const ArchiveSource& source, FileLocatorIndex& index, const ConversationVisitor& visit) {
    std::vector<fs::path> files;
    collect_disk_files_recursive(source.path, files);
    std::vector<fs::path> documents;
    for (const fs::path& file : files) {
        if (is_conversations_json_name(file))
            documents.push_back(file);
        else
            index.insert_entry(file.string());
    }
    std::sort(documents.begin(), documents.end());
    if (documents.empty()) throw AppError("该文件夹中未找到 conversations.json");
    for (const fs::path& document : documents) {
        std::string bytes;
        try {
            bytes = read_export_document(document);
        } catch (const IoError& e) {
            throw AppError(fmt::format("读取 {} 失败：{}", export_path_text(document), e.what()));
        }
        if (auto error = stream_export_document(bytes, visit))
            throw AppError(fmt::format("解析 {} JSON 失败：{}", export_path_text(document), *error));
    }
}

// Only the chosen document is visited, even if its folder holds other conversations files. The
// walk comes after parsing, so a broken document fails without listing the folder; non-image files
// found there are refused by insert_entry.
void load_export_json_file(const ArchiveSource& source, FileLocatorIndex& index, const ConversationVisitor& visit) {
    std::string bytes;
    try {
        bytes = read_export_document(source.path);
    } catch (const IoError& e) {
        throw AppError(fmt::format("读取 JSON 失败：{}", e.what()));
    }
    if (auto error = stream_export_document(bytes, visit)) throw AppError(fmt::format("解析 JSON 失败：{}", *error));
    bytes = std::string();
    std::vector<fs::path> files;
    collect_disk_files_recursive(source.folder, files);
    for (const fs::path& file : files) index.insert_entry(file.string());
}

}  // namespace

std::string_view ArchiveSource::source_kind() const {
    switch (kind) {
        case ArchiveKind::Zip: return "zip";
        case ArchiveKind::Directory: return "directory";
        case ArchiveKind::Json: return "json";
    }
    // Reached only by a value outside the enumerators.
    return "directory";
}

ArchiveSource detect_archive_source(const std::string& path) {
    std::error_code ec;
    const fs::path p(path);
    const fs::file_status status = fs::status(p, ec);
    // A path whose status cannot be read gets the same message as one that does not exist.
    if (ec || !fs::exists(status)) throw AppError(fmt::format("导出路径不存在：{}", path));
    // Tested before the extension, so a folder named "export.zip" is still taken as a folder.
    if (fs::is_directory(status)) return ArchiveSource{ArchiveKind::Directory, p, {}};
    const std::string ext = text::to_lower(p.extension().string());
    if (ext == ".json") {
        fs::path folder = p.parent_path();
        // A bare "conversations.json" has an empty parent path, which could not be listed.
        if (folder.empty()) folder = ".";
        return ArchiveSource{ArchiveKind::Json, p, std::move(folder)};
    }
    if (ext == ".zip") return ArchiveSource{ArchiveKind::Zip, p, {}};
    throw AppError("请选择 ChatGPT 官方导出包（.zip）、解压后的文件夹或 conversations.json");
}

bool is_conversations_json_name(const fs::path& path) {
    const std::string raw = path.filename().string();
    // A name that is not valid UTF-8 becomes empty and so matches neither form.
    const std::string name = text::is_valid_utf8(raw) ? text::to_lower(raw) : std::string();
    return name == "conversations.json" || (name.starts_with("conversations-") && name.ends_with(".json"));
}

void collect_disk_files_recursive(const fs::path& folder, std::vector<fs::path>& out) {
    // Device and inode together identify a folder, since inode numbers repeat across devices. The
    // starting folder is entered too, so a link back to it is not followed.
    std::set<std::pair<dev_t, ino_t>> visited;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) visited.emplace(st.st_dev, st.st_ino);
    // Each folder is walked where its entry is met, as a recursive walk would, on a stack of
    // open listings of our own so that a deep tree cannot exhaust the thread's stack.
    std::vector<fs::directory_iterator> open;
    std::error_code ec;
    open.emplace_back(folder, ec);
    if (ec) return;
    while (!open.empty()) {
        fs::directory_iterator& it = open.back();
        if (it == fs::directory_iterator()) {
            open.pop_back();
            continue;
        }
        // Path and type are taken before the iterator moves on, and it moves on before a subfolder
        // is pushed, so this listing resumes at the next entry once the subfolder is done.
        const fs::path entry = it->path();
        std::error_code type_ec;
        const bool is_dir = it->is_directory(type_ec);
        it.increment(ec);
        if (ec) it = fs::directory_iterator();  // the rest of this listing cannot be read
        if (!is_dir) {
            out.push_back(entry);
            continue;
        }
        const std::string name = entry.filename().string();
        // Applies to folders alone: files whose names start with "." were already added above, and
        // the starting folder's own name is not tested.
        if (name.starts_with('.') || name == "__MACOSX") continue;
        if (::stat(entry.c_str(), &st) != 0 || !visited.emplace(st.st_dev, st.st_ino).second) continue;
        std::error_code open_ec;
        fs::directory_iterator sub(entry, open_ec);
        // The push may move the vector's elements and leave `it` dangling, so it has to be the
        // last step of the round.
        if (!open_ec) open.push_back(std::move(sub));
    }
}

std::vector<std::string> extract_file_ids_from_filename(std::string_view name) {
    std::vector<std::string> keys;
    if (const auto at = name.find("file_"); at != std::string_view::npos) {
        std::size_t end = at;
        while (end < name.size() && (is_export_id_char(name[end]) || name[end] == '_')) ++end;
        // More than 9 characters including the prefix: "file_abcd" is too short, "file_abcde"
        // passes. A "-" or "." ends the run, "_" does not.
        if (end - at > 9) keys.emplace_back(name.substr(at, end - at));
    }
    if (const auto at = name.find("file-"); at != std::string_view::npos) {
        const std::size_t start = at + 5;
        std::size_t end = start;
        while (end < name.size() && is_export_id_char(name[end])) ++end;
        // "file-abcd1234-cat.png" gives "file-abcd1234" here and "file-abcd1234-cat" below.
        // "file-abcde.png" gives only the second kind, as its id has 5 characters and 8 are
        // needed. Without a suffix both are equal, which the caller's try_emplace tolerates.
        if (end - start >= 8) keys.push_back("file-" + std::string(name.substr(start, end - start)));
        const std::size_t dot = name.find('.', at);
        const std::string_view upto = name.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
        if (upto.size() >= 10) keys.emplace_back(upto);
    }
    return keys;
}

void FileLocatorIndex::insert_entry(const std::string& stored_path) {
    const std::string lower_path = text::to_lower(text::from_utf8_lossy(stored_path));
    static constexpr std::string_view kImageEndings[] = {".png", ".webp", ".jpg", ".jpeg", ".gif"};
    if (std::none_of(std::begin(kImageEndings), std::end(kImageEndings),
                     [&](std::string_view e) { return lower_path.ends_with(e); }))
        return;
    const std::string raw_name = fs::path(stored_path).filename().string();
    // If the file name is not valid UTF-8, the readable form of the whole stored path stands in
    // for it.
    const std::string name = text::to_lower(text::is_valid_utf8(raw_name) ? raw_name : text::from_utf8_lossy(stored_path));
    const std::string stem = fs::path(name).stem().string();
    // try_emplace leaves an existing key alone, which is what keeps a key with the first file
    // offered; assignment would hand it to the last.
    keys_.try_emplace(name, stored_path);
    keys_.try_emplace(stem, stored_path);
    for (std::string& key : extract_file_ids_from_filename(name)) keys_.try_emplace(std::move(key), stored_path);
    // Added even when all its keys were taken, so the file can still be found by part of its name,
    // and size() counts images, not keys.
    entries_.emplace_back(name, stored_path);
}

std::optional<std::string> FileLocatorIndex::resolve(std::string_view key) const {
    // An empty key is contained in every name and would otherwise resolve to the first image.
    if (key.empty()) return std::nullopt;
    const std::string lower = text::to_lower(key);
    if (const auto it = keys_.find(lower); it != keys_.end()) return it->second;
    // A linear scan in insertion order, run only when no exact key matches; a short key may
    // therefore hit an unrelated earlier file.
    for (const auto& [name, stored] : entries_)
        if (name.find(lower) != std::string::npos) return stored;
    return std::nullopt;
}

std::string_view guess_mime_from_name(std::string_view name) {
    const std::string lower = text::to_lower(name);
    if (lower.ends_with(".webp")) return "image/webp";
    if (lower.ends_with(".jpg") || lower.ends_with(".jpeg")) return "image/jpeg";
    if (lower.ends_with(".gif")) return "image/gif";
    return "image/png";
}

// Visits finish before the locator is returned, so a visitor has to gather file ids and leave
// resolving them until afterwards.
FileLocatorIndex load_export_conversations_and_index(const ArchiveSource& source, const ConversationVisitor& visit) {
    FileLocatorIndex index;
    switch (source.kind) {
        case ArchiveKind::Zip: load_export_zip(source, index, visit); break;
        case ArchiveKind::Directory: load_export_directory(source, index, visit); break;
        case ArchiveKind::Json: load_export_json_file(source, index, visit); break;
    }
    return index;
}

struct ExportImageReader::Archive {
    std::optional<ZipPackage> package;
};

ExportImageReader::ExportImageReader(const ArchiveSource& source) {
    // For a folder or a single document archive_ stays null, and read() takes that as the sign to
    // use the disk.
    if (source.kind != ArchiveKind::Zip) return;
    archive_ = std::make_unique<Archive>();
    try {
        archive_->package = ZipPackage::open_file(source.path.string(), kExportZipLimits);
    } catch (const IoError& e) {
        throw AppError(fmt::format("无法打开 ZIP：{}", e.what()));
    } catch (const ZipFormatError& e) {
        throw AppError(fmt::format("无法解析 ZIP：{}", e.what()));
    }
    // Once the constructor succeeds, an existing archive_ holds an open package, so read() uses it
    // without a test.
    if (!archive_->package) throw AppError(fmt::format("无法解析 ZIP：more than {} entries", kMaxExportArchiveEntries));
}

// Defined here because the unique_ptr needs the complete Archive type to delete it, and the header
// only declares it.
ExportImageReader::~ExportImageReader() = default;

// The path must be one the locator returned for the same source: an entry name for an archive, a
// full file path otherwise.
std::optional<std::string> ExportImageReader::read(const std::string& stored_path) {
    if (archive_) {
        const auto at = archive_->package->locate(stored_path);
        if (!at) return std::nullopt;
        try {
            return read_export_entry_bounded(*archive_->package, *at, kMaxExportImageBytes);
        } catch (const ZipFormatError&) {
            return std::nullopt;
        }
    }
    try {
        return read_file_bytes(stored_path, kMaxExportImageBytes);
    } catch (const IoError&) {
        return std::nullopt;
    }
}

}  // namespace brevonix::chatgpt_export
