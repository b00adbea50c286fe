#pragma once
// A ZIP archive built in memory: entries in the order added, each dated 1980-01-01 00:00:00,
// stored or deflated at level 5. Internal to the office writers.
#include <deque>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct zip;
struct zip_source;

namespace brevonix::media_multimodal {

class ZipWriter {
public:
    ZipWriter();  // throws AppError with the writer's description
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Failures throw AppError with the writer's description.
    void add(std::string_view name, std::string data, bool deflate = true);
    // A directory entry; false when it could not be added.
    bool add_directory(std::string_view name);
    // The entry `index` of `source` copied without inflating it when its compression is kept
    // (a stored entry stays stored, any other is deflated). `source` must stay open until
    // finish(). Throws AppError with the reader's description (an encrypted entry, for one).
    void add_copy(zip* source, std::size_t index, std::string_view name, bool deflate);

    // Entries added after the call carry these Unix permission bits (a regular file's type
    // with them); before it, entries carry no Unix attributes.
    void set_unix_mode(std::uint32_t mode) { unix_mode_ = mode; }

    // Writes the central directory and answers the archive's bytes; the writer is spent.
    std::string finish();

private:
    void date_last_entry(long long index);

    zip* archive_ = nullptr;
    zip_source* buffer_ = nullptr;
    std::deque<std::string> data_;
    std::optional<std::uint32_t> unix_mode_;  // kept alive until the archive is written
};

}  // namespace brevonix::media_multimodal
