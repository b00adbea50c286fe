#pragma once
// Vertex and face counts of 3D models (glTF, binary glTF, Wavefront OBJ, STL), the only
// facts the index keeps of them. Never fails: what cannot be read gives no counts.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "models/multimodal_analysis.h"

namespace brevonix::media_extended {

// The reader is chosen by the lower-case extension: "gltf", "glb", "obj" or "stl".
media_multimodal::MultimodalAnalysis parse_3d_mesh_bytes(std::string_view bytes, std::string_view ext);

struct MeshCounts {
    std::optional<std::uint32_t> vertices;
    std::optional<std::uint32_t> faces;
};

// Sums the POSITION and index accessor counts of every mesh primitive (faces = indices / 3
// per primitive); nothing unless "accessors" and "meshes" are arrays.
MeshCounts parse_gltf_json_counts(const nlohmann::json& document);

}  // namespace brevonix::media_extended
