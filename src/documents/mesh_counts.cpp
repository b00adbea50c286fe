/*
 * Counts vertices and faces straight from the bytes of a 3D model, without building any geometry.
 * parse_3d_mesh_bytes picks a reader by extension; binary glTF is unwrapped to its JSON chunk and
 * then takes the same path as text glTF, OBJ is counted by line and STL by facet. Sums are kept in
 * 64 bits and narrowed by clamp32 at the end. Input that a reader cannot make sense of yields an
 * empty MeshCounts, and preview facts are set only when at least one count is present.
 */
#include "documents/mesh_counts.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/text.h"

namespace brevonix::media_extended {

namespace {

// Largest triangle count accepted from a binary STL. A higher one empties the whole result instead
// of being clamped to this value.
constexpr std::uint32_t kMaxStlTriangles = 49'999'999;

// Saturates where a plain cast would wrap: 4,294,967,296 becomes 4,294,967,295, not 0.
std::uint32_t clamp32(std::uint64_t value) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// Puts the lowest byte first whatever the host's byte order, so 01 02 00 00 gives 513. The caller
// must make sure that at + 4 does not pass the end of the bytes.
std::uint32_t read_le32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

// A non-negative integer index below `limit`, or nothing.
std::optional<std::size_t> index_below(const nlohmann::json* value, std::size_t limit) {
    if (!value || !value->is_number_integer()) return std::nullopt;
    // The JSON library keeps signed and unsigned integers apart, so each is read in its own type;
    // a negative number must not be turned into a huge index. A float such as 3.0 has already been
    // refused above.
    if (value->is_number_unsigned()) {
        const auto v = value->get<std::uint64_t>();
        return v < limit ? std::optional<std::size_t>(static_cast<std::size_t>(v)) : std::nullopt;
    }
    const auto v = value->get<std::int64_t>();
    return v >= 0 && static_cast<std::uint64_t>(v) < limit ? std::optional<std::size_t>(static_cast<std::size_t>(v))
                                                           : std::nullopt;
}

// The index must already be below the array's size, as index_below ensures: operator[] on a const
// array does no bounds check.
std::optional<std::uint64_t> accessor_count(const nlohmann::json& accessors, std::size_t index) {
    const auto& accessor = accessors[index];
    if (!accessor.is_object()) return std::nullopt;
    const auto it = accessor.find("count");
    if (it == accessor.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    const auto v = it->get<std::int64_t>();
    return v >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(v)) : std::nullopt;
}

MeshCounts gltf_counts(std::string_view json_text) {
    // The last argument turns exceptions off, so malformed JSON comes back as a discarded value
    // and is tested for below.
    const auto document = nlohmann::json::parse(json_text.begin(), json_text.end(), nullptr, false);
    if (document.is_discarded()) return {};
    return parse_gltf_json_counts(document);
}

MeshCounts glb_counts(std::string_view bytes) {
    // 20 bytes cover the 12-byte file header and the first chunk's 8-byte header, with its length
    // at 12 and its type at 16.
    if (bytes.size() < 20 || !bytes.starts_with("glTF")) return {};
    const std::uint64_t length = read_le32(bytes, 12);
    // The length is held in 64 bits, so adding 20 cannot wrap even for the largest 32-bit value.
    if (bytes.substr(16, 4) != "JSON" || 20 + length > bytes.size()) return {};
    return gltf_counts(bytes.substr(20, static_cast<std::size_t>(length)));
}

MeshCounts obj_counts(std::string_view bytes) {
    const std::string text = text::from_utf8_lossy(bytes);
    std::uint64_t vertices = 0;
    std::uint64_t faces = 0;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t lf = rest.find('\n');
        std::string_view line = text::trim_start(rest.substr(0, lf));
        // The blank after the letter keeps "vt" and "vn" lines out of the vertex count. A face
        // line counts once however many corners it lists.
        if (line.starts_with("v ")) ++vertices;
        else if (line.starts_with("f ")) ++faces;
        if (lf == std::string_view::npos) break;
        rest.remove_prefix(lf + 1);
    }
    MeshCounts counts;
    if (vertices) counts.vertices = clamp32(vertices);
    if (faces) counts.faces = clamp32(faces);
    return counts;
}

// Hits do not overlap, since the search resumes behind each one. The word must not be empty, or
// the position would never advance.
std::size_t count_occurrences(std::string_view text, std::string_view word) {
    std::size_t n = 0;
    for (std::size_t pos = text.find(word); pos != std::string_view::npos; pos = text.find(word, pos + word.size())) ++n;
    return n;
}

MeshCounts stl_counts(std::string_view bytes) {
    if (bytes.size() <= 16) return {};
    // A binary file's free-form header may also begin with "solid", so the word "facet" must
    // appear early on before the file is read as text.
    if (bytes.starts_with("solid") &&
        text::from_utf8_lossy(bytes.substr(0, 512)).find("facet") != std::string::npos) {
        const std::size_t n = count_occurrences(text::from_utf8_lossy(bytes), "endfacet");
        if (n == 0) return {};
        // Corners shared between facets are not merged: 12 facets give 36 vertices and 12 faces.
        return {clamp32(std::uint64_t{3} * n), clamp32(n)};
    }
    // A binary STL has an 80-byte header followed by a 4-byte triangle count.
    if (bytes.size() < 84) return {};
    const std::uint32_t n = read_le32(bytes, 80);
    if (n < 1 || n > kMaxStlTriangles) return {};
    return {clamp32(std::uint64_t{3} * n), n};
}

}  // namespace

