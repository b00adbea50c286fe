// libFuzzer target: the DOCX reader over raw bytes or over packages made from the input.
#include "fuzz_package.h"
#include "media/office_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::string_view> kNames = {
        "word/document.xml", "docProps/app.xml", "docProps/thumbnail.jpeg", "docProps/thumbnail.jpg",
        "docProps/thumbnail.png", "[Content_Types].xml",
    };
    brevonix::fuzz::raw_or_package(data, size, kNames,
                                   [](std::string_view bytes) { brevonix::media_multimodal::parse_docx_bytes(bytes); });
    return 0;
}
