#pragma once
// The strict record codec.
//
// A record describes its members once, in the order they are written:
//
//   struct ProjectRecord {
//       static constexpr std::string_view kRecordName = "ProjectRecord";
//       std::string id;
//       std::optional<std::string> color;
//       std::vector<std::string> tags;
//       template <class F> void fields(F& f) {
//           f.req("id", id);              // must be present
//           f.opt("color", color);        // null or missing reads as absent; written as null
//           f.def("tags", tags);          // missing keeps the member's default; null is an error
//       }
//   };
//
// Reading ignores unknown keys, refuses a repeated key ("duplicate field `x`") when reading
// text, reports missing required members in declaration order ("missing field `x`") and
// accepts the array form (members in declaration order, optional and defaulted ones may be
// left off the end). Every error names the path of the faulty member ("items[2].origin.prompt").
// Writing keeps declaration order; optional members are written as null unless declared
// with one of the *_omit forms.
#include <array>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace brevonix::codec {

using json = nlohmann::json;            // free values: members sorted by key
using ojson = nlohmann::ordered_json;   // records: members in declaration order

class DecodeError : public std::runtime_error {
public:
    DecodeError(std::string path, std::string message);
    const std::string& path() const noexcept { return path_; }
    const std::string& message() const noexcept { return message_; }

private:
    std::string path_;
    std::string message_;
};

// Members that appeared more than once in the text, by the encoded path of the member.
using DuplicateIndex = std::unordered_set<std::string>;

// How deeply a text may nest its arrays and objects (the outermost is level 1). Far beyond
// any record; it keeps a hostile text from building a tree that the recursive readers and
// writers of values could not walk.
inline constexpr std::size_t kDefaultMaxJsonDepth = 512;

// Parses one JSON text (nothing but white space may follow it) into an ordered value and
// notes every repeated key. Throws DecodeError on malformed text, and on a text nested deeper
// than `max_depth` ("parse error at line 3, column 9: nesting deeper than 512 levels", worded
// as the parser words a syntax error).
ojson parse_text(std::string_view text, DuplicateIndex* duplicates, std::size_t max_depth = kDefaultMaxJsonDepth);

class Reader {
public:
    explicit Reader(const DuplicateIndex* duplicates = nullptr) : duplicates_(duplicates) {}

    [[noreturn]] void fail(std::string message) const;
    [[noreturn]] void invalid_type(const ojson& v, std::string_view expected) const;
    [[noreturn]] void invalid_value(const ojson& v, std::string_view expected) const;

    void enter(std::string_view key) { stack_.push_back({key, 0, false}); }
    void enter(std::size_t index) { stack_.push_back({{}, index, true}); }
    void leave() { stack_.pop_back(); }

    // True when the member `key` of the object at the current path was given twice.
    bool duplicated(std::string_view key) const;
    // How many arrays and objects enclose the value being read.
    std::size_t depth() const { return stack_.size(); }
    std::string path() const;

private:
    struct Component {
        std::string_view key;
        std::size_t index;
        bool is_index;
    };
    std::vector<Component> stack_;
    const DuplicateIndex* duplicates_;
};

// How the value was written, for "invalid type: ..." messages.
std::string describe_unexpected(const ojson& v);

// ----------------------------------------------------------------------------------------
// Per-type codecs. Specialise Codec<T> for a type that is neither a record nor listed here.
template <class T, class Enable = void>
struct Codec;

template <class T>
concept Record = requires(T& t, Reader& r) { T::kRecordName; };

template <class T>
void decode(Reader& r, const ojson& v, T& out) {
    Codec<T>::decode(r, v, out);
}
template <class T>
ojson encode(const T& value) {
    return Codec<T>::encode(value);
}

template <>
struct Codec<std::string> {
    static constexpr std::string_view expected = "a string";
    static void decode(Reader& r, const ojson& v, std::string& out) {
        if (!v.is_string()) r.invalid_type(v, expected);
        out = v.get_ref<const std::string&>();
    }
    static ojson encode(const std::string& s) { return s; }
};

