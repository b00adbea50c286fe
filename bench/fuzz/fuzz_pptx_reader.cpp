// libFuzzer target: the PPTX reader over raw bytes or over packages made from the input.
#include "fuzz_package.h"
#include "media/office_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::string_view> kNames = {
        "ppt/slides/slide1.xml", "ppt/slides/slide2.xml", "ppt/slides/slide10.xml",
        "ppt/notesSlides/notesSlide1.xml", "ppt/notesSlides/notesSlide10.xml", "docProps/thumbnail.jpeg",
        "DOCPROPS/THUMBNAIL.PNG", "ppt/media/image1.png", "ppt/media/image2.jpg", "ppt/media/image10.webp",
    };
    brevonix::fuzz::raw_or_package(data, size, kNames,
                                   [](std::string_view bytes) { brevonix::media_multimodal::parse_pptx_bytes(bytes); });
    return 0;
}
