#include "media/text_readers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "common/ascii_search.h"
#include "common/text.h"
#include "documents/text_kinds.h"
#include "documents/text_markup.h"

namespace brevonix::media_multimodal {

namespace {

using std::string_view;

constexpr std::size_t kHeadingChars = 80;
constexpr std::size_t kMaxHeadings = 24;
constexpr float kWordsPerPage = 400.0f;

// Lines split at line feeds, each without a carriage return before its line feed; a final
// line feed starts no further line.
std::vector<string_view> lines_of(string_view text) {
    std::vector<string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        const std::size_t next = end == string_view::npos ? text.size() : end + 1;
        if (end == string_view::npos) end = text.size();
        string_view line = text.substr(pos, end - pos);
        if (next != end && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        pos = next;
    }
    return lines;
}

std::uint32_t text_saturating_u32(std::size_t n) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// Float to a 32-bit count the way a saturating cast does it: NaN and negatives give 0.
std::uint32_t text_saturating_u32(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

// A whole piece as a float: an optional "+" and then what strtof reads, nothing left over.
std::optional<float> parse_float(string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return std::nullopt;
    float value = 0.0f;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

std::optional<std::string> first_non_blank_line(const std::vector<string_view>& lines) {
    for (string_view line : lines) {
        const string_view trimmed = text::trim(line);
        if (!trimmed.empty()) return std::string(text::take_chars(trimmed, kMaxTitleChars));
    }
    return std::nullopt;
}

std::vector<float> view_box_numbers(string_view value) {
    std::vector<float> numbers;
    std::size_t pos = 0;
    std::size_t piece_start = 0;
    auto take_piece = [&](std::size_t end) {
        if (end > piece_start)
            if (const auto n = parse_float(value.substr(piece_start, end - piece_start))) numbers.push_back(*n);
    };
    while (pos < value.size()) {
        const std::size_t at = pos;
        const char32_t cp = text::next_code_point(value, pos);
        if (cp == U',' || text::is_whitespace(cp)) {
            take_piece(at);
            piece_start = pos;
        }
    }
    take_piece(value.size());
    return numbers;
}

// The leading digits and dots of a length such as "120px" or "100%".
std::optional<std::uint32_t> leading_length(string_view value) {
    std::size_t n = 0;
    while (n < value.size() && (is_ascii_digit(value[n]) || value[n] == '.')) ++n;
    const auto number = parse_float(value.substr(0, n));
    if (!number || !(*number > 0.0f)) return std::nullopt;
    return text_saturating_u32(std::round(*number));
}

void read_svg(string_view text, MultimodalAnalysis& out) {
    std::optional<string_view> tag;
    if (const std::size_t open = find_ascii_ci(text, "<svg"); open != string_view::npos) {
        if (const std::size_t gt = text.find('>', open); gt != string_view::npos)
            tag = text.substr(open, gt - open + 1);
    }
    if (tag) {
        if (auto view_box = extract_xml_attr(*tag, "viewBox")) {
            const std::vector<float> numbers = view_box_numbers(*view_box);
            if (numbers.size() == 4 && numbers[2] > 0.0f && numbers[3] > 0.0f) {
                out.width = std::max<std::uint32_t>(1, text_saturating_u32(std::round(numbers[2])));
                out.height = std::max<std::uint32_t>(1, text_saturating_u32(std::round(numbers[3])));
            }
            out.preview_meta->svg_viewbox = std::move(view_box);
        }
        if (!out.width)
            if (const auto value = extract_xml_attr(*tag, "width")) out.width = leading_length(*value);
        if (!out.height)
            if (const auto value = extract_xml_attr(*tag, "height")) out.height = leading_length(*value);
    }
}

void read_title_and_colours(string_view text, MultimodalAnalysis& out) {
    if (auto title = extract_tag_inner_text(text)) {
        out.title = std::string(text::take_chars(*title, kMaxTitleChars));
        out.preview_meta->artifact_title = std::move(title);
    }
    HexColors colours = extract_svg_hex_colors(text);
    out.dominant_hex = std::move(colours.dominant_hex);
    out.palette = std::move(colours.palette);
}

void read_document(const std::vector<string_view>& lines, MultimodalAnalysis& out) {
    std::vector<std::string> headings;
    for (string_view line : lines) {
        if (headings.size() >= kMaxHeadings) break;
        string_view trimmed = text::trim(line);
        if (!trimmed.starts_with('#')) continue;
        trimmed.remove_prefix(std::min(trimmed.find_first_not_of('#'), trimmed.size()));
        trimmed = text::trim(trimmed);
        if (!trimmed.empty()) headings.emplace_back(text::take_chars(trimmed, kHeadingChars));
    }
    if (!headings.empty()) {
        out.title = std::string(text::take_chars(headings.front(), kMaxTitleChars));
    } else {
        out.title = first_non_blank_line(lines);
    }
    const float pages = std::ceil(static_cast<float>(*out.word_count) / kWordsPerPage);
    out.page_count = std::max<std::uint32_t>(1, text_saturating_u32(pages));
    if (!headings.empty()) out.preview_meta->headings = std::move(headings);
}

}  // namespace

MultimodalAnalysis parse_text_asset(string_view bytes, string_view media_type,
                                    const std::optional<std::string>& code_language) {
    const std::string text = text::from_utf8_lossy(bytes);
    const std::vector<string_view> lines = lines_of(text);

    MultimodalAnalysis out;
    out.preview_meta.emplace();
    out.preview_meta->line_count = std::max<std::uint32_t>(1, text_saturating_u32(lines.size()));
    out.word_count = count_words_bilingual(text);
    if (std::string cut = truncate_utf8_bytes(text, kMaxExtractedTextBytes); !text::trim(cut).empty())
        out.extracted_text = std::move(cut);
    out.code_language = code_language;

    if (media_type == "svg") {
        read_svg(text, out);
        read_title_and_colours(text, out);
    } else if (media_type == "html") {
        out.preview_meta->has_scripts = find_ascii_ci(text, "<script") != string_view::npos;
        out.preview_meta->has_canvas = find_ascii_ci(text, "<canvas") != string_view::npos;
        out.preview_meta->has_styles = find_ascii_ci(text, "<style") != string_view::npos;
        read_title_and_colours(text, out);
    } else if (media_type == "code") {
        if (media_extended::is_lottie_json(bytes)) {
            out.preview_meta->is_lottie = true;
            out.code_language = "lottie";
        }
    } else if (media_type == "diagram") {
        out.preview_meta->diagram_kind =
            media_extended::detect_diagram_kind(text, code_language ? string_view(*code_language) : "mmd");
        out.title = first_non_blank_line(lines);
    } else if (media_type == "document") {
        read_document(lines, out);
    }
    return out;
}

}  // namespace brevonix::media_multimodal