template <>
struct Codec<bool> {
    static constexpr std::string_view expected = "a boolean";
    static void decode(Reader& r, const ojson& v, bool& out) {
        if (!v.is_boolean()) r.invalid_type(v, expected);
        out = v.get<bool>();
    }
    static ojson encode(bool b) { return b; }
};

template <class T>
constexpr std::string_view integer_name() {
    if constexpr (std::is_signed_v<T>) {
        switch (sizeof(T)) {
            case 1: return "i8";
            case 2: return "i16";
            case 4: return "i32";
            default: return "i64";
        }
    } else {
        switch (sizeof(T)) {
            case 1: return "u8";
            case 2: return "u16";
            case 4: return "u32";
            default: return "u64";
        }
    }
}

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static constexpr std::string_view expected = integer_name<T>();
    static void decode(Reader& r, const ojson& v, T& out) {
        if (v.is_number_unsigned()) {
            auto n = v.get<std::uint64_t>();
            if (!std::in_range<T>(n)) r.invalid_value(v, expected);
            out = static_cast<T>(n);
        } else if (v.is_number_integer()) {
            auto n = v.get<std::int64_t>();
            if (!std::in_range<T>(n)) r.invalid_value(v, expected);
            out = static_cast<T>(n);
        } else {
            r.invalid_type(v, expected);
        }
    }
    static ojson encode(T n) { return n; }
};

// A 32-bit float is written in the shortest decimal form that reads back to the same
// float; handing that text's double to the writer keeps it short ("0.1", not 0.10000000149).
// In the value-tree form it is held as the double equal to it instead, as generic JSON
// values hold every number.
double float_for_writing(float f);
bool encoding_value_tree();

template <>
struct Codec<float> {
    static constexpr std::string_view expected = "f32";
    static void decode(Reader& r, const ojson& v, float& out) {
        if (!v.is_number()) r.invalid_type(v, expected);
        out = static_cast<float>(v.get<double>());
    }
    static ojson encode(float f) {
        if (!std::isfinite(f)) return nullptr;
        return encoding_value_tree() ? static_cast<double>(f) : float_for_writing(f);
    }
};

template <>
struct Codec<double> {
    static constexpr std::string_view expected = "f64";
    static void decode(Reader& r, const ojson& v, double& out) {
        if (!v.is_number()) r.invalid_type(v, expected);
        out = v.get<double>();
    }
    static ojson encode(double d) {
        if (!std::isfinite(d)) return nullptr;
        return d;
    }
};

// A free JSON value: any value, objects kept sorted by key.
template <>
struct Codec<json> {
    static constexpr std::string_view expected = "any valid JSON value";
    static void decode(Reader&, const ojson& v, json& out) { out = json(v); }
    static ojson encode(const json& v) { return ojson(v); }
};

template <class T>
struct Codec<std::optional<T>> {
    static constexpr std::string_view expected = Codec<T>::expected;
    static void decode(Reader& r, const ojson& v, std::optional<T>& out) {
        if (v.is_null()) {
            out.reset();
            return;
        }
        T value{};
        Codec<T>::decode(r, v, value);
        out = std::move(value);
    }
    static ojson encode(const std::optional<T>& o) { return o ? Codec<T>::encode(*o) : ojson(nullptr); }
};

template <class T>
struct Codec<std::vector<T>> {
    static constexpr std::string_view expected = "a sequence";
    static void decode(Reader& r, const ojson& v, std::vector<T>& out) {
        if (!v.is_array()) r.invalid_type(v, expected);
        out.clear();
        out.reserve(v.size());
        std::size_t i = 0;
        for (const auto& item : v) {
            r.enter(i++);
            T value{};
            Codec<T>::decode(r, item, value);
            out.push_back(std::move(value));
            r.leave();
        }
    }
    static ojson encode(const std::vector<T>& items) {
        ojson a = ojson::array();
        for (const auto& item : items) a.push_back(Codec<T>::encode(item));
        return a;
    }
};

