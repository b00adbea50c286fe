// libFuzzer target: the text reader for every media kind it treats on its own.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "media/text_readers.h"

// The first byte sets both options and the rest is the text: its value modulo 5 picks the kind,
// its top bit the language. So 0x80 (128) gives a diagram marked json, and 0x03 a diagram with no
// language.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static constexpr std::string_view kKinds[] = {"svg", "html", "code", "diagram", "document"};
    if (size == 0) return 0;
    const std::string_view kind = kKinds[data[0] % std::size(kKinds)];
    const std::optional<std::string> language = data[0] & 0x80 ? std::optional<std::string>("json") : std::nullopt;
    brevonix::media_multimodal::parse_text_asset(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1),
                                                 kind, language);
    return 0;
}
