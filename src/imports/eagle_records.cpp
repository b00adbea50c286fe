#include "imports/eagle_records.h"

#include <fmt/format.h>

#include <regex>

#include "common/errors.h"
#include "common/json_position.h"

namespace brevonix::eagle_import {

namespace {

using codec::DecodeError;
using codec::ojson;
using codec::Reader;

// The parser's own bound: far past what is read (127), it only keeps a hostile text from
// costing a frame per bracket for the values of unknown keys, which are otherwise skipped.
constexpr std::size_t kEagleParseDepth = 4096;
constexpr const char* kRecursionLimit = "recursion limit exceeded";

// How deep a member's value is checked before it is read: only its own bracket for records
// and lists of records or texts (their entries check themselves), the whole value for JSON
// values kept as they are.
template <class T>
struct KeptWhole : std::false_type {};
template <>
struct KeptWhole<codec::json> : std::true_type {};
template <>
struct KeptWhole<std::optional<codec::json>> : std::true_type {};
template <>
struct KeptWhole<std::vector<codec::json>> : std::true_type {};

struct EagleSlot {
    codec::FieldSlot slot;
    bool kept_whole = false;
};

class EagleSlotCollector {
public:
    std::vector<EagleSlot> slots;

    template <class T>
    void req(std::string_view key, T& member) { add(key, codec::FieldKind::Required, member); }
    template <class T>
    void opt(std::string_view key, std::optional<T>& member) { add(key, codec::FieldKind::Optional, member); }
    template <class T>
    void def(std::string_view key, T& member) { add(key, codec::FieldKind::Default, member); }

private:
    template <class T>
    void add(std::string_view key, codec::FieldKind kind, T& member) {
        slots.push_back(EagleSlot{codec::FieldSlot{key, kind, &member,
                                                   [](Reader& r, const ojson& v, void* m) {
                                                       codec::Codec<T>::decode(r, v, *static_cast<T*>(m));
                                                   }},
                                  KeptWhole<T>::value});
    }
};

void check_whole_value_depth(Reader& r, const ojson& v, std::size_t level) {
    if (!v.is_structured()) return;
    if (level > kEagleMaxReadDepth) r.fail(kRecursionLimit);
    if (v.is_array()) {
        std::size_t i = 0;
        for (const auto& item : v) {
            r.enter(i++);
            check_whole_value_depth(r, item, level + 1);
            r.leave();
        }
    } else {
        for (const auto& [key, item] : v.items()) {
            r.enter(key);
            check_whole_value_depth(r, item, level + 1);
            r.leave();
        }
    }
}

void read_member(Reader& r, const EagleSlot& s, const ojson& value, std::size_t level) {
    if (s.kept_whole) {
        check_whole_value_depth(r, value, level);
    } else if (value.is_structured() && level > kEagleMaxReadDepth) {
        r.fail(kRecursionLimit);
    }
    s.slot.decode(r, value, s.slot.member);
}

}  // namespace

// One record, read member by member in the order they stand, as the codec reads records,
// with the nesting of what is read counted and the one alias of the root file honoured.
template <class T>
void decode_eagle_record(Reader& r, const ojson& v, T& out, std::string_view alias = {},
                         std::string_view alias_of = {}) {
    if (!v.is_structured()) r.invalid_type(v, fmt::format("struct {}", T::kRecordName));
    const std::size_t level = r.depth() + 1;
    if (level > kEagleMaxReadDepth) r.fail(kRecursionLimit);
    EagleSlotCollector c;
    out.fields(c);
    if (v.is_object()) {
        for (const auto& [key, value] : v.items()) {
            EagleSlot* s = nullptr;
            const std::string_view wanted = !alias.empty() && key == alias ? alias_of : std::string_view(key);
            for (auto& candidate : c.slots)
                if (candidate.slot.key == wanted) s = &candidate;
            if (!s) continue;
            if (s->slot.seen || r.duplicated(key)) r.fail(fmt::format("duplicate field `{}`", s->slot.key));
            s->slot.seen = true;
            r.enter(key);
            read_member(r, *s, value, level + 1);
            r.leave();
        }
        for (const auto& s : c.slots)
            if (s.slot.kind == codec::FieldKind::Required && !s.slot.seen)
                r.fail(fmt::format("missing field `{}`", s.slot.key));
        return;
    }
    const std::size_t n = v.size();
    for (std::size_t i = 0; i < c.slots.size(); ++i) {
        if (i >= n) {
            if (c.slots[i].slot.kind == codec::FieldKind::Required)
                r.fail(fmt::format("invalid length {}, expected struct {} with {} elements", n, T::kRecordName,
                                   c.slots.size()));
            continue;
        }
        r.enter(i);
        read_member(r, c.slots[i], v[i], level + 1);
        r.leave();
    }
    if (n > c.slots.size()) r.fail("trailing characters");
}

namespace {

// "parse error at line 3, column 9: syntax error while parsing object - unexpected end of
// input; expected string literal" → "EOF while parsing an object at line 3 column 9".
// What the text was in the middle of when it ended.
std::string eof_message(std::string_view t) {
    std::vector<char> open;
    char last = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '"') {
            for (++i; i < t.size() && t[i] != '"'; ++i)
                if (t[i] == '\\') ++i;
            if (i >= t.size()) return "EOF while parsing a string";
            last = '"';
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        if (c == '[' || c == '{') open.push_back(c);
        else if ((c == ']' || c == '}') && !open.empty()) open.pop_back();
        last = c;
    }
    if (open.empty() || last == ':' || last == ',') return "EOF while parsing a value";
    return open.back() == '[' ? "EOF while parsing a list" : "EOF while parsing an object";
}

std::string syntax_message(const std::string& parser_text, std::string_view json_text) {
    static const std::regex shape(R"(^parse error at line (\d+), column (\d+): (.*)$)");
    std::smatch m;
    if (!std::regex_match(parser_text, m, shape)) return parser_text;
    const std::string detail = m[3];
    std::string text;
    if (detail.starts_with("nesting deeper than")) {
        text = kRecursionLimit;
    } else if (detail.find("unexpected end of input") != std::string::npos ||
               detail.find("missing closing quote") != std::string::npos) {
        text = eof_message(json_text);
    } else if (detail.find("; expected end of input") != std::string::npos) {
        text = "trailing characters";
    } else if (detail.find("while parsing value") != std::string::npos) {
        text = "expected value";
    } else {
        const auto dash = detail.find(" - ");
        text = dash == std::string::npos ? detail : detail.substr(dash + 3);
    }
    return fmt::format("{} at line {} column {}", text, m[1].str(), m[2].str());
}

template <class T>
T read_eagle_text(std::string_view text) {
    codec::DuplicateIndex duplicates;
    ojson v;
    try {
        v = codec::parse_text(text, &duplicates, kEagleParseDepth);
    } catch (const DecodeError& e) {
        throw AppError(syntax_message(e.message(), text));
    }
    Reader r(duplicates.empty() ? nullptr : &duplicates);
    T out{};
    try {
        codec::decode(r, v, out);
    } catch (const DecodeError& e) {
        const auto at = e.message() == kRecursionLimit ? codec::value_start_position(text, e.path())
                                                       : codec::decode_stop_position(text, e);
        const codec::TextPosition pos = at.value_or(codec::text_position_at(text, text.size()));
        throw AppError(fmt::format("{} at line {} column {}", e.message(), pos.line, pos.column));
    }
    return out;
}

}  // namespace

