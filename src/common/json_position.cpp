/*
 * Turns a position in a JSON text, given as a path or a decode error, into a line and column by
 * walking the text itself. A path is first split into key and index steps; a walker then descends
 * one step at a time, entering an object or array and stopping at the chosen value. The byte index
 * it reaches is converted to a position last. The walker checks little and relies on well-formed
 * input, so a step that does not fit the text ends in an empty result. The nesting check needs no
 * walker and scans the bytes directly.
 */
#include "common/json_position.h"

#include <string>
#include <variant>
#include <vector>

namespace brevonix::codec {

namespace {

using JsonPathStep = std::variant<std::string, std::size_t>;

// "publish_records[0].channel" → key, index, key. Nothing for a "?" step or a malformed path.
std::optional<std::vector<JsonPathStep>> split_json_path(std::string_view path) {
    // An empty path gives an empty list, not a failure: the callers then stay at the root value.
    std::vector<JsonPathStep> steps;
    std::size_t i = 0;
    while (i < path.size()) {
        if (path[i] == '[') {
            const auto close = path.find(']', i);
            if (close == std::string_view::npos || close == i + 1) return std::nullopt;
            std::size_t n = 0;
            for (char c : path.substr(i + 1, close - i - 1)) {
                if (c < '0' || c > '9') return std::nullopt;
                n = n * 10 + static_cast<std::size_t>(c - '0');
            }
            steps.emplace_back(n);
            i = close + 1;
        } else {
            // The dot is only a separator, so "a..b" and a trailing dot both leave an empty key
            // and are refused below.
            if (path[i] == '.') ++i;
            const auto end = path.find_first_of(".[", i);
            std::string key(path.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
            if (key.empty() || key == "?") return std::nullopt;
            steps.emplace_back(std::move(key));
            i = end == std::string_view::npos ? path.size() : end;
        }
    }
    return steps;
}

// A walk over text that is already known to be well-formed JSON.
class JsonTextWalker {
public:
    explicit JsonTextWalker(std::string_view text) : t_(text) {}

    std::size_t at() const { return i_; }
    char peek() {
        space();
        // The NUL at the end of the text matches no bracket, quote or comma, so callers can
        // compare without a bounds check of their own.
        return i_ < t_.size() ? t_[i_] : '\0';
    }
    void take() { ++i_; }

    // At an opening quote: the decoded text; afterwards just past the closing quote.
    std::string string() {
        const std::size_t start = i_;
        ++i_;
        while (i_ < t_.size() && t_[i_] != '"') i_ += t_[i_] == '\\' ? 2 : 1;
        ++i_;
        try {
            return ojson::parse(t_.substr(start, i_ - start)).get<std::string>();
        } catch (const std::exception&) {
            // The index already stands past the string, so the walk can go on even when decoding
            // fails.
            return {};
        }
    }

    // Past one whole value.
    void skip_value() {
        const char c = peek();
        if (c == '"') {
            (void)string();
            return;
        }
        if (c == '{' || c == '[') {
            // The first bracket raises the depth to 1 and its partner brings it back to 0, leaving
            // the index just past the closer. Strings are passed over whole, so brackets inside
            // them do not count.
            int depth = 0;
            while (i_ < t_.size()) {
                const char d = t_[i_];
                if (d == '"') {
                    (void)string();
                    continue;
                }
                ++i_;
                if (d == '{' || d == '[') ++depth;
                if ((d == '}' || d == ']') && --depth == 0) return;
            }
            return;
        }
        while (i_ < t_.size() && std::string_view(",]} \t\r\n").find(t_[i_]) == std::string_view::npos) ++i_;
    }

    // Inside an object just past "{": moves to the value of the last member named `key`
    // (or, with `occurrence`, of that occurrence, 1-based). `key_end` gets the index of that
    // key's closing quote. False when there is none.
    bool member(const std::string& key, std::size_t* key_end, std::size_t occurrence = 0) {
        // Kept so that a search without a match can put the walker back where it began.
        const std::size_t start = i_;
        std::size_t found = 0;
        std::optional<std::pair<std::size_t, std::size_t>> last;  // value start, key end
        while (peek() == '"') {
            std::string k = string();
            // The string reader stops one past the closing quote, hence the step back.
            const std::size_t k_end = i_ - 1;
            if (peek() != ':') return false;
            take();
            (void)peek();
            if (k == key) {
                last = {i_, k_end};
                // The count is at least 1 here, so the default occurrence of 0 never breaks the
                // loop and the last match stands.
                if (++found == occurrence) break;
            }
            skip_value();
            if (peek() == ',') take();
        }
        // Asking for occurrence 2 when the key appears once leaves a match recorded but a count of
        // 1, which is still a failure.
        if (!last || (occurrence && found != occurrence)) {
            i_ = start;
            return false;
        }
        i_ = last->first;
        *key_end = last->second;
        return true;
    }

    // Inside an array just past "[": moves to element `n`.
    bool element(std::size_t n) {
        // For n = 2 in [5,6,7] this passes "5," and "6," and rests on 7. An index past the end
        // fails because no comma follows the last element.
        for (std::size_t k = 0; k < n; ++k) {
            if (peek() == ']') return false;
            skip_value();
            if (peek() != ',') return false;
            take();
        }
        // Catches element 0 of an empty array, where the loop does not run.
        return peek() != ']';
    }

private:
    void space() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\r' || t_[i_] == '\n')) ++i_;
    }

    std::string_view t_;
    std::size_t i_ = 0;
};

// The key named by "duplicate field `k`" or "missing field `k`".
std::optional<std::string> quoted_message_key(std::string_view message, std::string_view lead) {
    if (!message.starts_with(lead)) return std::nullopt;
    // The outermost backticks delimit the key, so a key that contains a backtick comes out whole.
    // A single backtick gives equal positions and is refused.
    const auto open = message.find('`');
    const auto close = message.rfind('`');
    if (open == std::string_view::npos || close <= open) return std::nullopt;
    return std::string(message.substr(open + 1, close - open - 1));
}

}  // namespace

TextPosition text_position_at(std::string_view text, std::size_t index) {
    TextPosition p;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < index && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++p.line;
            line_start = i + 1;
        }
    }
    p.column = index - line_start + 1;
    return p;
}

