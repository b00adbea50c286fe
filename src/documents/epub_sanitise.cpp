#include "documents/epub_sanitise.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "common/encoding.h"
#include "common/read_budget.h"
#include "common/text.h"
#include "documents/text_markup.h"

namespace brevonix::media_extended {

namespace {

bool is_boundary(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>'; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
        out.append(text, pos, hit - pos);
        out.append(to);
    }
    out.append(text, pos, std::string::npos);
    text = std::move(out);
}

constexpr std::array<std::string_view, 11> kBlocked = {"script", "style", "iframe", "object", "embed", "form",
                                                       "input",  "button", "link",  "meta",   "noscript"};

constexpr std::array<std::string_view, 42> kAllowed = {
    "a",       "b",       "i",       "p",         "s",          "u",    "h1",   "h2",     "h3",    "h4",   "h5",
    "h6",      "br",      "hr",      "ul",        "ol",         "li",   "em",   "tr",     "th",    "td",   "dl",
    "dt",      "dd",      "pre",     "del",       "sub",        "sup",  "div",  "img",    "code",  "span", "table",
    "thead",   "tbody",   "strong",  "figure",    "caption",    "section", "article", "blockquote", "figcaption"};

bool allowed(std::string_view name) { return std::find(kAllowed.begin(), kAllowed.end(), name) != kAllowed.end(); }

// One pass of the blocked-element removal for `name`.
std::string drop_blocked(const std::string& text, std::string_view name) {
    const std::string lower = epub_text::ascii_lower(text);
    const std::string open = "<" + std::string(name);
    const std::string close = "</" + std::string(name) + ">";
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        const std::size_t hit = lower.find(open, pos);
        if (hit == std::string::npos) {
            out.append(text, pos, std::string::npos);
            return out;
        }
        const std::size_t after = hit + open.size();
        if (after >= text.size() || !is_boundary(text[after])) {
            out.append(text, pos, after - pos);
            pos = after;
            continue;
        }
        out.append(text, pos, hit - pos);
        const std::size_t gt = text.find('>', after);
        if (gt == std::string::npos) return out;
        const std::string_view start_tag = text::trim_end(std::string_view(text).substr(hit, gt + 1 - hit));
        if (start_tag.ends_with("/>")) {
            pos = gt + 1;
            continue;
        }
        const std::size_t end = lower.find(close, gt + 1);
        if (end == std::string::npos) return out;
        pos = end + close.size();
    }
}

struct OpenElement {
    std::string source;   // the element name as written in the chapter
    std::string written;  // what was written for it ("span" for a link that is not one)
};

std::string embed_image(std::string_view attrs, std::string_view chapter_folder, const EpubImageLoader& load_image,
                        std::size_t& image_budget) {
    if (image_budget >= kMaxEpubImages) return {};
    auto source = epub_text::attr_value(attrs, "src");
    if (!source) source = epub_text::attr_value(attrs, "xlink:href");
    if (!source) return {};
    const auto image = load_image(normalize_epub_rel_path(chapter_folder, *source));
    if (!image || image->bytes.empty() || image->bytes.size() > kMaxEpubImageBytes) return {};
    const std::string mime = guess_image_mime_from_name(image->entry_name);
    if (!mime.starts_with("image/") || mime == "image/svg+xml") return {};
    const std::string alt = media_multimodal::escape_xml_text(epub_text::attr_value(attrs, "alt").value_or(""));
    ++image_budget;
    return "<img src=\"data:" + mime + ";base64," + encoding::base64_encode(image->bytes) + "\" alt=\"" + alt + "\" />";
}

}  // namespace

