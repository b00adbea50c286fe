#include "documents/text_kinds.h"

#include <gtest/gtest.h>

#include <string>

namespace brevonix::media_extended {
namespace {

using std::string;

string padded(string json, std::size_t size) {
    json.resize(std::max(json.size(), size), ' ');
    return json;
}

TEST(LottieJson, MembersSizesAndShapes) {
    const string minimal = R"({"v":"5","fr":30,"ip":0,"op":1,"layers":[]})";
    struct Case {
        const char* name;
        string bytes;
        bool lottie;
    };
    const Case cases[] = {
        {"minimal", minimal, true},
        {"float and negative numbers", R"({"layers":[{"ty":4}],"op":-1,"ip":0.5,"fr":29.97,"v":"5.7"})", true},
        {"v is a number", R"({"v":5,"fr":30,"ip":0,"op":1,"layers":[]})", false},
        {"layers is an object", R"({"v":"5","fr":30,"ip":0,"op":1,"layers":{}})", false},
        {"fr is a string", R"({"v":"5","fr":"30","ip":0,"op":1,"layers":[]})", false},
        {"member missing", R"({"v":"5","fr":30,"ip":0,"layers":[],"w":100})", false},
        {"members only nested", R"({"a":{"v":"5","fr":30,"ip":0,"op":1,"layers":[]}})", false},
        {"last repeated member wins", R"({"v":"5","fr":30,"ip":0,"op":1,"layers":[],"v":1})", false},
        {"array at the top", "[" + minimal + "]", false},
        {"trailing text", minimal + " x", false},
        {"not JSON", padded("v fr ip op layers", 40), false},
        {"deep nesting", minimal.substr(0, minimal.size() - 1) + ",\"x\":" + string(100000, '[') + string(100000, ']') + "}",
         true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_lottie_json(c.bytes), c.lottie) << c.name;

    EXPECT_FALSE(is_lottie_json(padded(minimal, (std::size_t{16} << 20) + 1)));  // past 16 MiB
}

TEST(DiagramKind, HintsThenText) {
    struct Case {
        const char* text;
        const char* hint;
        const char* kind;
    };
    const Case cases[] = {
        {"digraph { a -> b }", "gv", "graphviz"},
        {"digraph { a -> b }", "dot", "graphviz"},
        {"digraph { a -> b }", "DOT", "mermaid"},  // hints match exactly
        {"<mxfile/>", "mmd", "mermaid"},
        {"x", "mermaid", "mermaid"},
        {"@startuml", "puml", "plantuml"},
        {"@startuml", "plantuml", "plantuml"},
        {"", "drawio", "drawio"},
        {"", "excalidraw", "excalidraw"},
        {"<mxfile host='x'>", "xml", "drawio"},
        {"  \n<?xml?><mxfile>", "xml", "drawio"},
        {"<svg/>", "xml", "mermaid"},
        {R"({"type":"excalidraw"})", "json", "excalidraw"},
        {R"(   {"type": "excalidraw", "elements": []})", "json", "excalidraw"},
        {R"({"type": excalidraw})", "json", "mermaid"},
        {R"(x {"type":"excalidraw"})", "json", "mermaid"},
        {"", "", "mermaid"},
    };
    for (const Case& c : cases) EXPECT_EQ(detect_diagram_kind(c.text, c.hint), c.kind) << c.text << " / " << c.hint;
}

}  // namespace
}  // namespace brevonix::media_extended
