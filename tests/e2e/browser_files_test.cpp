// Files in and out of the browser shell from headless Chromium (browser-files.mjs) against the
// real program: the page's own file chooser for an import and a save that replaces a file, a
// dropped folder and a dropped PDF, each landing in the vault.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/browser_run.h"
#include "support/temp_dir.h"
#include "vault/sample_project.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

// A small PDF of one empty page, with a cross-reference table a reader accepts.
std::string one_page_pdf() {
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 120] >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < std::size(objects); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 4\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        std::string number = std::to_string(offset);
        pdf += std::string(10 - number.size(), '0') + number + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

std::string coloured_png(int n) {
    const auto c = static_cast<std::uint8_t>(n);
    return vault::render_darkroom_specimen_png(24, 16, {c, 211, 40}, {40, c, 200}, {250, 240, c}, 0.3f, 0.7f);
}

TEST(BrowserFilesBrowser, TheChooserAndDropsBringFilesInAndOut) {
    testing::BrowserRun browser;
    ASSERT_NO_FATAL_FAILURE(
        testing::prepare_browser_run(browser, "browser-files.mjs", {.count = 2, .pictures = true, .versions = false}));
    const fs::path files = fs::canonical(browser.home.path()) / "files";
    // Two pictures two folders down, picked in the chooser.
    fs::create_directories(files / "picks" / "nested");
    testing::write_file(files / "picks" / "nested" / "first.png", coloured_png(1));
    testing::write_file(files / "picks" / "nested" / "second.png", coloured_png(2));
    testing::write_file(files / "picks" / "nested" / "notes.bin", "not offered by the import's filter");
    // A report the insights export replaces after asking.
    fs::create_directories(files / "out");
    testing::write_file(files / "out" / "weekly.md", "old report\n");
    // A folder of 20 pictures in two levels, with a hidden file and one the import does not take.
    fs::create_directories(files / "shoot" / "day-2");
    for (int i = 0; i < 20; ++i)
        testing::write_file(files / "shoot" / (i < 12 ? "" : "day-2") / ("frame-" + std::to_string(i) + ".png"),
                            coloured_png(100 + i));
    testing::write_file(files / "shoot" / ".thumb.png", coloured_png(99));
    testing::write_file(files / "shoot" / "setup.exe", "MZ");
    testing::write_file(files / "brief.pdf", one_page_pdf());
    // A large video (sparse: no time spent writing it) whose upload is cancelled.
    testing::write_file(files / "long-take.mp4", "");
    fs::resize_file(files / "long-take.mp4", 128ull * 1024 * 1024);

    EXPECT_EQ(browser.run({browser.vault.string(), files.string()}), 0);
    EXPECT_NE(testing::read_file(files / "out" / "weekly.md"), "old report\n");
}

}  // namespace
}  // namespace brevonix
