/*
 * Builds a small PowerPoint package in memory and returns its ZIP bytes. The XML parts and a drawn
 * JPEG thumbnail are first made as strings, then handed to libzip, which writes them into a memory
 * source that is read back after closing. Slides are numbered from 1, and the content types, slide
 * list, relationships and entry names must all agree on that number. An archive that cannot be
 * created, closed or read gives an empty string, while a failed thumbnail is just left out.
 */
#include "media/sample_deck.h"

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include <fmt/format.h>

#include "documents/text_markup.h"
#include "media/vips_support.h"

namespace brevonix::media_multimodal {

namespace {

// Each part's template opens with this, as an XML declaration must be the very first thing in its
// document.
constexpr std::string_view kXmlDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                                             "\n";
constexpr std::string_view kRelationshipsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
// Used both as the r: namespace and as the stem of relationship types such as .../slide.
constexpr std::string_view kOfficeRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kDrawingNs = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::string_view kPresentationNs = "http://schemas.openxmlformats.org/presentationml/2006/main";

// The gradient in thumbnail_jpeg divides by 320 and 180 written out, so a new size has to be
// changed there as well.
constexpr int kThumbWidth = 320;
constexpr int kThumbHeight = 180;

// Slides need an Override each, since the default for the xml extension would type them as plain
// XML.
std::string content_types(std::size_t slide_count) {
    std::string overrides;
    for (std::size_t n = 1; n <= slide_count; ++n)
        overrides += fmt::format(
            R"(<Override PartName="/ppt/slides/slide{}.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slide+xml"/>)",
            n);
    return fmt::format(
        R"({}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
  <Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
  <Default Extension="xml" ContentType="application/xml"/>
  <Default Extension="jpeg" ContentType="image/jpeg"/>
  <Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/>
  {}
</Types>
)",
        kXmlDeclaration, overrides);
}

std::string package_relationships() {
    return fmt::format(
        R"({}<Relationships xmlns="{}">
  <Relationship Id="rId1" Type="{}/officeDocument" Target="ppt/presentation.xml"/>
  <Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail" Target="docProps/thumbnail.jpeg"/>
</Relationships>
)",
        kXmlDeclaration, kRelationshipsNs, kOfficeRelNs);
}

std::string presentation(std::size_t slide_count) {
    std::string ids;
    // Slide ids start at 256, the lowest the format allows: slide 3 gets id 258 and points to rId3
    // in presentation_relationships.
    for (std::size_t n = 1; n <= slide_count; ++n) ids += fmt::format(R"(<p:sldId id="{}" r:id="rId{}"/>)", 255 + n, n);
    return fmt::format(
        R"({}<p:presentation xmlns:a="{}" xmlns:r="{}" xmlns:p="{}">
  <p:sldIdLst>{}</p:sldIdLst>
  <p:sldSz cx="12192000" cy="6858000"/>
</p:presentation>
)",
        kXmlDeclaration, kDrawingNs, kOfficeRelNs, kPresentationNs, ids);
}

// Targets are relative to ppt/, so slides/slide1.xml means the entry ppt/slides/slide1.xml.
std::string presentation_relationships(std::size_t slide_count) {
    std::string rels;
    for (std::size_t n = 1; n <= slide_count; ++n)
        rels += fmt::format(R"(<Relationship Id="rId{}" Type="{}/slide" Target="slides/slide{}.xml"/>)", n,
                            kOfficeRelNs, n);
    return fmt::format(
        R"({}<Relationships xmlns="{}">
  {}
</Relationships>
)",
        kXmlDeclaration, kRelationshipsNs, rels);
}

// The text is escaped because it lands inside markup. Braces in it stay as they are, since fmt
// interprets only the template.
std::string paragraph(std::string_view text) {
    return fmt::format("<a:p><a:r><a:t>{}</a:t></a:r></a:p>", escape_xml_text(text));
}

// Title and bullets share one text body, the title being its first paragraph, so a slide without
// bullets still has one.
std::string slide_part(const DeckSlide& slide) {
    std::string bullets;
    for (const std::string& bullet : slide.bullets) bullets += paragraph(bullet);
    return fmt::format(
        R"({}<p:sld xmlns:a="{}" xmlns:p="{}">
  <p:cSld>
    <p:spTree>
      <p:sp>
        <p:txBody>
          {}
          {}
        </p:txBody>
      </p:sp>
    </p:spTree>
  </p:cSld>
</p:sld>
)",
        kXmlDeclaration, kDrawingNs, kPresentationNs, paragraph(slide.title), bullets);
}

