// libFuzzer target: the PDF reader over any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "media/pdf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    brevonix::media_multimodal::parse_pdf_bytes(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
