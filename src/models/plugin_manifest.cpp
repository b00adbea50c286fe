#include "models/plugin_manifest.h"

#include "common/json_position.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdio>

namespace brevonix::models {

namespace {

// Just enough of a JSON scanner to walk text that the strict parser has already accepted. A
// manifest's error points at where the faulty value or the repeated member begins (what plug-in
// authors' tools show), not at the last byte read as codec::decode_stop_position does.
class PathScanner {
public:
    explicit PathScanner(std::string_view text) : t_(text) {}

    std::size_t find(std::string_view path, std::string_view at_key, bool at_close) {
        ws();
        while (!path.empty()) {
            if (path.front() == '[') {
                const auto close = path.find(']');
                std::size_t index = 0;
                if (close == std::string_view::npos ||
                    std::from_chars(path.data() + 1, path.data() + close, index).ec != std::errc())
                    return i_;
                path.remove_prefix(close + 1);
                if (!enter_element(index)) return i_;
            } else {
                if (!enter_member(path)) return i_;
            }
            if (!path.empty() && path.front() == '.') path.remove_prefix(1);
        }
        if (at_close) {
            skip_value();
            return i_ > 0 ? i_ - 1 : 0;
        }
        if (!at_key.empty()) {
            std::size_t found = i_;
            int seen = 0;
            each_member([&](const std::string& key, std::size_t key_at) {
                if (key == at_key && ++seen == 2) found = key_at;
                skip_value();
                return true;
            });
            return found;
        }
        return i_;
    }

private:
    std::string_view t_;
    std::size_t i_ = 0;

    void ws() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
    }

    std::string read_string() {
        std::string out;
        ++i_;  // opening quote
        while (i_ < t_.size() && t_[i_] != '"') {
            if (t_[i_] == '\\' && i_ + 1 < t_.size()) {
                // Escapes are kept as written: member names compared here are plain ASCII.
                out += t_[i_++];
            }
            out += t_[i_++];
        }
        ++i_;  // closing quote
        return out;
    }

    void skip_value() {
        ws();
        if (i_ >= t_.size()) return;
        const char c = t_[i_];
        if (c == '"') {
            read_string();
        } else if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++i_;
            ws();
            while (i_ < t_.size() && t_[i_] != close) {
                if (c == '{') {
                    read_string();
                    ws();
                    ++i_;  // colon
                }
                skip_value();
                ws();
                if (i_ < t_.size() && t_[i_] == ',') ++i_;
                ws();
            }
            ++i_;
        } else {
            while (i_ < t_.size() && t_[i_] != ',' && t_[i_] != '}' && t_[i_] != ']' && t_[i_] != ' ' &&
                   t_[i_] != '\n' && t_[i_] != '\r' && t_[i_] != '\t')
                ++i_;
        }
    }

    // Calls `visit(key, where the key starts)` with the scanner on the member's value, which
    // `visit` must skip; stops when it returns false (the scanner then stays on that value).
    template <class Visit>
    bool each_member(Visit&& visit) {
        ws();
        if (i_ >= t_.size() || t_[i_] != '{') return false;
        ++i_;
        ws();
        while (i_ < t_.size() && t_[i_] == '"') {
            const std::size_t key_at = i_;
            std::string key = read_string();
            ws();
            ++i_;  // colon
            ws();
            if (!visit(key, key_at)) return true;
            ws();
            if (i_ < t_.size() && t_[i_] == ',') ++i_;
            ws();
        }
        return false;
    }

    // Moves onto the value of the member whose name begins `path` (the longest such name; of
    // repeated members the last), and drops that name from `path`.
    bool enter_member(std::string_view& path) {
        const std::size_t object_at = i_;
        std::size_t best_len = 0, best_value = 0;
        bool found = false;
        each_member([&](const std::string& key, std::size_t) {
            const bool fits = path.starts_with(key) &&
                              (path.size() == key.size() || path[key.size()] == '.' || path[key.size()] == '[');
            if (fits && (!found || key.size() >= best_len)) {
                found = true;
                best_len = key.size();
                best_value = i_;
            }
            skip_value();
            return true;
        });
        if (!found) {
            i_ = object_at;
            return false;
        }
        i_ = best_value;
        path.remove_prefix(best_len);
        return true;
    }

    bool enter_element(std::size_t index) {
        ws();
        if (i_ >= t_.size() || t_[i_] != '[') return false;
        ++i_;
        for (std::size_t n = 0;; ++n) {
            ws();
            if (i_ >= t_.size() || t_[i_] == ']') return false;
            if (n == index) return true;
            skip_value();
            ws();
            if (i_ < t_.size() && t_[i_] == ',') ++i_;
        }
    }
};

std::size_t locate_offset(std::string_view text, std::string_view path, std::string_view at_key, bool at_close) {
    return PathScanner(text).find(path, at_key, at_close);
}

// "parse error at line 2, column 5: syntax error …" becomes "syntax error … at line 2 column 5".
std::string reword_syntax_error(const std::string& message) {
    unsigned line = 0, column = 0;
    int consumed = 0;
    if (std::sscanf(message.c_str(), "parse error at line %u, column %u: %n", &line, &column, &consumed) == 2 &&
        consumed > 0)
        return fmt::format("{} at line {} column {}", message.substr(static_cast<std::size_t>(consumed)), line, column);
    return message;
}

template <class T>
T parse_located(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) throw codec::DecodeError("", "expected value at line 1 column 1");
    try {
        return codec::parse<T>(text);
    } catch (const codec::DecodeError& e) {
        const std::string& message = e.message();
        if (message.starts_with("parse error")) throw codec::DecodeError("", reword_syntax_error(message));
        std::string key;
        if (message.starts_with("duplicate field `")) key = message.substr(17, message.size() - 18);
        const bool at_close = message.starts_with("missing field");
        const codec::TextPosition p = codec::text_position_at(text, locate_offset(text, e.path(), key, at_close));
        throw codec::DecodeError("", fmt::format("{} at line {} column {}", message, p.line, p.column));
    }
}

}  // namespace

PluginManifestV1 parse_plugin_manifest(std::string_view text) { return parse_located<PluginManifestV1>(text); }

PluginRegistryPersisted parse_plugin_registry(std::string_view text) {
    return parse_located<PluginRegistryPersisted>(text);
}

}  // namespace brevonix::models
