#include "rpc/byte_range.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>
#include <fmt/format.h>
#include <limits>
#include <optional>

#include "common/file_io.h"
#include "common/text.h"
#include "rpc/guards.h"

namespace brevonix::rpc {

namespace {

std::optional<std::uint64_t> parse_offset(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return n;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

ByteRange parse_http_byte_range(std::string_view header, std::uint64_t size) {
    using K = ByteRange::Kind;
    constexpr ByteRange none{K::kNone, 0, 0};
    constexpr ByteRange unsatisfiable{K::kUnsatisfiable, 0, 0};
    std::string_view h = text::trim(header);
    if (!h.starts_with("bytes=")) return none;
    h.remove_prefix(6);
    h = text::trim(h.substr(0, h.find(',')));
    auto dash = h.find('-');
    if (dash == std::string_view::npos) return none;
    if (size == 0) return unsatisfiable;
    std::string_view first_text = text::trim(h.substr(0, dash));
    std::string_view last_text = text::trim(h.substr(dash + 1));
    if (!first_text.empty()) {
        auto first = parse_offset(first_text);
        if (!first || *first >= size) return unsatisfiable;
        if (last_text.empty())
            return {K::kRange, *first, std::min(saturating_add(*first, kOpenRangeWindow - 1), size - 1)};
        auto last = parse_offset(last_text);
        if (!last || *last < *first) return unsatisfiable;
        return {K::kRange, *first, std::min({*last, size - 1, saturating_add(*first, kClosedRangeWindow - 1)})};
    }
    auto count = parse_offset(last_text);
    if (!count || *count == 0) return unsatisfiable;
    return {K::kRange, *count >= size ? 0 : size - *count, size - 1};
}

HttpResponse serve_local_file_with_range(const HttpRequest& req, const std::filesystem::path& path, bool head,
                                         std::string_view content_type, std::string_view cache_control) {
    // Non-blocking, so that a FIFO in the file's place is refused below (by fstat) instead of
    // holding the request's thread in open(); a NUL would cut the path to another file's.
    if (nul_in_path_error(path)) return HttpResponse::text(404, "File missing on disk");
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return HttpResponse::text(404, "File missing on disk");
    return serve_open_file_with_range(req, std::move(fd), head, content_type, cache_control);
}

namespace {

// The answer's status and headers for `size` bytes, and the window of them it carries (none
// for HEAD and for a refused range).
struct RangedAnswer {
    HttpResponse response;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> window;  // offset, length
};

RangedAnswer ranged_answer(const HttpRequest& req, std::uint64_t size, bool head, std::string_view content_type,
                           std::string_view cache_control) {
    RangedAnswer out;
    HttpResponse& r = out.response;
    if (!is_visible_text(content_type) || !is_visible_text(cache_control)) {
        r = HttpResponse::text(500, "invalid HTTP header value");
        return out;
    }
    r.headers.reserve(5);
    r.headers.emplace_back("content-type", std::string(content_type));
    r.headers.emplace_back("accept-ranges", "bytes");
    if (head) {
        r.headers.emplace_back("content-length", std::to_string(size));
        r.headers.emplace_back("cache-control", std::string(cache_control));
        return out;
    }
    ByteRange range;
    auto it = req.headers.find("range");
    if (it != req.headers.end() && is_visible_text(it->second)) range = parse_http_byte_range(it->second, size);
    switch (range.kind) {
        case ByteRange::Kind::kUnsatisfiable: {
            r = HttpResponse::empty(416);
            r.with_header("content-range", fmt::format("bytes */{}", size));
            r.with_header("accept-ranges", "bytes");
            return out;
        }
        case ByteRange::Kind::kRange: {
            const std::uint64_t length = range.last - range.first + 1;
            r.status = 206;
            r.headers.emplace_back("content-range", fmt::format("bytes {}-{}/{}", range.first, range.last, size));
            r.headers.emplace_back("content-length", std::to_string(length));
            r.headers.emplace_back("cache-control", std::string(cache_control));
            out.window.emplace(range.first, length);
            return out;
        }
        case ByteRange::Kind::kNone:
            break;
    }
    r.headers.emplace_back("content-length", std::to_string(size));
    r.headers.emplace_back("cache-control", std::string(cache_control));
    out.window.emplace(0, size);
    return out;
}

}  // namespace

HttpResponse serve_open_file_with_range(const HttpRequest& req, UniqueFd owned, bool head,
                                        std::string_view content_type, std::string_view cache_control,
                                        const struct stat* known) {
    struct stat st {};
    if (known) {
        st = *known;
    } else if (::fstat(owned.get(), &st) != 0) {
        return HttpResponse::text(404, "Failed reading file metadata");
    }
    // A folder opens like a file but cannot be read as one.
    if (!S_ISREG(st.st_mode)) return HttpResponse::text(404, "File read failed");
    RangedAnswer a = ranged_answer(req, static_cast<std::uint64_t>(st.st_size), head, content_type, cache_control);
    if (a.window) a.response.file = FileSlice{std::make_shared<OpenFile>(owned.release()), a.window->first, a.window->second};
    return std::move(a.response);
}

HttpResponse serve_bytes_with_range(const HttpRequest& req, std::shared_ptr<const std::string> bytes, bool head,
                                    std::string_view content_type, std::string_view cache_control) {
    RangedAnswer a = ranged_answer(req, bytes->size(), head, content_type, cache_control);
    if (a.window)
        a.response.shared = SharedBody{std::move(bytes), static_cast<std::size_t>(a.window->first),
                                       static_cast<std::size_t>(a.window->second)};
    return std::move(a.response);
}

}  // namespace brevonix::rpc
