#pragma once
// Checks shared by the settings and manifest record tests: how a record reacts when each of
// its keys is left out, given twice, given as null or given a value of the wrong type.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "common/json_codec.h"

namespace brevonix::testing {

struct KeyRules {
    std::set<std::string, std::less<>> required;  // missing: "missing field `k`"
    std::set<std::string, std::less<>> nullable;  // null reads as absent
    std::set<std::string, std::less<>> any_type;  // free JSON: every type accepted
};

// The value of a different JSON type than `v`, for the wrong-type probe.
inline codec::ojson other_type(const codec::ojson& v) {
    if (v.is_string()) return 7;
    if (v.is_array()) return codec::ojson::object();
    if (v.is_object()) return 7;
    return "x";
}

inline std::string decode_error_of(const std::function<void()>& read) {
    try {
        read();
    } catch (const codec::DecodeError& e) {
        return e.what();
    }
    return "<accepted>";
}

// `full` must hold every key of T with a non-null value. Each probe changes one key of it.
template <class T>
void expect_strict_reading(const std::string& full, const KeyRules& rules) {
    const codec::ojson doc = codec::ojson::parse(full);
    const std::string name(T::kRecordName);
    for (const auto& [key, value] : doc.items()) {
        SCOPED_TRACE(name + "." + key);
        codec::ojson without = doc;
        without.erase(key);
        const std::string missing = decode_error_of([&] { codec::parse<T>(codec::dump_compact(without)); });
        EXPECT_EQ(missing, rules.required.count(key) ? "missing field `" + key + "`" : "<accepted>");

        // Only text can carry a repeated key; a value tree has already merged it.
        const std::string twice = "{\"" + key + "\":" + codec::dump_compact(value) + "," + codec::dump_compact(doc).substr(1);
        EXPECT_EQ(decode_error_of([&] { codec::parse<T>(twice); }), "duplicate field `" + key + "`");
        EXPECT_NO_THROW(codec::from_value<T>(codec::json::parse(twice)));

        codec::ojson nulled = doc;
        nulled[key] = nullptr;
        const std::string null_error = decode_error_of([&] { codec::parse<T>(codec::dump_compact(nulled)); });
        if (rules.nullable.count(key) || rules.any_type.count(key)) {
            EXPECT_EQ(null_error, "<accepted>");
        } else {
            EXPECT_EQ(null_error.rfind(key + ": invalid type: null, expected ", 0), 0u) << null_error;
        }

        if (rules.any_type.count(key)) continue;
        codec::ojson wrong = doc;
        wrong[key] = other_type(value);
        try {
            codec::parse<T>(codec::dump_compact(wrong));
            ADD_FAILURE() << "wrong type accepted";
        } catch (const codec::DecodeError& e) {
            EXPECT_EQ(e.path(), key);
        }
    }
    EXPECT_EQ(decode_error_of([] { codec::parse<T>("true"); }),
              "invalid type: boolean `true`, expected struct " + name);
    // The full record comes back byte for byte, in both written forms.
    EXPECT_EQ(codec::compact(codec::parse<T>(full)), full);
    const std::string pretty = codec::pretty(codec::parse<T>(full));
    EXPECT_EQ(codec::pretty(codec::parse<T>(pretty)), pretty);
}

// Reads `input` and writes it back in the compact form.
template <class T>
std::string rewritten(const std::string& input) {
    return codec::compact(codec::parse<T>(input));
}

}  // namespace brevonix::testing