std::optional<TextPosition> first_too_deep(std::string_view text, std::size_t max_depth) {
    std::size_t depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            // Ends on the closing quote, which the outer loop then steps over; an escaped
            // character is skipped together with its backslash.
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
        } else if (c == '[' || c == '{') {
            // With a limit of 2, "[[[" is reported at its third bracket, column 3.
            if (++depth > max_depth) return text_position_at(text, i);
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The depth test above keeps the unsigned count from wrapping on a stray closer.
            --depth;
        }
    }
    return std::nullopt;
}

std::optional<TextPosition> value_start_position(std::string_view text, std::string_view path) {
    auto steps = split_json_path(path);
    if (!steps) return std::nullopt;
    JsonTextWalker w(text);
    std::size_t key_end = 0;
    for (const JsonPathStep& step : *steps) {
        if (const auto* key = std::get_if<std::string>(&step)) {
            if (w.peek() != '{') return std::nullopt;
            w.take();
            if (!w.member(*key, &key_end)) return std::nullopt;
        } else {
            if (w.peek() != '[') return std::nullopt;
            w.take();
            if (!w.element(std::get<std::size_t>(step))) return std::nullopt;
        }
    }
    (void)w.peek();
    return text_position_at(text, w.at());
}

std::optional<TextPosition> decode_stop_position(std::string_view text, const DecodeError& error) {
    auto steps = split_json_path(error.path());
    if (!steps) return std::nullopt;
    const std::string& message = error.message();
    // The wording of the message selects the stopping rule, so these prefixes must stay in step
    // with the texts the decoder produces.
    const auto duplicate = quoted_message_key(message, "duplicate field");
    const bool missing = message.starts_with("missing field");
    const bool length = message.starts_with("invalid length");

    JsonTextWalker w(text);
    std::size_t key_end = 0;
    for (const JsonPathStep& step : *steps) {
        if (const auto* key = std::get_if<std::string>(&step)) {
            if (w.peek() != '{') return std::nullopt;
            w.take();
            if (!w.member(*key, &key_end)) return std::nullopt;
        } else {
            if (w.peek() != '[') return std::nullopt;
            w.take();
            if (!w.element(std::get<std::size_t>(step))) return std::nullopt;
        }
    }
    // The reader stops right after the repeated key's second appearance.
    if (duplicate) {
        // For a repeated key the path leads to the object that holds it, so the key is looked up
        // inside that object.
        if (w.peek() != '{') return std::nullopt;
        w.take();
        if (!w.member(*duplicate, &key_end, 2)) return std::nullopt;
        return text_position_at(text, key_end);
    }
    // A record that lacks a key, or an array of the wrong length, is known at its end.
    if (missing || length) {
        // Both errors concern a whole container; any other value here means the path and the text
        // do not agree.
        const char open = w.peek();
        if (open != '{' && open != '[') return std::nullopt;
    }
    const std::size_t start = w.at();
    w.skip_value();
    if (w.at() <= start) return std::nullopt;
    // The walker rests one past the value, so its last byte is one back. In {"a": 12} the path "a"
    // starts at index 6, stops at 8 and reports index 7, column 8.
    return text_position_at(text, w.at() - 1);
}

}  // namespace brevonix::codec
