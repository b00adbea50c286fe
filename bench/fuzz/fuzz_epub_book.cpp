// libFuzzer target: the e-book parser and its summary over raw bytes or packages made from
// the input.
#include "fuzz_package.h"
#include "media/epub_book.h"
#include "media/epub_summary.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::string_view> kNames = {
        "META-INF/container.xml", "OEBPS/content.opf", "content.opf", "OEBPS/nav.xhtml", "OEBPS/toc.ncx",
        "OEBPS/Text/ch1.xhtml",   "OEBPS/Text/ch2.xhtml", "OEBPS/Images/a.png", "ch.html", "cover.jpg",
    };
    brevonix::fuzz::raw_or_package(data, size, kNames, [](std::string_view bytes) {
        try {
            brevonix::media_extended::parse_epub_book_bytes(bytes, "a", "f.epub");
        } catch (const std::exception&) {
        }
        brevonix::media_extended::analyze_epub_bytes(bytes);
    });
    return 0;
}
