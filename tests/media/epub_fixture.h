#pragma once
// E-books written in the test: a container, a package document with a manifest and spine,
// and chapters, plus any extra entries.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "media/zip_fixture.h"

namespace brevonix::testing {

struct EpubChapterSpec {
    std::string file;  // under OEBPS/
    std::string body;
};

inline std::string chapter_xhtml(const std::string& body, const std::string& head_title = "") {
    return "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>" + head_title +
           "</title></head><body>" + body + "</body></html>";
}

// The package "OEBPS/content.opf" naming every chapter in the spine, in order; `metadata`
// and `manifest_extra` go into their elements as written.
inline ZipEntries epub_entries(const std::vector<EpubChapterSpec>& chapters, const std::string& metadata,
                               const std::string& manifest_extra = "", const ZipEntries& extra = {}) {
    std::string manifest, spine;
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        manifest += fmt::format("<item id=\"c{}\" href=\"{}\" media-type=\"application/xhtml+xml\"/>", i, chapters[i].file);
        spine += fmt::format("<itemref idref=\"c{}\"/>", i);
    }
    ZipEntries entries = {
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml",
         "<?xml version=\"1.0\"?><container><rootfiles>\n<rootfile full-path=\"OEBPS/content.opf\" "
         "media-type=\"application/oebps-package+xml\"/></rootfiles></container>"},
        {"OEBPS/content.opf", "<?xml version=\"1.0\"?><package><metadata>" + metadata + "</metadata><manifest>" +
                                  manifest + manifest_extra + "</manifest><spine>" + spine + "</spine></package>"},
    };
    for (const auto& chapter : chapters) {
        const std::string name = "OEBPS/" + chapter.file;
        bool written = false;
        for (const auto& entry : entries) written = written || entry.first == name;
        if (!written) entries.emplace_back(name, chapter_xhtml(chapter.body));
    }
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

inline std::vector<EpubChapterSpec> numbered_chapters(std::size_t count, const std::string& text = "words here") {
    std::vector<EpubChapterSpec> out;
    for (std::size_t i = 1; i <= count; ++i) out.push_back({fmt::format("ch{}.xhtml", i), "<p>" + text + "</p>"});
    return out;
}

}  // namespace brevonix::testing