template <class T>
struct Codec<std::map<std::string, T>> {
    static constexpr std::string_view expected = "a map";
    static void decode(Reader& r, const ojson& v, std::map<std::string, T>& out) {
        if (!v.is_object()) r.invalid_type(v, expected);
        out.clear();
        for (const auto& [key, item] : v.items()) {
            r.enter(key);
            T value{};
            Codec<T>::decode(r, item, value);
            out.insert_or_assign(key, std::move(value));
            r.leave();
        }
    }
    static ojson encode(const std::map<std::string, T>& m) {
        ojson o = ojson::object();
        for (const auto& [key, item] : m) o.emplace(key, Codec<T>::encode(item));
        return o;
    }
};

// Enumerations written as text: specialise EnumNames<E> with
//   static constexpr std::pair<E, std::string_view> names[] = {{E::A, "a"}, ...};
template <class E>
struct EnumNames;

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires { EnumNames<E>::names; };

std::string unknown_variant_message(std::string_view value, const std::vector<std::string_view>& names);

template <NamedEnum E>
std::string_view enum_name(E e) {
    for (const auto& [value, name] : EnumNames<E>::names)
        if (value == e) return name;
    return {};
}

template <NamedEnum E>
std::optional<E> enum_from_name(std::string_view text) {
    for (const auto& [value, name] : EnumNames<E>::names)
        if (name == text) return value;
    return std::nullopt;
}

template <NamedEnum E>
struct Codec<E> {
    static constexpr std::string_view expected = "a string";
    static void decode(Reader& r, const ojson& v, E& out) {
        if (!v.is_string()) r.invalid_type(v, expected);
        const auto& s = v.get_ref<const std::string&>();
        if (auto e = enum_from_name<E>(s)) {
            out = *e;
            return;
        }
        std::vector<std::string_view> names;
        for (const auto& entry : EnumNames<E>::names) names.push_back(entry.second);
        r.fail(unknown_variant_message(s, names));
    }
    static ojson encode(E e) { return std::string(enum_name(e)); }
};

// ----------------------------------------------------------------------------------------
// Records.

enum class FieldKind { Required, Optional, Default };

struct FieldSlot {
    std::string_view key;
    FieldKind kind;
    void* member;
    void (*decode)(Reader&, const ojson&, void*);
    bool seen = false;
};

// The members of one record being read. Every record value read builds one, so the first
// few dozen live inline rather than in a growing heap block.
class SlotList {
public:
    void push_back(const FieldSlot& slot) {
        if (size_ < kInline) {
            inline_[size_] = slot;
        } else {
            if (size_ == kInline) spilled_.assign(inline_.begin(), inline_.end());
            spilled_.push_back(slot);
        }
        ++size_;
    }
    std::size_t size() const { return size_; }
    FieldSlot* data() { return size_ > kInline ? spilled_.data() : inline_.data(); }
    FieldSlot* begin() { return data(); }
    FieldSlot* end() { return data() + size_; }

private:
    static constexpr std::size_t kInline = 48;
    std::array<FieldSlot, kInline> inline_;
    std::vector<FieldSlot> spilled_;
    std::size_t size_ = 0;
};

// Collects a record's members for reading.
class SlotCollector {
public:
    SlotList slots;

    template <class T>
    void req(std::string_view key, T& member) { add(key, FieldKind::Required, member); }
    template <class T>
    void opt(std::string_view key, std::optional<T>& member) { add(key, FieldKind::Optional, member); }
    template <class T>
    void opt_omit(std::string_view key, std::optional<T>& member) { add(key, FieldKind::Optional, member); }
    template <class T>
    void def(std::string_view key, T& member) { add(key, FieldKind::Default, member); }
    template <class T>
    void def_omit_empty(std::string_view key, T& member) { add(key, FieldKind::Default, member); }
    template <class T, class Pred>
    void def_omit_if(std::string_view key, T& member, Pred&&) { add(key, FieldKind::Default, member); }

private:
    template <class T>
    void add(std::string_view key, FieldKind kind, T& member) {
        slots.push_back(FieldSlot{key, kind, &member,
                                  [](Reader& r, const ojson& v, void* m) { Codec<T>::decode(r, v, *static_cast<T*>(m)); }});
    }
};

