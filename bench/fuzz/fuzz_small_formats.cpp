// libFuzzer target: the SQL statement check, the subtitle reader and the mesh counts; the
// first byte chooses the reader and its dialect.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "documents/mesh_counts.h"
#include "documents/sqlite_console.h"
#include "documents/subtitle_cue_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    static constexpr std::string_view kMeshes[] = {"gltf", "glb", "obj", "stl"};
    switch (data[0] % 4) {
        case 0:
            try {
                brevonix::media_extended::validate_readonly_sql(rest);
            } catch (const std::exception&) {
            }
            break;
        case 1:
            brevonix::media_extended::parse_subtitle_bytes(rest, "srt");
            break;
        case 2:
            brevonix::media_extended::parse_subtitle_bytes(rest, "lrc");
            break;
        default:
            brevonix::media_extended::parse_3d_mesh_bytes(rest, kMeshes[(data[0] >> 2) % 4]);
            break;
    }
    return 0;
}
