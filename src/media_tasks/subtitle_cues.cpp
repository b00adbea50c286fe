#include "media_tasks/subtitle_cues.h"

#include <charconv>
#include <fmt/format.h>

#include "common/text.h"

namespace brevonix::whisper_engine {

using text::take_chars;
using text::trim;

namespace {

// One or more ASCII digits after at most one leading "+".
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::vector<std::string_view> split(std::string_view text, std::string_view sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const auto at = text.find(sep, start);
        if (at == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, at - start));
        start = at + sep.size();
    }
}

bool is_space_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string format_srt_ts(std::uint64_t t) {
    return fmt::format("{:02}:{:02}:{:02},{:03}", t / 3'600'000, (t % 3'600'000) / 60'000, (t % 60'000) / 1'000,
                       t % 1'000);
}

std::string cues_to_srt(const std::vector<Cue>& cues) {
    std::string out;
    std::size_t n = 1;
    for (const auto& cue : cues) {
        out += fmt::format("{}\n{} --> {}\n{}\n\n", n++, format_srt_ts(cue.start_ms), format_srt_ts(cue.end_ms),
                           trim(cue.text));
    }
    return out;
}

std::optional<std::uint64_t> parse_srt_ts(std::string_view text) {
    std::string copy(text);
    for (char& c : copy)
        if (c == '.') c = ',';
    const std::string_view view(copy);
    const auto comma = view.find(',');
    const std::string_view clock = view.substr(0, comma);
    const std::string_view fraction = comma == std::string_view::npos ? "0" : view.substr(comma + 1);

    const auto pieces = split(clock, ":");
    if (pieces.size() != 2 && pieces.size() != 3) return std::nullopt;
    std::uint64_t parts[3] = {0, 0, 0};
    const std::size_t offset = 3 - pieces.size();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const auto v = parse_unsigned(pieces[i]);
        if (!v) return std::nullopt;
        parts[offset + i] = *v;
    }
    // The first three characters (not bytes) of the fraction.
    const std::uint64_t ms = parse_unsigned(take_chars(fraction, 3)).value_or(0);
    return parts[0] * 3'600'000 + parts[1] * 60'000 + parts[2] * 1'000 + ms;
}

std::vector<Cue> parse_srt_cues(std::string_view text) {
    std::string normalized;
    normalized.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        normalized += text[i];
    }
    std::vector<Cue> out;
    for (std::string_view block : split(normalized, "\n\n")) {
        std::vector<std::string_view> lines;
        for (std::string_view line : split(block, "\n")) {
            line = trim(line);
            if (!line.empty()) lines.push_back(line);
        }
        if (lines.size() < 2) continue;
        const std::size_t timing = lines[0].find("-->") != std::string_view::npos ? 0 : 1;
        const std::string_view timing_line = lines[timing];
        const auto arrow = timing_line.find("-->");
        if (arrow == std::string_view::npos) continue;
        const auto start = parse_srt_ts(trim(timing_line.substr(0, arrow)));
        std::string_view rest = timing_line.substr(arrow + 3);
        std::size_t b = 0;
        while (b < rest.size() && is_space_byte(rest[b])) ++b;
        std::size_t e = b;
        while (e < rest.size() && !is_space_byte(rest[e])) ++e;
        const auto end = parse_srt_ts(rest.substr(b, e - b));
        if (!start || !end) continue;
        std::string body;
        for (std::size_t i = timing + 1; i < lines.size(); ++i) {
            if (!body.empty()) body += '\n';
            body += lines[i];
        }
        const std::string_view trimmed = trim(body);
        if (trimmed.empty()) continue;
        out.push_back(Cue{static_cast<std::uint32_t>(out.size() + 1), *start, *end, std::string(trimmed)});
    }
    return out;
}

std::string cues_transcript(const std::vector<Cue>& cues) {
    std::string out;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        if (i) out += '\n';
        out += trim(cues[i].text);
    }
    return out;
}

std::vector<Cue> rebuild_cues_from_translations(const std::vector<Cue>& batch,
                                                const std::map<std::uint64_t, std::string>& translations,
                                                bool bilingual) {
    std::vector<Cue> out;
    out.reserve(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
        Cue cue = batch[i];
        if (auto it = translations.find(i + 1); it != translations.end())
            cue.text = bilingual ? fmt::format("{}\n{}", trim(batch[i].text), it->second) : it->second;
        out.push_back(std::move(cue));
    }
    return out;
}

std::vector<Cue> merge_numbered_translation_batch(const std::vector<Cue>& batch, std::string_view reply,
                                                  bool bilingual) {
    std::map<std::uint64_t, std::string> translations;
    for (std::string_view line : split(reply, "\n")) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim(line);
        if (!line.starts_with('[')) continue;
        const auto close = line.find(']');
        if (close == std::string_view::npos) continue;
        const auto number = parse_unsigned(trim(line.substr(1, close - 1)));
        const std::string_view text = trim(line.substr(close + 1));
        if (!number || text.empty()) continue;
        translations[*number] = std::string(text);
    }
    return rebuild_cues_from_translations(batch, translations, bilingual);
}

}  // namespace brevonix::whisper_engine
