#pragma once
// Reading OOXML packages (ZIP archives) from outside with bounds: how many entries an
// archive may list, how large one entry may be once inflated, and how much one package may
// inflate in all. Internal to the document readers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct zip;

namespace brevonix::media_multimodal {

struct ZipLimits {
    std::size_t max_entries = 65'536;
    std::uint64_t max_entry_bytes = std::uint64_t{64} << 20;   // one XML part
    std::uint64_t max_total_bytes = std::uint64_t{256} << 20;  // everything read from one package
};

struct ZipEntryInfo {
    std::string name;
    std::uint64_t size = 0;  // as the archive records it
    bool size_known = false;
};

class ZipPackage {
public:
    // Nothing when the bytes are no ZIP archive or list more entries than the limit. The
    // package reads from `bytes` in place: they must outlive it.
    static std::optional<ZipPackage> open(std::string_view bytes, const ZipLimits& limits = {});
    static std::optional<ZipPackage> open(std::string&& bytes, const ZipLimits& limits = {}) = delete;
    // The same over a file on disk, read on demand rather than copied into memory. Throws
    // IoError when the file cannot be opened and ZipFormatError when it is no archive.
    static std::optional<ZipPackage> open_file(const std::string& path, const ZipLimits& limits = {});
    // As open(), but a refused archive throws ZipFormatError with the reader's description.
    static ZipPackage open_or_throw(std::string_view bytes, const ZipLimits& limits = {});

    std::size_t entry_count() const { return count_; }
    ZipEntryInfo entry(std::size_t index) const;
    std::optional<std::size_t> locate(std::string_view name) const;

    // The inflated bytes of an entry; nothing when it is damaged, encrypted, compressed with
    // a method we do not read, larger than `max_bytes` (or the entry limit) or past the
    // package's remaining budget or the thread's read budget (common/read_budget.h).
    std::optional<std::string> read(std::size_t index, std::optional<std::uint64_t> max_bytes = std::nullopt);
    // As read(), and nothing unless the bytes are valid UTF-8.
    std::optional<std::string> read_text(std::size_t index);
    std::optional<std::string> read_text(std::string_view name);

    // Whether the entry opens for reading (an encrypted one, or one of a method we do not
    // read, does not).
    bool openable(std::size_t index);
    // Whether the entry was stored as a symbolic link (Unix file type in its attributes).
    bool is_symlink(std::size_t index) const;
    // At most `max_bytes` inflated bytes from the start of the entry, whatever its recorded
    // size claims; fewer when it ends first or the thread's read budget runs out. A read error (damage, a checksum that does not
    // match at the end) throws ZipFormatError with the reader's description.
    std::string read_prefix(std::size_t index, std::uint64_t max_bytes);

private:
    struct Closer {
        void operator()(zip* archive) const;
    };
    ZipPackage(zip* archive, std::size_t count, const ZipLimits& limits);

    std::unique_ptr<zip, Closer> archive_;
    std::size_t count_ = 0;
    ZipLimits limits_;
    std::uint64_t spent_ = 0;
};

// The archive reader's description of why a file is no readable archive.
class ZipFormatError : public std::exception {
public:
    explicit ZipFormatError(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

}  // namespace brevonix::media_multimodal
