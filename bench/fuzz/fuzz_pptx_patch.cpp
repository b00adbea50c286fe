// libFuzzer target: the slide text patch over raw bytes or over packages made from the input,
// with edits of slides 1, 2 and 10.
#include "common/errors.h"
#include "fuzz_package.h"
#include "media/pptx_patch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::string_view> kNames = {
        "ppt/slides/slide1.xml", "ppt/slides/slide2.xml", "ppt/slides/slide10.xml", "ppt/slides/",
        "ppt/notesSlides/notesSlide1.xml", "ppt/notesSlides/notesSlide10.xml", "ppt/media/image1.png",
    };
    brevonix::fuzz::raw_or_package(data, size, kNames, [](std::string_view bytes) {
        using brevonix::models::SlideTextEditItem;
        const std::vector<SlideTextEditItem> edits{{1, "T & <x>", {"a", "", "b"}, "n1\r\n\r\n n2 "},
                                                   {10, "", {"1", "22", "333"}, std::nullopt},
                                                   {2, "t", {}, ""}};
        try {
            (void)brevonix::media_extended::patch_pptx_slides_bytes(bytes, edits);
        } catch (const brevonix::AppError&) {
        }
    });
    return 0;
}
