// Opening an e-book of 300 chapters (each with a heading, a few paragraphs, a link and a
// script to strip) as the reader command does, and listing a ZIP archive of 5,000 entries as
// ingest does. Targets: the book under 500 ms, the listing under 100 ms.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <zip.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/file_io.h"
#include "media/epub_book.h"
#include "media/scratch_dir.h"
#include "media/zip_archive.h"

using namespace brevonix;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

std::string zip_of(const Entries& entries) {
    static const auto dir = media::ScratchDir::create();
    const auto path = dir->path() / "bench.zip";
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) throw std::runtime_error("zip_open failed");
    for (const auto& [name, data] : entries) {
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0)
            throw std::runtime_error("zip_file_add failed");
    }
    if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
    return read_file_bytes(path);
}

const std::string& long_book() {
    static const std::string bytes = [] {
        std::string manifest, spine, nav;
        Entries chapters;
        for (int i = 1; i <= 300; ++i) {
            manifest += fmt::format("<item id=\"c{0}\" href=\"Text/ch{0}.xhtml\" media-type=\"application/xhtml+xml\"/>", i);
            spine += fmt::format("<itemref idref=\"c{}\"/>", i);
            nav += fmt::format("<li><a href=\"Text/ch{0}.xhtml\">Chapter {0}</a></li>", i);
            std::string body = fmt::format("<h1 class=\"t\">Chapter {}</h1>", i);
            for (int p = 0; p < 12; ++p)
                body += "<p class=\"body\" style=\"x\">The tide came in over the flats, and the gulls rose "
                        "together <em>all at once</em>, as if a signal had been given. "
                        "<a href=\"https://example.com/note\">note</a> &amp; more words follow here.</p>";
            body += "<script>var x = 1;</script>";
            chapters.emplace_back(fmt::format("OEBPS/Text/ch{}.xhtml", i),
                                  "<?xml version=\"1.0\"?><html><head><title>c</title></head><body>" + body +
                                      "</body></html>");
        }
        Entries entries = {
            {"mimetype", "application/epub+zip"},
            {"META-INF/container.xml", "<container><rootfiles><rootfile full-path=\"OEBPS/content.opf\"/></rootfiles></container>"},
            {"OEBPS/content.opf", "<package><metadata><dc:title>Long</dc:title></metadata><manifest>" + manifest +
                                      "<item id=\"nav\" href=\"nav.xhtml\" properties=\"nav\"/></manifest><spine>" + spine +
                                      "</spine></package>"},
            {"OEBPS/nav.xhtml", "<nav><ol>" + nav + "</ol></nav>"},
        };
        entries.insert(entries.end(), chapters.begin(), chapters.end());
        return zip_of(entries);
    }();
    return bytes;
}

const std::string& wide_archive() {
    static const std::string bytes = [] {
        Entries entries;
        for (int i = 0; i < 5000; ++i)
            entries.emplace_back(fmt::format("project/part{:02}/file{:04}.txt", i / 100, i), "some text content\n");
        return zip_of(entries);
    }();
    return bytes;
}

void BM_OpenBookOf300Chapters(benchmark::State& state) {
    const std::string& bytes = long_book();
    for (auto _ : state) {
        auto book = media_extended::parse_epub_book_bytes(bytes, "ast_bench", "long.epub");
        if (book.chapters.size() != 200) state.SkipWithError("unexpected chapter count");
        benchmark::DoNotOptimize(book);
    }
    state.counters["book_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_OpenBookOf300Chapters)->Unit(benchmark::kMillisecond);

void BM_ListArchiveOf5000Entries(benchmark::State& state) {
    const std::string& bytes = wide_archive();
    for (auto _ : state) {
        auto analysis = media_extended::parse_zip_archive_bytes(bytes);
        if (analysis.page_count != 5000u) state.SkipWithError("unexpected file count");
        benchmark::DoNotOptimize(analysis);
    }
}
BENCHMARK(BM_ListArchiveOf5000Entries)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
