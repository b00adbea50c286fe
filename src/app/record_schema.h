#pragma once
// The interface's record types, described from the core's own record definitions.
//
// A record's fields() visitor is walked with a describer instead of a writer: each member
// becomes a TypeScript property whose type and optional key follow what the record codec
// writes for it (`opt` writes null, the *_omit forms leave the key out). A record the core
// reads from the interface is described as its decoder takes it, under "<name>Input". Nested
// records are described too, so the interface never declares a record the core does not know.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::app::record_schema {

struct FieldDescription {
    std::string key;
    std::string type;         // a TypeScript type expression
    bool may_be_absent = false;  // the encoder may leave the key out
    bool operator==(const FieldDescription&) const = default;
};

struct RecordDescription {
    std::vector<FieldDescription> fields;
    bool operator==(const RecordDescription&) const = default;
};

class Schema;

// The TypeScript form of one member type, as the codec encodes it.
template <class T, class Enable = void>
struct TsType {
    static_assert(sizeof(T) == 0, "no TypeScript form for this member type: add a TsType specialisation");
};

// Which side of the bridge a description is for: what the core writes, or what it reads.
enum class Direction { Written, Read };

class Schema {
public:
    // The record as the core writes it, named by its kRecordName, and every record it holds.
    template <codec::Record T>
    std::string add() { return describe<T>(Direction::Written); }
    // The record as the core reads it from the interface, named "<kRecordName>Input": a key
    // the decoder does without (an optional or defaulted member) may be left out, and an
    // optional member may be sent as null.
    template <codec::Record T>
    std::string add_input() { return describe<T>(Direction::Read); }

    Direction direction() const { return direction_; }

    // Sorted by record name.
    const std::map<std::string, RecordDescription, std::less<>>& records() const { return records_; }

    // The text of the generated module: a header naming `generator`, then one object type per
    // record, sorted by name.
    std::string typescript(std::string_view generator) const;

private:
    template <codec::Record T>
    std::string describe(Direction direction);
    // Two C++ records that claim one name must describe the same shape.
    void settle(const std::string& name, RecordDescription description);

    std::map<std::string, RecordDescription, std::less<>> records_;
    std::set<std::string, std::less<>> in_progress_;
    Direction direction_ = Direction::Written;
};

// Walks a record's fields() in place of the codec's writer or reader.
class FieldDescriber {
public:
    explicit FieldDescriber(Schema& schema) : schema_(schema) {}
    RecordDescription out;

    template <class T>
    void req(std::string_view key, T&) { put(key, TsType<T>::describe(schema_), false); }
    // Written as null when absent; read as absent when missing or null.
    template <class T>
    void opt(std::string_view key, std::optional<T>&) {
        put(key, TsType<std::optional<T>>::describe(schema_), reading());
    }
    // Written only when present, and then as the value itself.
    template <class T>
    void opt_omit(std::string_view key, std::optional<T>&) {
        put(key, reading() ? TsType<std::optional<T>>::describe(schema_) : TsType<T>::describe(schema_), true);
    }
    // Always written; a missing key reads as the default, a null is refused.
    template <class T>
    void def(std::string_view key, T&) { put(key, TsType<T>::describe(schema_), reading()); }
    template <class T>
    void def_omit_empty(std::string_view key, T&) { put(key, TsType<T>::describe(schema_), true); }
    template <class T, class Pred>
    void def_omit_if(std::string_view key, T&, Pred&&) { put(key, TsType<T>::describe(schema_), true); }

private:
    bool reading() const { return schema_.direction() == Direction::Read; }
    void put(std::string_view key, std::string type, bool may_be_absent) {
        out.fields.push_back(FieldDescription{std::string(key), std::move(type), may_be_absent});
    }
    Schema& schema_;
};

template <codec::Record T>
std::string Schema::describe(Direction direction) {
    std::string name(T::kRecordName);
    if (direction == Direction::Read) name += "Input";
    // A record that holds itself, directly or further down, is being described already.
    if (in_progress_.contains(name)) return name;
    in_progress_.insert(name);
    const Direction outer = direction_;
    direction_ = direction;
    FieldDescriber describer(*this);
    T value{};
    value.fields(describer);
    direction_ = outer;
    in_progress_.erase(name);
    settle(name, std::move(describer.out));
    return name;
}

// A union must be parenthesised before `[]`.
std::string array_of(const std::string& item);
std::string union_with_null(const std::string& type);

template <>
struct TsType<std::string> {
    static std::string describe(Schema&) { return "string"; }
};
template <>
struct TsType<bool> {
    static std::string describe(Schema&) { return "boolean"; }
};
// Every integer and floating type is a JSON number. A non-finite float is written as null,
// which the interface never receives from a measured value; it stays `number`.
template <class T>
struct TsType<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
    static std::string describe(Schema&) { return "number"; }
};
template <>
struct TsType<codec::json> {
    static std::string describe(Schema&) { return "unknown"; }
};
template <>
struct TsType<codec::ojson> {
    static std::string describe(Schema&) { return "unknown"; }
};
template <class T>
struct TsType<std::optional<T>> {
    static std::string describe(Schema& s) { return union_with_null(TsType<T>::describe(s)); }
};
template <class T>
struct TsType<std::vector<T>> {
    static std::string describe(Schema& s) { return array_of(TsType<T>::describe(s)); }
};
template <class T>
struct TsType<std::map<std::string, T>> {
    static std::string describe(Schema& s) { return "Record<string, " + TsType<T>::describe(s) + ">"; }
};
template <class E>
struct TsType<E, std::enable_if_t<codec::NamedEnum<E>>> {
    static std::string describe(Schema&) {
        std::string out;
        for (const auto& entry : codec::EnumNames<E>::names) {
            if (!out.empty()) out += " | ";
            out += '"';
            out += entry.second;
            out += '"';
        }
        return out;
    }
};
template <class T>
struct TsType<T, std::enable_if_t<codec::Record<T>>> {
    static std::string describe(Schema& s) {
        return s.direction() == Direction::Read ? s.add_input<T>() : s.add<T>();
    }
};

// Every record that crosses the command bridge, as the interface's module declares them.
Schema bridge_schema();
std::string bridge_records_typescript();

}  // namespace brevonix::app::record_schema