// Writes a record's members in declaration order.
class FieldWriter {
public:
    ojson out = ojson::object();

    template <class T>
    void req(std::string_view key, const T& member) { put(key, Codec<T>::encode(member)); }
    template <class T>
    void opt(std::string_view key, const std::optional<T>& member) { put(key, Codec<std::optional<T>>::encode(member)); }
    template <class T>
    void opt_omit(std::string_view key, const std::optional<T>& member) {
        if (member) put(key, Codec<T>::encode(*member));
    }
    template <class T>
    void def(std::string_view key, const T& member) { put(key, Codec<T>::encode(member)); }
    template <class T>
    void def_omit_empty(std::string_view key, const T& member) {
        if (!member.empty()) put(key, Codec<T>::encode(member));
    }
    template <class T, class Pred>
    void def_omit_if(std::string_view key, const T& member, Pred&& omit) {
        if (!omit(member)) put(key, Codec<T>::encode(member));
    }

private:
    void put(std::string_view key, ojson value) {
        // Declared keys are unique, so append without the map's linear lookup.
        out.get_ref<ojson::object_t&>().emplace_back(std::string(key), std::move(value));
    }
};

void decode_record_slots(Reader& r, const ojson& v, std::span<FieldSlot> slots, std::string_view record_name);

template <Record T>
struct Codec<T> {
    static constexpr std::string_view expected = "a record";
    static void decode(Reader& r, const ojson& v, T& out) {
        SlotCollector c;
        out.fields(c);
        decode_record_slots(r, v, c.slots, T::kRecordName);
        // A record may refuse values its member types allow (e.g. a coordinate that must be finite).
        if constexpr (requires(const T& t) { t.check(r); }) out.check(r);
    }
    static ojson encode(const T& value) {
        FieldWriter w;
        // The writer only reads the members; fields() is one template for both directions.
        const_cast<T&>(value).fields(w);
        return std::move(w.out);
    }
};

// ----------------------------------------------------------------------------------------
// Entry points.

// Reads a value from JSON text: repeated keys and nesting past `max_depth` are refused.
template <class T>
T parse(std::string_view text, std::size_t max_depth = kDefaultMaxJsonDepth) {
    DuplicateIndex duplicates;
    ojson v = parse_text(text, &duplicates, max_depth);
    Reader r(duplicates.empty() ? nullptr : &duplicates);
    T out{};
    decode(r, v, out);
    return out;
}

// Reads a value from a value tree (command arguments), where repeats are already merged.
template <class T>
T from_value(const ojson& v) {
    Reader r;
    T out{};
    decode(r, v, out);
    return out;
}
template <class T>
T from_value(const json& v) {
    return from_value<T>(ojson(v));
}

template <class T>
ojson to_ordered(const T& value) {
    return encode(value);
}
class ValueTreeScope {
public:
    ValueTreeScope();
    ~ValueTreeScope();
    ValueTreeScope(const ValueTreeScope&) = delete;
    ValueTreeScope& operator=(const ValueTreeScope&) = delete;

private:
    bool previous_;
};

// The value-tree form: every object's members sorted by key.
template <class T>
json to_value(const T& value) {
    ValueTreeScope scope;
    return json(encode(value));
}

// Two-space indent, no line break after the closing brace.
std::string dump_pretty(const ojson& v);
std::string dump_compact(const ojson& v);
std::string dump_compact(const json& v);

template <class T>
std::string pretty(const T& value) {
    return dump_pretty(encode(value));
}
template <class T>
std::string compact(const T& value) {
    return dump_compact(encode(value));
}

}  // namespace brevonix::codec
