#include "delivery/sanitize.h"

#include <signal.h>
#include <sys/wait.h>
#include <zip.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "common/atomic_write.h"
#include "common/child_process.h"
#include "common/file_io.h"
#include "common/text.h"
#include "media/clean_encode.h"
#include "media/png_text_chunks.h"
#include "media/scratch_dir.h"
#include "media/zip_writer.h"

namespace brevonix::delivery {

namespace fs = std::filesystem;

// Named rather than anonymous: the core compiles in unity batches.
namespace sanitize_impl {

// A rebuild of streams without re-encoding runs at disk speed; past this ffmpeg is stuck.
constexpr std::chrono::minutes kContainerToolTimeLimit{30};
constexpr std::chrono::milliseconds kContainerToolPoll{25};
// The declared size of all entries of a document that is rebuilt; a package above it is
// delivered as stored rather than inflated in memory.
constexpr std::uint64_t kMaxOoxmlInflatedBytes = std::uint64_t{1} << 30;
constexpr std::uint64_t kMaxOoxmlEntries = 20'000;

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_tag_boundary(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>'; }

// Whether the opening tag text (from '<' through '>') closes itself, trailing white space ignored.
bool self_closing(std::string_view tag) {
    std::string_view t = tag.substr(0, tag.size() - 1);  // without '>'
    while (!t.empty() && text::is_ascii_whitespace(t.back())) t.remove_suffix(1);
    return !t.empty() && t.back() == '/';
}

std::string normalized_extension(std::string_view ext) {
    std::string_view t = text::trim(ext);
    while (!t.empty() && t.front() == '.') t.remove_prefix(1);
    return ascii_lower(t);
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

std::uint32_t be32(std::string_view b, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

std::string_view png_leak_check(std::string_view bytes) {
    if (!media::read_png_itxt_chunks(bytes).empty()) return kStatusUnverified;
    if (bytes.size() < 16) return kStatusVerifiedClean;
    if (!bytes.starts_with(kPngSignature) || bytes.size() < 20) return kStatusVerifiedClean;
    std::size_t at = 8;
    while (bytes.size() - at >= 12) {
        const std::uint64_t length = be32(bytes, at);
        const std::string_view type = bytes.substr(at + 4, 4);
        const std::size_t data_at = at + 8;
        if (length + 4 > bytes.size() - data_at) break;
        if (type == "IEND") break;
        if (type == "tEXt" || type == "zTXt") {
            std::string_view data = bytes.substr(data_at, static_cast<std::size_t>(length));
            if (const auto nul = data.find('\0'); nul != std::string_view::npos) data = data.substr(0, nul);
            const std::string keyword = text::to_lower(text::from_utf8_lossy(data));
            for (std::string_view needle : {"folitrove", "prompt", "parameters", "sourceurl"})
                if (contains(keyword, needle)) return kStatusUnverified;
        }
        at = data_at + static_cast<std::size_t>(length) + 4;
    }
    return kStatusVerifiedClean;
}

// The OOXML custom-properties part with no properties: exactly what an empty part holds.
constexpr std::string_view kEmptyCustomProperties =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\"></Properties>";
static_assert(kEmptyCustomProperties.size() == 160);

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};

std::optional<std::string> read_whole_entry(zip_t* archive, zip_uint64_t index, zip_uint64_t size) {
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen_index(archive, index, 0), zip_fclose);
    if (!file) return std::nullopt;
    std::string out;
    out.reserve(static_cast<std::size_t>(size));
    char buf[1 << 16];
    while (true) {
        const zip_int64_t n = zip_fread(file.get(), buf, sizeof buf);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > size) return std::nullopt;  // more than the directory declared
    }
    return out;
}

// Waits for a child, killing its group when `cancel` is set or the time runs out.
bool wait_child_cancellable(pid_t pid, const std::atomic<bool>* cancel) {
    const auto deadline = std::chrono::steady_clock::now() + kContainerToolTimeLimit;
    while (true) {
        int status = 0;
        if ((cancel && cancel->load()) || std::chrono::steady_clock::now() > deadline) {
            ::kill(-pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return false;
        }
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (r < 0 && errno != EINTR) return false;
        std::this_thread::sleep_for(kContainerToolPoll);
    }
}

}  // namespace sanitize_impl
using namespace sanitize_impl;

std::string sanitize_svg_bytes(std::string_view bytes) {
    std::string s = text::from_utf8_lossy(bytes);
    // Comments.
    while (true) {
        const auto open = s.find("<!--");
        if (open == std::string::npos) break;
        const auto close = s.find("-->", open + 4);
        if (close == std::string::npos) {
            s.erase(open);
            break;
        }
        s.erase(open, close + 3 - open);
    }
    // Metadata elements.
    while (true) {
        const std::string lower = ascii_lower(s);
        const auto open = lower.find("<metadata");
        if (open == std::string::npos) break;
        const std::size_t after = open + 9;
        if (after == s.size()) {
            s.erase(open);
            break;
        }
        if (!is_tag_boundary(s[after])) break;
        const auto gt = s.find('>', after);
        if (gt == std::string::npos) {
            s.erase(open);
            break;
        }
        if (self_closing(std::string_view(s).substr(open, gt + 1 - open))) {
            s.erase(open, gt + 1 - open);
            continue;
        }
        const auto close = lower.find("</metadata>", gt + 1);
        if (close == std::string::npos) {
            s.erase(open, gt + 1 - open);
            break;
        }
        s.erase(open, close + 11 - open);
    }
    return s;
}

std::string strip_xml_element_text(std::string_view xml, std::string_view name) {
    std::string s(xml);
    const std::string open_tag = "<" + std::string(name);
    const std::string close_tag = "</" + std::string(name) + ">";
    std::size_t pos = 0;
    while (true) {
        const auto open = s.find(open_tag, pos);
        if (open == std::string::npos) break;
        const std::size_t after = open + open_tag.size();
        if (after < s.size() && !is_tag_boundary(s[after])) {
            pos = after;
            continue;
        }
        const auto gt = s.find('>', after);
        if (gt == std::string::npos) break;
        if (self_closing(std::string_view(s).substr(open, gt + 1 - open))) {
            pos = gt + 1;
            continue;
        }
        const auto close = s.find(close_tag, gt + 1);
        if (close == std::string::npos) break;
        s.erase(gt + 1, close - (gt + 1));
        pos = gt + 1 + close_tag.size();
    }
    return s;
}

bool is_ooxml_extension(std::string_view ext) {
    const std::string e = ascii_lower(text::trim(ext));
    return e == "docx" || e == "pptx" || e == "xlsx";
}

bool is_media_container_extension(std::string_view ext) {
    const std::string e = ascii_lower(text::trim(ext));
    return e == "mp4" || e == "mov" || e == "m4a" || e == "mkv" || e == "mp3" || e == "wav" || e == "webm";
}

std::optional<std::string> sanitize_ooxml_bytes(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* raw = buffer ? zip_open_from_source(buffer, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!raw) {
        if (buffer) zip_source_free(buffer);
        return std::nullopt;
    }
    std::unique_ptr<zip_t, ZipCloser> source(raw);
    try {
        const zip_int64_t count = zip_get_num_entries(raw, 0);
        if (count < 0 || static_cast<zip_uint64_t>(count) > kMaxOoxmlEntries) return std::nullopt;
        std::uint64_t declared = 0;
        media_multimodal::ZipWriter writer;
        for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
            zip_stat_t st;
            zip_stat_init(&st);
            if (zip_stat_index(raw, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) return std::nullopt;
            const std::string name = st.name;
            if (name.ends_with('/') || name.ends_with('\\')) {
                if (!writer.add_directory(name)) return std::nullopt;
                continue;
            }
            if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) return std::nullopt;
            if (!(st.valid & ZIP_STAT_COMP_METHOD) || (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE))
                return std::nullopt;
            declared += st.size;
            if (declared > kMaxOoxmlInflatedBytes) return std::nullopt;
            const bool deflate = st.comp_method != ZIP_CM_STORE;
            const std::string lower = ascii_lower(name);
            auto entry = read_whole_entry(raw, i, st.size);
            if (!entry) return std::nullopt;
            if (lower == "docprops/app.xml") {
                std::string xml = text::from_utf8_lossy(*entry);
                for (std::string_view el : {"Company", "Manager", "HyperlinkBase", "Application"})
                    xml = strip_xml_element_text(xml, el);
                writer.add(name, std::move(xml), deflate);
            } else if (lower == "docprops/core.xml") {
                std::string xml = text::from_utf8_lossy(*entry);
                for (std::string_view el : {"dc:creator", "cp:lastModifiedBy", "dc:description", "cp:keywords",
                                            "dc:subject", "creator", "lastModifiedBy"})
                    xml = strip_xml_element_text(xml, el);
                writer.add(name, std::move(xml), deflate);
            } else if (lower == "docprops/custom.xml") {
                writer.add(name, std::string(kEmptyCustomProperties), deflate);
            } else {
                writer.add(name, std::move(*entry), deflate);
            }
        }
        return writer.finish();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool sanitize_media_container_file(const fs::path& input, std::string_view ext, const fs::path& output,
                                   const std::atomic<bool>* cancel) {
    const auto ffmpeg = find_ffmpeg_binary();
    if (!ffmpeg) return false;
    const std::string e = normalized_extension(ext);
    if (!is_media_container_extension(e)) return false;
    std::vector<std::string> args{"-nostdin", "-y", "-loglevel", "error", "-i", input.string(), "-map", "0",
                                  "-map_metadata", "-1", "-c", "copy"};
    if (e == "mp4" || e == "mov" || e == "m4a") {
        args.push_back("-movflags");
        args.push_back("+faststart");
    }
    // The output's container follows its name; a work name without the extension would not.
    args.push_back(output.string());
    try {
        platform::ChildPlan plan{.program = *ffmpeg, .args = std::move(args)};
        const pid_t pid = platform::start_child(plan);
        if (!wait_child_cancellable(pid, cancel)) return false;
        std::error_code ec;
        const auto size = fs::file_size(output, ec);
        return !ec && size > 0;
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<std::string> sanitize_media_container_bytes(std::string_view bytes, std::string_view ext) {
    if (!find_ffmpeg_binary()) return std::nullopt;
    const std::string e = normalized_extension(ext);
    if (!is_media_container_extension(e)) return std::nullopt;
    auto dir = media::ScratchDir::create();
    if (!dir) return std::nullopt;
    const fs::path in = dir->path() / ("in." + e);
    const fs::path out = dir->path() / ("out." + e);
    try {
        media::write_cache_file_atomic(in, bytes);
        if (!sanitize_media_container_file(in, e, out)) return std::nullopt;
        std::string result = read_file_bytes(out);
        if (result.empty()) return std::nullopt;
        return result;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string sanitize_filename_segment(std::string_view input, std::size_t max_chars) {
    std::string replaced(input);
    for (char& c : replaced) {
        switch (c) {
            case '\t': case '\n': case '\r': case '"': case '*': case '/': case ':': case '<': case '>': case '?':
            case '\\': case '|':
                c = ' ';
                break;
            default:
                break;
        }
    }
    // Split at runs of Unicode white space and join the pieces with "_".
    std::string joined;
    std::string piece;
    std::size_t pos = 0;
    auto flush = [&] {
        if (piece.empty()) return;
        if (!joined.empty()) joined += '_';
        joined += piece;
        piece.clear();
    };
    while (pos < replaced.size()) {
        const std::size_t start = pos;
        const char32_t cp = text::next_code_point(replaced, pos);
        if (text::is_whitespace(cp)) flush();
        else piece.append(replaced, start, pos - start);
    }
    flush();
    std::string_view kept = text::take_chars(joined, max_chars);
    auto trimmed = [](char c) { return c == '_' || c == '.' || c == ' '; };
    while (!kept.empty() && trimmed(kept.front())) kept.remove_prefix(1);
    while (!kept.empty() && trimmed(kept.back())) kept.remove_suffix(1);
    return std::string(kept);
}

std::string_view raster_leak_check(std::string_view bytes, std::string_view ext) {
    const std::string e = ascii_lower(ext);
    if (e == "png" || bytes.starts_with(kPngSignature)) return png_leak_check(bytes);
    if (e == "jpg" || e == "jpeg") return contains(bytes, "FoliTrove") ? kStatusUnverified : kStatusVerifiedClean;
    if (e == "webp")
        return contains(bytes, "XMP ") || contains(bytes, "EXIF") || contains(bytes, "FoliTrove") ? kStatusUnverified
                                                                                                   : kStatusVerifiedClean;
    return kStatusUnverified;
}

std::string verify_exported_file_sanitization(std::string_view bytes, std::string_view ext, std::string_view media_type,
                                              const DeliveryRoute& route) {
    (void)media_type;
    if (route.image_route) {
        if (!route.reencoded || !route.strip_metadata)
            return std::string(route.strip_metadata ? kStatusPassthrough : kStatusUnverified);
        return std::string(raster_leak_check(bytes, ext));
    }
    if (route.svg_route) {
        if (!route.strip_metadata) return std::string(kStatusPassthrough);
        const std::string lower = ascii_lower(text::from_utf8_lossy(bytes));
        return std::string(contains(lower, "<metadata") || contains(lower, "<!--") ? kStatusUnverified
                                                                                    : kStatusSvgSanitized);
    }
    if (route.ooxml_sanitized) return std::string(kStatusOoxmlSanitized);
    if (route.media_sanitized) return std::string(kStatusMediaSanitized);
    return std::string(kStatusPassthrough);
}

}  // namespace brevonix::delivery
