#include "common/json_codec.h"

#include <fmt/format.h>

#include "common/json_position.h"

namespace brevonix::codec {

DecodeError::DecodeError(std::string path, std::string message)
    : std::runtime_error(path.empty() ? message : path + ": " + message),
      path_(std::move(path)),
      message_(std::move(message)) {}

namespace {

void append_key_component(std::string& out, std::string_view key) {
    out += 'k';
    out += key;
    out += '\x1f';
}

void append_index_component(std::string& out, std::size_t index) {
    out += 'i';
    out += std::to_string(index);
    out += '\x1f';
}

// Builds the value with nlohmann's own DOM builder while remembering, for every object
// being read, which keys it has seen, so that a repeated key is noted with its path.
class DuplicateNotingSax {
public:
    using dom_parser = nlohmann::detail::json_sax_dom_parser<ojson>;
    using number_integer_t = ojson::number_integer_t;
    using number_unsigned_t = ojson::number_unsigned_t;
    using number_float_t = ojson::number_float_t;
    using string_t = ojson::string_t;
    using binary_t = ojson::binary_t;

    DuplicateNotingSax(ojson& result, DuplicateIndex* duplicates, std::size_t max_depth)
        : dom_(result, true), duplicates_(duplicates), max_depth_(max_depth) {}

    // True once the text nested past the limit; the parse then stopped at that bracket.
    bool too_deep() const { return too_deep_; }

    bool null() { return scalar() && dom_.null(); }
    bool boolean(bool b) { return scalar() && dom_.boolean(b); }
    bool number_integer(number_integer_t n) { return scalar() && dom_.number_integer(n); }
    bool number_unsigned(number_unsigned_t n) { return scalar() && dom_.number_unsigned(n); }
    bool number_float(number_float_t n, const string_t& s) { return scalar() && dom_.number_float(n, s); }
    bool string(string_t& s) { return scalar() && dom_.string(s); }
    bool binary(binary_t& b) { return scalar() && dom_.binary(b); }

    bool start_object(std::size_t n) {
        if (!open(true)) return false;
        return dom_.start_object(n);
    }
    bool key(string_t& k) {
        Frame& f = frames_[depth_ - 1];
        if (duplicates_ && f.seen(k)) {
            std::string at = path_;
            append_key_component(at, k);
            duplicates_->insert(std::move(at));
        }
        f.pending_key = k;
        return dom_.key(k);
    }
    bool end_object() {
        close();
        return dom_.end_object();
    }
    bool start_array(std::size_t n) {
        if (!open(false)) return false;
        return dom_.start_array(n);
    }
    bool end_array() {
        close();
        return dom_.end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t pos, const std::string& token, const Exception& ex) {
        return dom_.parse_error(pos, token, ex);
    }

private:
    // One open object or array. Frames are reused by the next value at the same depth, with
    // their strings' storage, so that reading a document costs few allocations of its own.
    struct Frame {
        bool is_object = false;
        std::size_t next_index = 0;
        std::size_t path_len = 0;
        std::string pending_key;
        std::vector<std::size_t> key_hashes;
        std::vector<std::string> keys;  // the first key_hashes.size() are this object's
        void reset(bool object, std::size_t path_length) {
            is_object = object;
            next_index = 0;
            path_len = path_length;
            key_hashes.clear();
        }
        // Notes the key; true when the object already had it.
        bool seen(const std::string& k) {
            const std::size_t h = std::hash<std::string>{}(k);
            const std::size_t n = key_hashes.size();
            for (std::size_t i = 0; i < n; ++i)
                if (key_hashes[i] == h && keys[i] == k) return true;
            key_hashes.push_back(h);
            if (keys.size() < key_hashes.size())
                keys.push_back(k);
            else
                keys[n].assign(k);
            return false;
        }
    };

    bool scalar() {
        if (depth_ > 0 && !frames_[depth_ - 1].is_object) ++frames_[depth_ - 1].next_index;
        return true;
    }
    bool open(bool is_object) {
        if (depth_ >= max_depth_) {
            too_deep_ = true;
            return false;
        }
        std::size_t before = path_.size();
        if (depth_ > 0) {
            Frame& parent = frames_[depth_ - 1];
            if (parent.is_object) {
                append_key_component(path_, parent.pending_key);
            } else {
                append_index_component(path_, parent.next_index++);
            }
        }
        if (depth_ == frames_.size()) frames_.emplace_back();
        frames_[depth_++].reset(is_object, before);
        return true;
    }
    void close() {
        path_.resize(frames_[--depth_].path_len);
    }