std::string normalize_epub_rel_path(std::string_view base, std::string_view reference) {
    reference = reference.substr(0, reference.find('#'));
    reference = reference.substr(0, reference.find('?'));
    std::string bytes;
    bytes.reserve(reference.size());
    for (std::size_t i = 0; i < reference.size(); ++i) {
        if (reference[i] == '%' && i + 2 < reference.size()) {
            const int hi = encoding::hex_value(reference[i + 1]);
            const int lo = encoding::hex_value(reference[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        bytes.push_back(reference[i]);
    }
    std::string decoded = text::from_utf8_lossy(bytes);
    std::replace(decoded.begin(), decoded.end(), '\\', '/');
    std::string joined;
    if (decoded.starts_with('/') || base.empty()) {
        joined = decoded;
    } else {
        std::string_view folder = base;
        while (folder.ends_with('/')) folder.remove_suffix(1);
        joined = std::string(folder) + "/" + decoded;
    }
    std::vector<std::string_view> kept;
    std::string_view rest = joined;
    while (true) {
        const std::size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
        } else if (!segment.empty() && segment != ".") {
            kept.push_back(segment);
        }
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    std::string out;
    for (const auto& segment : kept) {
        if (!out.empty()) out += '/';
        out += segment;
    }
    return out;
}

std::string sanitize_epub_chapter_html(std::string_view body, std::string_view chapter_folder,
                                       const EpubImageLoader& load_image, std::size_t& image_budget) {
    std::string text(body);
    for (const auto name : kBlocked) text = drop_blocked(text, name);

    std::string out;
    out.reserve(text.size());
    std::vector<OpenElement> open;
    // How many of each name are open, so that a stray end tag is known at once instead of by a
    // walk down a stack a hostile chapter can make as deep as it is long.
    std::unordered_map<std::string, std::size_t> open_count;
    const auto push_open = [&](const std::string& source, std::string written) {
        ++open_count[source];
        open.push_back({source, std::move(written)});
    };
    std::size_t pos = 0;
    std::size_t tags = 0;
    while (pos < text.size()) {
        // One chapter can hold hundreds of thousands of tags: a spent read budget ends it here,
        // with what is open closed below as for any cut-off chapter.
        if (++tags % 4096 == 0 && !media_multimodal::read_budget_left()) break;
        if (text[pos] != '<') {
            const std::size_t next = text.find('<', pos);
            const std::size_t end = next == std::string::npos ? text.size() : next;
            out.append(text, pos, end - pos);
            pos = end;
            continue;
        }
        if (std::string_view(text).substr(pos).starts_with("<!--")) {
            const std::size_t end = text.find("-->", pos + 4);
            if (end == std::string::npos) break;
            pos = end + 3;
            continue;
        }
        const std::size_t gt = text.find('>', pos + 1);
        if (gt == std::string::npos) break;
        const std::string_view content = text::trim(std::string_view(text).substr(pos + 1, gt - pos - 1));
        pos = gt + 1;
        if (content.empty() || content.front() == '!' || content.front() == '?') continue;
        const bool closing = content.front() == '/';
        const bool self_closing = content.back() == '/';
        std::string_view inner = content;
        while (!inner.empty() && inner.front() == '/') inner.remove_prefix(1);
        while (!inner.empty() && inner.back() == '/') inner.remove_suffix(1);
        inner = text::trim(inner);
        std::size_t split = 0;
        while (split < inner.size() && !is_space(inner[split])) ++split;
        std::string_view name_part = inner.substr(0, split);
        const std::string_view attrs = inner.substr(split);
        if (const std::size_t colon = name_part.rfind(':'); colon != std::string_view::npos)
            name_part.remove_prefix(colon + 1);
        const std::string name = epub_text::ascii_lower(name_part);
        if (!allowed(name)) continue;

        if (closing) {
            if (name == "br" || name == "hr" || name == "img") continue;
            // Close back to the nearest open element of this name; an end tag with none open
            // is stray and dropped.
            const auto counted = open_count.find(name);
            if (counted == open_count.end() || counted->second == 0) continue;
            while (true) {
                const bool last = open.back().source == name;
                out += "</" + open.back().written + ">";
                --open_count[open.back().source];
                open.pop_back();
                if (last) break;
            }
            continue;
        }
        if (name == "br" || name == "hr") {
            out += "<" + name + " />";
            continue;
        }
        if (name == "img") {
            out += embed_image(attrs, chapter_folder, load_image, image_budget);
            continue;
        }
        std::string written = name;
        if (name == "a") {
            written = "span";
            if (auto href = epub_text::attr_value(attrs, "href")) {
                const std::string link(text::trim(*href));
                const std::string lower = epub_text::ascii_lower(link);
                if (lower.starts_with("https://") || lower.starts_with("http://")) {
                    written = "a";
                    if (self_closing) {
                        out += "<a href=\"" + media_multimodal::escape_xml_text(link) +
                               "\" target=\"_blank\" rel=\"noopener noreferrer\"></a>";
                    } else {
                        out += "<a href=\"" + media_multimodal::escape_xml_text(link) +
                               "\" target=\"_blank\" rel=\"noopener noreferrer\">";
                        push_open(name, written);
                    }
                    continue;
                }
            }
        }
        if (self_closing) {
            out += "<" + written + "></" + written + ">";
        } else {
            out += "<" + written + ">";
            push_open(name, std::move(written));
        }
    }
    while (!open.empty()) {
        out += "</" + open.back().written + ">";
        open.pop_back();
    }
    return std::string(text::trim(out));
}

std::string epub_chapter_plain_text(std::string_view html) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kSteps = {{
        {"<h1>", "\n\n# "},        {"</h1>", "\n\n"},          {"<h2>", "\n\n## "},   {"</h2>", "\n\n"},
        {"<h3>", "\n\n### "},      {"</h3>", "\n\n"},          {"<h4>", "\n\n#### "}, {"</h4>", "\n\n"},
        {"<p>", "\n\n"},           {"</p>", "\n"},             {"<br />", "\n"},      {"<br/>", "\n"},
        {"<br>", "\n"},            {"<hr />", "\n\n---\n\n"},  {"<li>", "\n- "},      {"</li>", ""},
        {"<blockquote>", "\n\n> "}, {"</blockquote>", "\n\n"}, {"<pre>", "\n\n```\n"}, {"</pre>", "\n```\n\n"},
        {"</tr>", "\n"},           {"</td>", " | "},           {"</th>", " | "},      {"</div>", "\n"},
    }};
    std::string text(html);
    for (const auto& [from, to] : kSteps) replace_all(text, from, to);

    std::string bare;
    bare.reserve(text.size());
    bool in_tag = false;
    for (const char c : text) {
        if (c == '<') {
            in_tag = true;
        } else if (c == '>') {
            in_tag = false;
        } else if (!in_tag) {
            bare += c;
        }
    }
    std::string decoded = media_multimodal::decode_xml_entities(bare);
    replace_all(decoded, "\r\n", "\n");

    std::vector<std::string_view> kept;
    std::string_view rest = decoded;
    bool previous_empty = false;
    while (true) {
        const std::size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = text::trim(line);
        if (!line.empty()) {
            kept.push_back(line);
            previous_empty = false;
        } else if (!kept.empty() && !previous_empty) {
            kept.push_back(line);
            previous_empty = true;
        }
        if (lf == std::string_view::npos) break;
        rest.remove_prefix(lf + 1);
    }
    std::string out;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i) out += '\n';
        out += kept[i];
    }
    return std::string(text::trim(out));
}

std::string guess_image_mime_from_name(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kTypes = {{
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".svg", "image/svg+xml"},
        {".bmp", "image/bmp"},
        {".avif", "image/avif"},
        {".tif", "image/tiff"},
        {".tiff", "image/tiff"},
        {".ico", "image/x-icon"},
    }};
    const std::string lower = epub_text::ascii_lower(name);
    for (const auto& [ext, mime] : kTypes)
        if (lower.ends_with(ext)) return std::string(mime);
    return "application/octet-stream";
}

namespace epub_text {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<std::string> attr_value(std::string_view tag, std::string_view name) {
    for (const char quote : {'"', '\''}) {
        const std::string pattern = std::string(name) + "=" + quote;
        const std::size_t at = tag.find(pattern);
        if (at == std::string_view::npos) continue;
        const std::size_t start = at + pattern.size();
        const std::size_t end = tag.find(quote, start);
        if (end == std::string_view::npos) continue;
        return media_multimodal::decode_xml_entities(tag.substr(start, end - start));
    }
    return std::nullopt;
}

}  // namespace epub_text

}  // namespace brevonix::media_extended
