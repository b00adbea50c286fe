// libFuzzer target: the embedded-picture listing, which reads its package from a file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "common/errors.h"
#include "fuzz_package.h"
#include "media/pptx_images.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::string_view> kNames = {
        "ppt/media/image1.png", "ppt/media/image10.png", "PPT/MEDIA/IMAGE2.JPEG", "ppt/media/a.webp",
        "ppt/media/", "ppt/media/b.gif", "ppt/slides/slide1.xml",
    };
    static const std::string path = [] {
        std::atexit([] { std::remove(("/tmp/brevonix-fuzz-pptx-images-" + std::to_string(::getpid()) + ".pptx").c_str()); });
        return "/tmp/brevonix-fuzz-pptx-images-" + std::to_string(::getpid()) + ".pptx";
    }();
    brevonix::fuzz::raw_or_package(data, size, kNames, [](std::string_view bytes) {
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        try {
            brevonix::media_multimodal::extract_pptx_embedded_images(path);
        } catch (const brevonix::AppError&) {
            // Files that cannot be opened or are no archive are reported, as they should be.
        }
    });
    return 0;
}
