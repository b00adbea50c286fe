/*
 * Rewrites a slide deck in memory by passing over the source archive once, entry by entry, into a
 * new archive. Slide and notes parts that an edit applies to are read as text, given their new
 * texts and added again; other files are copied. The lookup table points into the caller's edits
 * and the source archive reads from the caller's bytes, so both must stay unchanged during the
 * call. Failures throw, so no partly built archive is returned. An edit whose number matches no
 * part has no effect.
 */
#include "media/pptx_patch.h"

#include <zip.h>

#include <fmt/format.h>

#include <charconv>
#include <map>
#include <optional>
#include <memory>

#include "common/errors.h"
#include "common/text.h"
#include "documents/office/slide_text_patch.h"
#include "media/zip_writer.h"

namespace brevonix::media_extended {

namespace {

// A slide or notes part is read whole as text; past this it is refused, not inflated further.
constexpr zip_uint64_t kMaxXmlPartBytes = zip_uint64_t{64} << 20;

// The source is opened read-only, so closing it discards the handle instead of writing anything
// back.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

std::string error_text(zip_error_t* error) { return zip_error_strerror(error); }

// The entry's text, stopping as soon as it inflates past the bound.
std::string read_part_text(zip_t* archive, zip_uint64_t index) {
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file) throw AppError(error_text(zip_get_error(archive)));
    std::string bytes;
    char chunk[1 << 16];
    while (true) {
        const zip_int64_t n = zip_fread(file, chunk, sizeof chunk);
        if (n < 0) {
            // The text is copied first, since the error belongs to the file handle that is closed
            // next.
            const std::string text = error_text(zip_file_get_error(file));
            zip_fclose(file);
            throw AppError(text);
        }
        if (n == 0) break;
        // Tested before the append, so the text held never grows past the bound, whatever size the
        // entry claims.
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxXmlPartBytes) {
            zip_fclose(file);
            throw AppError("Slide part larger than 64 MiB");
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    zip_fclose(file);
    if (!text::is_valid_utf8(bytes)) throw AppError("Slide part is not valid UTF-8");
    return bytes;
}

// N of prefix + N + ".xml": an unsigned 32-bit decimal, one leading "+" allowed ("+7" and "07"
// are slide 7; "7a" and 4294967296 are no slide).
std::optional<std::uint32_t> part_number(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix) || !name.ends_with(".xml") || name.size() < prefix.size() + 4) return std::nullopt;
    std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    // from_chars takes no plus sign, so one is removed by hand; a second one then fails the digit
    // test.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (const char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string patch_pptx_slides_bytes(std::string_view bytes, const std::vector<models::SlideTextEditItem>& edits) {
    std::map<std::uint32_t, const models::SlideTextEditItem*> table;
    for (const auto& edit : edits) table[edit.index] = &edit;

    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_t, ArchiveCloser> source;
    {
        zip_source_t* buffer = bytes.empty() ? nullptr : zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
        // Empty input makes no buffer, so the error is set by hand to give the message below a
        // reason.
        if (bytes.empty()) zip_error_set(&error, ZIP_ER_NOZIP, 0);
        zip_t* archive = buffer ? zip_open_from_source(buffer, ZIP_RDONLY, &error) : nullptr;
        if (!archive) {
            // A successful open takes over the buffer; after a failed one it still has to be freed
            // here. This branch also serves a buffer that could not be created.
            if (buffer) zip_source_free(buffer);
            const std::string text = error_text(&error);
            zip_error_fini(&error);
            throw AppError(fmt::format("无法打开源 PPTX 压缩包: {}", text));
        }
        zip_error_fini(&error);
        source.reset(archive);
    }

    media_multimodal::ZipWriter writer;
    const zip_int64_t count = zip_get_num_entries(source.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(source.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            throw AppError(error_text(zip_get_error(source.get())));
        const std::string name = st.name;
        if (st.encryption_method != ZIP_EM_NONE) throw AppError(fmt::format("Encrypted entry: {}", name));
        // Only a stored entry stays stored; one with another or an unknown method is deflated.
        const bool deflate = !((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE);

        if (name.ends_with('/') || name.ends_with('\\')) {
            (void)writer.add_directory(name);
            continue;
        }
        if (const auto n = part_number(name, "ppt/slides/slide")) {
            if (const auto it = table.find(*n); it != table.end()) {
                std::vector<std::string> texts{it->second->title};
                texts.insert(texts.end(), it->second->bullets.begin(), it->second->bullets.end());
                writer.add(name, replace_slide_text_runs(read_part_text(source.get(), index), texts), deflate);
                continue;
            }
        }
        if (const auto n = part_number(name, "ppt/notesSlides/notesSlide")) {
            // Notes are matched by the number in their own file name. An edit without a notes
            // value lets the page fall through to the plain copy.
            if (const auto it = table.find(*n); it != table.end() && it->second->notes) {
                std::string xml = read_part_text(source.get(), index);
                const std::vector<std::string> lines = notes_text_lines(*it->second->notes);
                // With no lines the page keeps its text, but it has still passed the size and
                // UTF-8 checks.
                if (!lines.empty()) xml = replace_slide_text_runs(xml, lines);
                writer.add(name, std::move(xml), deflate);
                continue;
            }
        }
        writer.add_copy(source.get(), index, name, deflate);
    }
    return writer.finish();
}

}  // namespace brevonix::media_extended