    dom_parser dom_;
    DuplicateIndex* duplicates_;
    std::vector<Frame> frames_;
    std::size_t depth_ = 0;
    std::size_t max_depth_;
    bool too_deep_ = false;
    std::string path_;
};

std::string strip_exception_prefix(const char* what) {
    std::string_view w(what);
    if (!w.empty() && w.front() == '[') {
        auto end = w.find("] ");
        if (end != std::string_view::npos) w.remove_prefix(end + 2);
    }
    return std::string(w);
}

}  // namespace

ojson parse_text(std::string_view text, DuplicateIndex* duplicates, std::size_t max_depth) {
    ojson result;
    DuplicateNotingSax sax(result, duplicates, max_depth);
    try {
        ojson::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
    } catch (const nlohmann::json::exception& e) {
        throw DecodeError("", strip_exception_prefix(e.what()));
    }
    if (sax.too_deep()) {
        const TextPosition at = first_too_deep(text, max_depth).value_or(text_position_at(text, text.size()));
        throw DecodeError("", fmt::format("parse error at line {}, column {}: nesting deeper than {} levels", at.line,
                                          at.column, max_depth));
    }
    return result;
}

void Reader::fail(std::string message) const { throw DecodeError(path(), std::move(message)); }

void Reader::invalid_type(const ojson& v, std::string_view expected) const {
    fail(fmt::format("invalid type: {}, expected {}", describe_unexpected(v), expected));
}

void Reader::invalid_value(const ojson& v, std::string_view expected) const {
    fail(fmt::format("invalid value: {}, expected {}", describe_unexpected(v), expected));
}

bool Reader::duplicated(std::string_view key) const {
    if (!duplicates_) return false;
    std::string at;
    for (const auto& c : stack_) {
        if (c.is_index) {
            append_index_component(at, c.index);
        } else {
            append_key_component(at, c.key);
        }
    }
    append_key_component(at, key);
    return duplicates_->count(at) > 0;
}

std::string Reader::path() const {
    std::string out;
    for (const auto& c : stack_) {
        if (c.is_index) {
            out += '[';
            out += std::to_string(c.index);
            out += ']';
        } else {
            if (!out.empty()) out += '.';
            out += c.key;
        }
    }
    return out;
}

std::string describe_unexpected(const ojson& v) {
    switch (v.type()) {
        case ojson::value_t::null: return "null";
        case ojson::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
        case ojson::value_t::number_integer:
        case ojson::value_t::number_unsigned: return fmt::format("integer `{}`", v.dump());
        case ojson::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
        case ojson::value_t::string:
            return fmt::format("string {}", v.dump(-1, ' ', false, ojson::error_handler_t::replace));
        case ojson::value_t::array: return "sequence";
        case ojson::value_t::object: return "map";
        default: return "byte array";
    }
}

namespace {
thread_local bool t_value_tree = false;
}

bool encoding_value_tree() { return t_value_tree; }

ValueTreeScope::ValueTreeScope() : previous_(t_value_tree) { t_value_tree = true; }

ValueTreeScope::~ValueTreeScope() { t_value_tree = previous_; }

double float_for_writing(float f) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
    if (ec != std::errc()) return static_cast<double>(f);
    double d = 0;
    std::from_chars(buf, end, d);
    return d;
}

std::string unknown_variant_message(std::string_view value, const std::vector<std::string_view>& names) {
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) list += ", ";
        list += fmt::format("`{}`", names[i]);
    }
    return fmt::format("unknown variant `{}`, expected one of {}", value, list);
}

void decode_record_slots(Reader& r, const ojson& v, std::span<FieldSlot> slots, std::string_view record_name) {
    if (v.is_object()) {
        for (const auto& [key, value] : v.items()) {
            FieldSlot* slot = nullptr;
            for (auto& s : slots) {
                if (s.key == key) {
                    slot = &s;
                    break;
                }
            }
            if (!slot) continue;  // unknown keys are skipped
            if (r.duplicated(slot->key)) r.fail(fmt::format("duplicate field `{}`", slot->key));
            slot->seen = true;
            r.enter(slot->key);
            slot->decode(r, value, slot->member);
            r.leave();
        }
        for (const auto& s : slots) {
            if (s.kind == FieldKind::Required && !s.seen) r.fail(fmt::format("missing field `{}`", s.key));
        }
        return;
    }
    if (v.is_array()) {
        const std::size_t n = v.size();
        if (n > slots.size()) r.fail(fmt::format("invalid length {}, expected fewer elements in array", n));
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (i >= n) {
                if (slots[i].kind == FieldKind::Required)
                    r.fail(fmt::format("invalid length {}, expected struct {} with {} elements", n, record_name,
                                       slots.size()));
                continue;
            }
            r.enter(i);
            slots[i].decode(r, v[i], slots[i].member);
            r.leave();
        }
        return;
    }
    r.invalid_type(v, fmt::format("struct {}", record_name));
}

std::string dump_pretty(const ojson& v) { return v.dump(2, ' ', false, ojson::error_handler_t::replace); }

std::string dump_compact(const ojson& v) { return v.dump(-1, ' ', false, ojson::error_handler_t::replace); }

std::string dump_compact(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace brevonix::codec
