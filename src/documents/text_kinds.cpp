/*
 * Classifies text-like assets by cheap structural checks. The animation check streams the JSON
 * through a SAX handler that notes the value kind of five top-level members, and judges them only
 * after the whole input has parsed. The diagram check trusts a known hint word first and looks for
 * markers in the text only without one.
 */
#include "documents/text_kinds.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <utility>

#include "common/text.h"

namespace brevonix::media_extended {

namespace {

// Both size limits are inclusive and are tested before any parsing.
constexpr std::size_t kLottieMinBytes = 32;
constexpr std::size_t kLottieMaxBytes = std::size_t{16} << 20;

// kNone marks a member not seen yet; kOther covers null, booleans, binary values and objects.
enum class Kind { kNone, kString, kNumber, kArray, kOther };

// Looks only at the members of the top-level object and keeps no tree, so a deeply nested
// or very large document costs no more memory than its nesting depth.
class LottieMembers : public nlohmann::json_sax<nlohmann::json> {
public:
    bool is_lottie() const {
        return top_is_object_ && kinds_[0] == Kind::kString && kinds_[1] == Kind::kNumber &&
               kinds_[2] == Kind::kNumber && kinds_[3] == Kind::kNumber && kinds_[4] == Kind::kArray;
    }

    bool null() override { return value(Kind::kOther); }
    bool boolean(bool) override { return value(Kind::kOther); }
    bool number_integer(number_integer_t) override { return value(Kind::kNumber); }
    bool number_unsigned(number_unsigned_t) override { return value(Kind::kNumber); }
    bool number_float(number_float_t, const string_t&) override { return value(Kind::kNumber); }
    bool string(string_t&) override { return value(Kind::kString); }
    bool binary(binary_t&) override { return value(Kind::kOther); }
    bool start_object(std::size_t) override {
        if (depth_ == 0) top_is_object_ = true;
        // Must run before the depth grows: the object is itself the value of a member one level
        // up, and is recorded there.
        value(Kind::kOther);
        ++depth_;
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        value(Kind::kArray);
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool key(string_t& name) override {
        // Depth 1 is inside the top-level container, so a "v" within a layer is ignored. Unknown
        // names give -1, and their values are not recorded.
        if (depth_ == 1) current_ = slot_of(name);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // The order is shared with kinds_: is_lottie tests the slots by these positions, so both must
    // change together.
    static constexpr std::array<std::string_view, 5> kMembers = {"v", "fr", "ip", "op", "layers"};

    static int slot_of(std::string_view name) {
        for (std::size_t i = 0; i < kMembers.size(); ++i)
            if (kMembers[i] == name) return static_cast<int>(i);
        return -1;
    }

    // A repeated member counts with its last value, as a parsed object would keep it.
    bool value(Kind kind) {
        if (depth_ == 1 && current_ >= 0) kinds_[static_cast<std::size_t>(current_)] = kind;
        // Uses up the key. Elements of a top-level array arrive here with no key and leave the
        // slots untouched.
        if (depth_ == 1) current_ = -1;
        return true;
    }

    std::size_t depth_ = 0;
    int current_ = -1;
    bool top_is_object_ = false;
    std::array<Kind, 5> kinds_{};
};

}  // namespace

bool is_lottie_json(std::string_view bytes) {
    if (bytes.size() < kLottieMinBytes || bytes.size() > kLottieMaxBytes) return false;
    LottieMembers members;
    // Malformed JSON makes parse_error return false and ends the parse, so good members seen
    // earlier do not count.
    if (!nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &members)) return false;
    return members.is_lottie();
}

std::string detect_diagram_kind(std::string_view text, std::string_view hint) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kHints = {{
        {"gv", "graphviz"},
        {"dot", "graphviz"},
        {"mmd", "mermaid"},
        {"mermaid", "mermaid"},
        {"puml", "plantuml"},
        {"plantuml", "plantuml"},
        {"drawio", "drawio"},
        {"excalidraw", "excalidraw"},
    }};
    // The comparison is case-sensitive, so "DOT" is no hint and falls through to the text.
    for (const auto& [word, kind] : kHints)
        if (word == hint) return std::string(kind);
    const std::string_view body = text::trim_start(text);
    // The marker may stand anywhere after the leading "<", so an XML declaration can come first.
    // Graphviz and PlantUML have no such test and are reached by hint alone.
    if (body.starts_with('<') && body.find("<mxfile") != std::string_view::npos) return "drawio";
    if (body.starts_with('{') && body.find("\"excalidraw\"") != std::string_view::npos) return "excalidraw";
    return "mermaid";
}

}  // namespace brevonix::media_extended
