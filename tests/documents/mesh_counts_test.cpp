#include "documents/mesh_counts.h"

#include <gtest/gtest.h>

namespace brevonix::media_extended {
namespace {

using Counts = std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>>;

Counts counts_of(std::string_view bytes, std::string_view ext) {
    const auto a = parse_3d_mesh_bytes(bytes, ext);
    if (!a.preview_meta) return {};
    return {a.preview_meta->mesh_vertices, a.preview_meta->mesh_faces};
}

std::string le32(std::uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return out;
}

std::string binary_stl(std::uint32_t triangles, std::string header = "binary") {
    header.resize(80, ' ');
    return header + le32(triangles) + std::string(50, '\0');
}

std::string glb(std::string json, std::string type = "JSON") {
    return "glTF" + le32(2) + le32(0) + le32(static_cast<std::uint32_t>(json.size())) + type + json;
}

TEST(MeshCounts, ByFormat) {
    const std::string gltf =
        R"({"accessors":[{"count":24},{"count":36}],"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}]})";
    const std::string facets = "solid x\n" + [] {
        std::string s;
        for (int i = 0; i < 12; ++i) s += "facet normal 0 0 1\nouter loop\nendloop\nendfacet\n";
        return s;
    }() + "endsolid";
    const std::vector<std::tuple<std::string, std::string, Counts>> cases = {
        {gltf, "gltf", {24, 12}},
        {R"({"accessors":[{"count":24}],"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}]})", "gltf", {24, 8}},
        {R"({"accessors":[{"count":9},{"count":4},{"count":5}],"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1},{"attributes":{"POSITION":0},"indices":2}]}]})",
         "gltf", {18, 2}},
        {R"({"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}]})", "gltf", {}},
        {R"({"accessors":[{"count":9}],"meshes":[{"primitives":[{"attributes":{"POSITION":1}}]}]})", "gltf", {}},
        {"not json", "gltf", {}},
        {gltf, "GLTF", {}},
        {gltf, "ply", {}},
        {glb(gltf), "glb", {24, 12}},
        {glb(gltf, std::string("BIN\0", 4)), "glb", {}},
        {glb(gltf).substr(0, 40), "glb", {}},
        {"v 0 0 0\nv 1 0 0\n  v 0 1 0\nvn 0 0 1\nvt 0 0\nv\t1 1 1\nf 1 2 3\r\nf 1 3 2\n", "obj", {3, 2}},
        {"f 1 2 3\n", "obj", {std::nullopt, 1}},
        {facets, "stl", {36, 12}},
        {"solid x\nfacet normal 0 0 1\nouter loop\nendloop\n", "stl", {}},
        {binary_stl(2, "solid but binary"), "stl", {6, 2}},
        {binary_stl(0), "stl", {}},
        {binary_stl(50'000'000), "stl", {}},
        {binary_stl(49'999'999), "stl", {149'999'997, 49'999'999}},
    };
    for (const auto& [bytes, ext, expected] : cases)
        EXPECT_EQ(counts_of(bytes, ext), expected) << ext << ": " << bytes.substr(0, 60);
}

}  // namespace
}  // namespace brevonix::media_extended