MeshCounts parse_gltf_json_counts(const nlohmann::json& document) {
    if (!document.is_object()) return {};
    const auto accessors = document.find("accessors");
    const auto meshes = document.find("meshes");
    if (accessors == document.end() || meshes == document.end() || !accessors->is_array() || !meshes->is_array())
        return {};
    std::uint64_t vertices = 0;
    std::uint64_t faces = 0;
    static const nlohmann::json::json_pointer kPosition("/attributes/POSITION");
    for (const auto& mesh : *meshes) {
        if (!mesh.is_object()) continue;
        const auto primitives = mesh.find("primitives");
        if (primitives == mesh.end() || !primitives->is_array()) continue;
        for (const auto& primitive : *primitives) {
            std::uint64_t vertex_count = 0;
            const nlohmann::json* position =
                primitive.is_object() && primitive.contains(kPosition) ? &primitive.at(kPosition) : nullptr;
            if (const auto at = index_below(position, accessors->size()))
                vertex_count = accessor_count(*accessors, *at).value_or(0);
            // Without a usable index accessor the vertices themselves form the triangles, so 36
            // positions alone give 12 faces, while 24 positions with 36 indices give 24 vertices
            // and 12 faces.
            std::uint64_t index_count = vertex_count;
            const nlohmann::json* indices = nullptr;
            if (primitive.is_object()) {
                if (const auto it = primitive.find("indices"); it != primitive.end()) indices = &*it;
            }
            if (const auto at = index_below(indices, accessors->size()))
                if (const auto count = accessor_count(*accessors, *at)) index_count = *count;
            // The counts come from the file and may be near the 64-bit limit, so the room left is
            // compared before adding.
            vertices = vertices > std::numeric_limits<std::uint64_t>::max() - vertex_count
                           ? std::numeric_limits<std::uint64_t>::max()
                           : vertices + vertex_count;
            // Dividing per primitive drops each one's remainder: 5 and 4 indices give 1 + 1 = 2
            // faces, not 9 / 3 = 3.
            faces = faces > std::numeric_limits<std::uint64_t>::max() - index_count / 3
                        ? std::numeric_limits<std::uint64_t>::max()
                        : faces + index_count / 3;
        }
    }
    MeshCounts counts;
    if (vertices > 0) counts.vertices = clamp32(vertices);
    if (faces > 0) counts.faces = clamp32(faces);
    return counts;
}

media_multimodal::MultimodalAnalysis parse_3d_mesh_bytes(std::string_view bytes, std::string_view ext) {
    MeshCounts counts;
    if (ext == "gltf") counts = gltf_counts(bytes);
    else if (ext == "glb") counts = glb_counts(bytes);
    else if (ext == "obj") counts = obj_counts(bytes);
    else if (ext == "stl") counts = stl_counts(bytes);
    media_multimodal::MultimodalAnalysis analysis;
    if (counts.vertices || counts.faces) {
        models::AssetPreviewMeta preview;
        preview.mesh_vertices = counts.vertices;
        preview.mesh_faces = counts.faces;
        analysis.preview_meta = std::move(preview);
    }
    return analysis;
}

}  // namespace brevonix::media_extended
