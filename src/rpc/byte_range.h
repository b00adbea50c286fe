#pragma once
// Files answered over HTTP with HEAD and single byte ranges. Bodies are streamed from disk
// in small chunks, whole files and ranges alike, so a large video never sits in memory.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/unique_fd.h"
#include "rpc/http_server.h"

namespace brevonix::rpc {

struct ByteRange {
    enum class Kind { kNone, kRange, kUnsatisfiable };
    Kind kind = Kind::kNone;
    std::uint64_t first = 0;  // inclusive offsets
    std::uint64_t last = 0;

    bool operator==(const ByteRange&) const = default;
};

// Open-ended ranges ("F-") are answered 4 MiB at a time and explicit ones at most 32 MiB;
// suffix ranges ("-N") are not capped.
inline constexpr std::uint64_t kOpenRangeWindow = 4ull * 1024 * 1024;
inline constexpr std::uint64_t kClosedRangeWindow = 32ull * 1024 * 1024;

// The first range of a "bytes=" Range value against a file of `size` bytes.
ByteRange parse_http_byte_range(std::string_view header, std::uint64_t size);

// 200 with the whole file, 206 with a range, 416 for an unsatisfiable range, headers only for
// HEAD; 404 "File missing on disk" / "Failed reading file metadata" when the file cannot be
// opened or examined.
HttpResponse serve_local_file_with_range(const HttpRequest& req, const std::filesystem::path& path, bool head,
                                         std::string_view content_type, std::string_view cache_control);

// The same answers for a file already open for reading (404 "Failed reading file metadata" /
// "File read failed" when it cannot be examined or is not a regular file). `known` is the
// file's fstat() when the caller has just taken it.
HttpResponse serve_open_file_with_range(const HttpRequest& req, UniqueFd fd, bool head, std::string_view content_type,
                                        std::string_view cache_control, const struct stat* known = nullptr);

// The same answers for a file's bytes already in memory, sent without a copy.
HttpResponse serve_bytes_with_range(const HttpRequest& req, std::shared_ptr<const std::string> bytes, bool head,
                                    std::string_view content_type, std::string_view cache_control);

}  // namespace brevonix::rpc
