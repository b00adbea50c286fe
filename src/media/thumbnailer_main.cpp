// brevonix-thumbnailer -t -s <size> -o <folder> <file>
// Writes "<file name>.png" into the folder and exits 0, or exits 1 when no thumbnail can be
// made (2 for a malformed command line). The studio runs it under a deadline.
#include <charconv>
#include <cstdint>
#include <exception>
#include <string_view>

#include "media/thumbnailer.h"
#include "media/vips_support.h"

int main(int argc, char** argv) {
    if (argc != 7 || std::string_view(argv[1]) != "-t" || std::string_view(argv[2]) != "-s" ||
        std::string_view(argv[4]) != "-o")
        return 2;
    const std::string_view size_text(argv[3]);
    std::uint32_t size = 0;
    const auto [end, ec] = std::from_chars(size_text.data(), size_text.data() + size_text.size(), size);
    if (ec != std::errc() || end != size_text.data() + size_text.size() || size == 0) return 2;
    try {
        // PDF pages are read only here, where a misbehaving decoder costs nothing but this process.
        brevonix::media::allow_pdf_loading();
        return brevonix::platform::make_file_thumbnail(argv[6], size, argv[5]) ? 0 : 1;
    } catch (const std::exception&) {
        return 1;
    }
}