// A dark blue-green gradient with one light bar near the top left, as JPEG of quality 85.
std::optional<std::string> thumbnail_jpeg() {
    // libvips reads this buffer in place, so it has to outlive the image made from it below.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kThumbWidth) * kThumbHeight * 3);
    for (int y = 0; y < kThumbHeight; ++y) {
        for (int x = 0; x < kThumbWidth; ++x) {
            // Red and blue grow with x, green with y: the pixel at 160, 90 is (30, 50, 65).
            float r = 18.0f + 24.0f * static_cast<float>(x) / 320.0f;
            float g = 26.0f + 48.0f * static_cast<float>(y) / 180.0f;
            float b = 34.0f + 62.0f * static_cast<float>(x) / 320.0f;
            // Both ends are included, so the bar is 155 by 7 pixels.
            if (x >= 25 && x <= 179 && y >= 25 && y <= 31) {
                r += 80.0f;
                g += 140.0f;
                b += 145.0f;
            }
            std::uint8_t* px = &pixels[(static_cast<std::size_t>(y) * kThumbWidth + static_cast<std::size_t>(x)) * 3];
            px[0] = static_cast<std::uint8_t>(std::min(255, static_cast<int>(r)));
            px[1] = static_cast<std::uint8_t>(std::min(255, static_cast<int>(g)));
            px[2] = static_cast<std::uint8_t>(std::min(255, static_cast<int>(b)));
        }
    }
    try {
        media::ensure_vips();
        // Raw memory says nothing about colour, so the copy marks the three bands as sRGB.
        const vips::VImage image =
            vips::VImage::new_from_memory(pixels.data(), pixels.size(), kThumbWidth, kThumbHeight, 3,
                                          VIPS_FORMAT_UCHAR)
                .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        // The blob belongs to the caller: its bytes are copied into the string before the
        // reference is dropped.
        VipsBlob* blob = image.jpegsave_buffer(vips::VImage::option()->set("Q", 85));
        std::size_t size = 0;
        const void* data = vips_blob_get(blob, &size);
        std::string out(static_cast<const char*>(data), size);
        vips_area_unref(VIPS_AREA(blob));
        return out;
    } catch (const vips::VError&) {
        // libvips collects messages in a shared buffer; clearing it keeps this one out of later
        // errors.
        vips_error_clear();
        return std::nullopt;
    }
}

struct SourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};

// Adds one entry with the writer's fixed options; a refused step leaves the entry out.
void add_entry(zip_t* archive, const std::string& name, const std::string& data) {
    // The final 0 tells libzip not to free the data, which stays owned by the caller's string.
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    if (!source) return;
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    // The archive takes over the source only when the add succeeds; otherwise it must be freed
    // here.
    if (index < 0) {
        zip_source_free(source);
        return;
    }
    const auto i = static_cast<zip_uint64_t>(index);
    zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 6);
    // 1980-01-01 00:00:00, the earliest time a ZIP entry can hold.
    zip_file_set_dostime(archive, i, 0, (1 << 5) | 1, 0);
    // The Unix mode sits in the upper 16 bits: a regular file with permissions 0644.
    zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, std::uint32_t{0100644} << 16);
}

}  // namespace

std::string build_test_pptx_bytes(const std::vector<DeckSlide>& slides) {
    // The writer reads entry data only when the archive is closed: keep it all until then.
    std::vector<std::pair<std::string, std::string>> entries;
    entries.emplace_back("[Content_Types].xml", content_types(slides.size()));
    entries.emplace_back("_rels/.rels", package_relationships());
    entries.emplace_back("ppt/presentation.xml", presentation(slides.size()));
    entries.emplace_back("ppt/_rels/presentation.xml.rels", presentation_relationships(slides.size()));
    for (std::size_t n = 1; n <= slides.size(); ++n)
        entries.emplace_back(fmt::format("ppt/slides/slide{}.xml", n), slide_part(slides[n - 1]));
    if (auto jpeg = thumbnail_jpeg()) entries.emplace_back("docProps/thumbnail.jpeg", std::move(*jpeg));

    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, SourceFree> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    zip_error_fini(&error);
    if (!buffer) return {};
    zip_error_init(&error);
    // On failure the source is still ours, and the unique_ptr frees it on return.
    zip_t* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!archive) return {};
    // The archive takes over our reference; one more keeps the written bytes after closing.
    zip_source_keep(buffer.get());
    // Bound by reference, so that libzip is given pointers into the strings of entries and not
    // into loop copies.
    for (const auto& [name, data] : entries) add_entry(archive, name, data);
    // Compression and writing happen here. A failed close leaves the archive open, so it has to be
    // discarded.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return {};
    }

    std::string out;
    zip_stat_t st;
    zip_stat_init(&st);
    // The size counts only if its valid bit is set. Opening comes last, so no earlier failure
    // leaves the source open.
    if (zip_source_stat(buffer.get(), &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(buffer.get()) != 0)
        return {};
    out.resize(static_cast<std::size_t>(st.size));
    const zip_int64_t n = zip_source_read(buffer.get(), out.data(), st.size);
    zip_source_close(buffer.get());
    // Trims the string to what was really read; an error, reported as -1, gives an empty one.
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

}  // namespace brevonix::media_multimodal
