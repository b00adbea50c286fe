// libFuzzer target: the archive listing over raw bytes or packages made from the input.
#include "fuzz_package.h"
#include "media/zip_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::string_view> kNames = {"a.txt", "dir/", "dir/b.png", "../x", "/abs", "__MACOSX/._a",
                                                         "c\\..\\d", "e.md"};
    brevonix::fuzz::raw_or_package(data, size, kNames,
                                   [](std::string_view bytes) { brevonix::media_extended::parse_zip_archive_bytes(bytes); });
    return 0;
}
