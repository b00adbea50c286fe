/*
 * Turns the bytes of a subtitle or lyric file into an analysis record. The bytes are first
 * normalised to text with plain line feeds, which the block reader needs to find blank lines. One
 * of two readers then builds the cues, and both rely on the same timestamp parser. Malformed
 * entries are skipped, not reported, so input without usable cues still gives an analysis, based
 * on its whole text. Totals, words and title come from the full cue list before it is shortened
 * and moved into the preview.
 */
#include "documents/subtitle_cue_reader.h"

#include <algorithm>
#include <limits>

#include "common/text.h"
#include "documents/text_markup.h"

namespace brevonix::media_extended {

namespace {

using models::PreviewSubtitleCue;

// Length given to the last lyric, which has no following line to end it.
constexpr std::uint64_t kLastLyricMs = 3'000;
constexpr std::size_t kTitleChars = 54;

// Skips every byte order mark at the front and drops each CR that stands directly before an LF; a
// lone CR stays. Without the CR step a blank line in a CRLF file would be "\n\r\n", and
// read_blocks would not find its "\n\n" separator.
std::string normalise(std::string_view bytes) {
    std::string text = text::from_utf8_lossy(bytes);
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    std::size_t skip = 0;
    while (std::string_view(text).substr(skip).starts_with(kBom)) skip += kBom.size();
    std::string out;
    out.reserve(text.size() - skip);
    for (std::size_t i = skip; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

// Trims, allows one leading "+", then accepts digits only: "+07" gives 7, while "", "-1" and "1a"
// give nothing.
std::optional<std::uint64_t> unsigned_number(std::string_view text) {
    text = text::trim(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Leaves room for times ten plus 9, so the next step cannot wrap. The test ignores which
        // digit follows, so the values from 18446744073709551610 up are refused although 64 bits
        // could hold them.
        if (value > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// The views point into the caller's buffer, which must outlive them. Text ending in a line feed
// gives one more, empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (true) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos) return lines;
        text.remove_prefix(lf + 1);
    }
}

std::vector<PreviewSubtitleCue> read_blocks(const std::string& text) {
    std::vector<PreviewSubtitleCue> cues;
    std::size_t pos = 0;
    // The bound is inclusive because a trailing blank line leaves pos equal to the size; that
    // empty block is skipped, and pos then moves past the size and ends the loop.
    while (pos <= text.size()) {
        std::size_t cut = text.find("\n\n", pos);
        if (cut == std::string::npos) cut = text.size();
        const auto lines = split_nonempty_trimmed_lines(std::string_view(text).substr(pos, cut - pos));
        pos = cut + 2;
        if (lines.empty() || lines.front().starts_with("WEBVTT") || lines.front().starts_with("NOTE")) continue;
        // Lines above the timing line, such as a SubRip counter or a WebVTT identifier, are passed
        // over.
        const auto timing = std::find_if(lines.begin(), lines.end(),
                                         [](const std::string& l) { return l.find("-->") != std::string::npos; });
        if (timing == lines.end()) continue;
        const std::size_t arrow = timing->find("-->");
        const auto start = parse_hms_timestamp_ms(std::string_view(*timing).substr(0, arrow));
        const std::string_view after = text::trim(std::string_view(*timing).substr(arrow + 3));
        std::size_t space = 0;
        while (space < after.size() && !text::is_ascii_whitespace(after[space])) ++space;
        // Only the first word after the arrow is parsed, so settings as in "00:05.000 align:start"
        // do not spoil the end time.
        const auto end = parse_hms_timestamp_ms(after.substr(0, space));
        if (!start || !end) continue;
        std::string body;
        for (auto line = timing + 1; line != lines.end(); ++line) {
            if (!body.empty()) body += '\n';
            body += *line;
        }
        if (body.empty()) continue;
        // Numbers count the kept cues, whatever counter the file holds, so skipped blocks leave no
        // gaps. An end before the start is raised to the start.
        cues.push_back({static_cast<std::uint32_t>(cues.size() + 1), *start, std::max(*end, *start), std::move(body)});
    }
    return cues;
}

std::vector<PreviewSubtitleCue> read_lyrics(const std::string& text) {
    std::vector<PreviewSubtitleCue> cues;
    for (const auto raw : lines_of(text)) {
        const std::string_view line = text::trim(raw);
        if (!line.starts_with('[')) continue;
        const std::size_t close = line.find(']');
        if (close == std::string_view::npos) continue;
        const auto time = parse_hms_timestamp_ms(line.substr(1, close - 1));
        const std::string_view lyric = text::trim(line.substr(close + 1));
        // Tags such as "[ar:Name]" share the bracket form but fail as a time, because "ar" is not
        // a number.
        if (!time || lyric.empty()) continue;
        cues.push_back({static_cast<std::uint32_t>(cues.size() + 1), *time, *time, std::string(lyric)});
    }
    // Ends need the next kept cue, hence a second pass: starts of 5,000 and 9,000 give ends of
    // 9,000 and 12,000. Cues stay in file order, so one followed by an earlier start gets zero
    // length.
    for (std::size_t i = 0; i < cues.size(); ++i) {
        if (i + 1 < cues.size()) {
            cues[i].end_ms = std::max(cues[i + 1].start_ms, cues[i].start_ms);
        } else {
            const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - cues[i].start_ms;
            cues[i].end_ms = cues[i].start_ms + std::min(room, kLastLyricMs);
        }
    }
    return cues;
}

}  // namespace

std::string take_leading_digits(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    return std::string(text.substr(0, n));
}

std::vector<std::string> split_nonempty_trimmed_lines(std::string_view text) {
    std::vector<std::string> out;
    for (const auto line : lines_of(text)) {
        const std::string_view trimmed = text::trim(line);
        if (!trimmed.empty()) out.emplace_back(trimmed);
    }
    return out;
}

// Splits at the colons and reads the fields from hours to seconds: "1:02:03,5" is 3,600,000 +
// 120,000 + 3,000 + 500 = 3,723,500. One field, or more than three, gives nothing.
std::optional<std::uint64_t> parse_hms_timestamp_ms(std::string_view input) {
    // The parts are views into this copy, so it must not change once it is split.
    std::string text(text::trim(input));
    std::replace(text.begin(), text.end(), ',', '.');
    std::vector<std::string_view> parts;
    std::string_view rest = text;
    while (true) {
        const std::size_t colon = rest.find(':');
        parts.push_back(rest.substr(0, colon));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
    std::uint64_t hours = 0;
    if (parts.size() == 3) {
        const auto h = unsigned_number(parts[0]);
        if (!h) return std::nullopt;
        hours = *h;
    }
    const auto minutes = unsigned_number(parts[parts.size() - 2]);
    if (!minutes) return std::nullopt;
    const std::string_view seconds_part = text::trim(parts.back());
    std::uint64_t seconds = 0;
    std::uint64_t fraction = 0;
    if (const std::size_t dot = seconds_part.find('.'); dot != std::string_view::npos) {
        const auto whole = unsigned_number(seconds_part.substr(0, dot));
        if (!whole) return std::nullopt;
        seconds = *whole;
        const std::string digits = take_leading_digits(seconds_part.substr(dot + 1));
        // Digits past the third are dropped, not rounded, and text after the digits is ignored:
        // ".05" is 50 and ".0567" is 56. At most three digits reach stoi, so it cannot overflow.
        if (digits.size() == 1) fraction = static_cast<std::uint64_t>(digits[0] - '0') * 100;
        else if (digits.size() == 2) fraction = static_cast<std::uint64_t>(std::stoi(digits)) * 10;
        else if (digits.size() >= 3) fraction = static_cast<std::uint64_t>(std::stoi(digits.substr(0, 3)));
    } else {
        const auto whole = unsigned_number(seconds_part);
        if (!whole) return std::nullopt;
        seconds = *whole;
    }
    // Saturating arithmetic: absurd fields give a huge time, never a wrapped one.
    const auto mul_add = [](std::uint64_t total, std::uint64_t value, std::uint64_t unit) -> std::uint64_t {
        constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
        // The zero test protects the division. Once the total is at the maximum, later calls keep
        // it there.
        if (value != 0 && unit > kMax / value) return kMax;
        const std::uint64_t part = value * unit;
        return part > kMax - total ? kMax : total + part;
    };
    std::uint64_t total = mul_add(0, hours, 3'600'000);
    total = mul_add(total, *minutes, 60'000);
    total = mul_add(total, seconds, 1'000);
    return mul_add(total, fraction, 1);
}

media_multimodal::MultimodalAnalysis parse_subtitle_bytes(std::string_view bytes, std::string_view ext) {
    const std::string text = normalise(bytes);
    auto cues = ext == "lrc" ? read_lyrics(text) : read_blocks(text);

    media_multimodal::MultimodalAnalysis analysis;
    std::string joined;
    std::uint64_t duration = 0;
    for (const auto& cue : cues) {
        if (!joined.empty() || &cue != &cues.front()) joined += '\n';
        joined += cue.text;
        // Takes the largest end, since the last cue need not end last when cues overlap or are out
        // of order.
        duration = std::max(duration, cue.end_ms);
    }
    if (!cues.empty()) analysis.duration_ms = duration;
    analysis.page_count = static_cast<std::uint32_t>(std::min<std::size_t>(cues.size(), std::numeric_limits<std::uint32_t>::max()));
    const std::string& searchable = text::trim(joined).empty() ? text : joined;
    analysis.word_count = media_multimodal::count_words_bilingual(searchable);
    analysis.extracted_text = media_multimodal::truncate_utf8_bytes(searchable, media_multimodal::kMaxExtractedTextBytes);
    analysis.code_language = std::string(ext);
    if (!cues.empty()) {
        const std::string_view first = text::trim(std::string_view(cues.front().text).substr(0, cues.front().text.find('\n')));
        if (text::char_count(first) >= 2) analysis.title = std::string(text::take_chars(first, kTitleChars));
    }

    // A final line feed closes its line and starts no new one: "a\nb" and "a\nb\n" both count 2,
    // and empty text counts 1.
    std::uint32_t line_count = static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
    if (text.empty() || text.back() != '\n') ++line_count;
    models::AssetPreviewMeta preview;
    preview.line_count = std::max<std::uint32_t>(line_count, 1);
    // Shortened only now, so the cue count and duration above still cover every cue.
    if (cues.size() > kMaxPreviewCues) cues.resize(kMaxPreviewCues);
    preview.subtitle_cues = std::move(cues);
    analysis.preview_meta = std::move(preview);
    return analysis;
}

}  // namespace brevonix::media_extended
