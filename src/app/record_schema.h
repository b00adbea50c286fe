#pragma once
// The interface's record types, described from the core's own record definitions.
//
// A record's fields() visitor is walked with a describer instead of a writer: each member
// becomes a TypeScript property whose type and optional key follow what the record codec
// writes for it (`opt` writes null, the *_omit forms leave the key out). Nested records are
// described too, by their kRecordName, so the interface never declares a record the core
// does not write.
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

class Schema {
public:
    // Describes the record and every record it holds; returns its name.
    template <codec::Record T>
    std::string add();

    // Sorted by record name.
    const std::map<std::string, RecordDescription, std::less<>>& records() const { return records_; }

    // The text of the generated module: a header naming `generator`, then one interface per
    // record, sorted by name.
    std::string typescript(std::string_view generator) const;

private:
    // Two C++ records that claim one name must describe the same shape.
    void settle(const std::string& name, RecordDescription description);

    std::map<std::string, RecordDescription, std::less<>> records_;
    std::set<std::string, std::less<>> in_progress_;
};

// Walks a record's fields() in place of the codec's writer.
class FieldDescriber {
public:
    explicit FieldDescriber(Schema& schema) : schema_(schema) {}
    RecordDescription out;

    template <class T>
    void req(std::string_view key, T&) { put(key, TsType<T>::describe(schema_), false); }
    template <class T>
    void opt(std::string_view key, std::optional<T>&) {
        put(key, TsType<std::optional<T>>::describe(schema_), false);
    }
    // Written only when present, and then as the value itself.
    template <class T>
    void opt_omit(std::string_view key, std::optional<T>&) { put(key, TsType<T>::describe(schema_), true); }
    template <class T>
    void def(std::string_view key, T&) { put(key, TsType<T>::describe(schema_), false); }
    template <class T>
    void def_omit_empty(std::string_view key, T&) { put(key, TsType<T>::describe(schema_), true); }
    template <class T, class Pred>
    void def_omit_if(std::string_view key, T&, Pred&&) { put(key, TsType<T>::describe(schema_), true); }

private:
    void put(std::string_view key, std::string type, bool may_be_absent) {
        out.fields.push_back(FieldDescription{std::string(key), std::move(type), may_be_absent});
    }
    Schema& schema_;
};

template <codec::Record T>
std::string Schema::add() {
    std::string name(T::kRecordName);
    // A record that holds itself, directly or further down, is being described already.
    if (in_progress_.contains(name)) return name;
    in_progress_.insert(name);
    FieldDescriber describer(*this);
    T value{};
    value.fields(describer);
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
    static std::string describe(Schema& s) { return s.add<T>(); }
};

// Every record that crosses the command bridge, as the interface's module declares them.
Schema bridge_schema();
std::string bridge_records_typescript();

}  // namespace brevonix::app::record_schema