EagleRootMetadata read_root_metadata_text(std::string_view text) { return read_eagle_text<EagleRootMetadata>(text); }

EagleItemMetadata read_item_metadata_text(std::string_view text) { return read_eagle_text<EagleItemMetadata>(text); }

}  // namespace brevonix::eagle_import

namespace brevonix::codec {

#define BREVONIX_EAGLE_RECORD_DECODE(Type)                                                  \
    void Codec<eagle_import::Type>::decode(Reader& r, const ojson& v, eagle_import::Type& out) { \
        eagle_import::decode_eagle_record(r, v, out);                                       \
    }

BREVONIX_EAGLE_RECORD_DECODE(EagleFolderNode)
BREVONIX_EAGLE_RECORD_DECODE(EagleTagGroupNode)
BREVONIX_EAGLE_RECORD_DECODE(EagleSmartRule)
BREVONIX_EAGLE_RECORD_DECODE(EagleSmartConditionGroup)
BREVONIX_EAGLE_RECORD_DECODE(EagleSmartFolderNode)
BREVONIX_EAGLE_RECORD_DECODE(EagleCommentNode)
BREVONIX_EAGLE_RECORD_DECODE(EagleItemMetadata)
#undef BREVONIX_EAGLE_RECORD_DECODE

// The root file also takes the tag groups under `tagGroups`.
void Codec<eagle_import::EagleRootMetadata>::decode(Reader& r, const ojson& v, eagle_import::EagleRootMetadata& out) {
    eagle_import::decode_eagle_record(r, v, out, "tagGroups", "tagsGroups");
}

}  // namespace brevonix::codec
