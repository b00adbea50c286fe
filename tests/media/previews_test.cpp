/*
 * Runs the preview renderers on clips, images and documents made on the spot, and checks the
 * picture sizes, the cached files, the error texts and that failures leave nothing behind. The
 * thumbnailer program is exercised directly, through the renderers, and replaced by shell scripts
 * named in BREVONIX_THUMBNAILER. That variable belongs to the whole process, so a test sets it
 * before the call and unsets it afterwards, or later tests would run the script.
 */
#include "media/previews.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "clip_fixtures.h"
#include "common/child_process.h"
#include "common/errors.h"
#include "media/media_probe.h"
#include "media/thumbnailer.h"
#include "media_fixtures.h"
#include "support/temp_dir.h"
#include "zip_fixture.h"

namespace brevonix::media_multimodal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;

// Looks at the direct children only. The directory must exist, because directory_iterator throws
// when it cannot open it.
bool has_work_files(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with(".tmp_")) return true;
    return false;
}

// Turns a thrown AppError into its text so that it can be compared in one line. A call that does
// not throw yields "(no error)", which fails the comparison readably; other exception types pass
// through.
std::string message_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const AppError& e) {
        return e.what();
    }
    return "(no error)";
}

// A one-page PDF of a red 200 x 100 point rectangle; the reader rebuilds the missing xref.
std::string red_pdf() {
    // The content stream sets the fill colour to red and fills the whole 200 by 100 MediaBox. Its
    // Length of 25 counts the characters from "1 0 0 rg" to the final "f", so it has to change
    // whenever that line does.
    return "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
           "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
           "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]/Contents 4 0 R>>endobj\n"
           "4 0 obj<</Length 25>>stream\n1 0 0 rg 0 0 200 100 re f\nendstream endobj\n"
           "trailer<</Root 1 0 R>>\n%%EOF\n";
}

TEST(VideoPoster, WidthIsClampedAndNeverEnlargesTheVideo) {
    TempDir dir;
    const fs::path clip = dir / "clip.mp4";
    testing::make_clip(clip, 640, 360, 1.0, false);

    // The requested 100 is raised to 240. Nothing here creates the cache directory, so the
    // renderer has to do it.
    const std::string small = render_video_poster_png(clip, dir / "cache/p100.png", 100);
    EXPECT_EQ(testing::size_of(small).width, 240);
    // Keeping the proportions gives 240 * 360 / 640 = 135, which is odd and becomes 136.
    EXPECT_EQ(testing::size_of(small).height, 136);  // even height
    EXPECT_EQ(testing::read_file(dir / "cache/p100.png"), small);
    EXPECT_EQ(testing::size_of(render_video_poster_png(clip, dir / "p5000.png", 5000)).width, 640);

    // The cache answers once the video is gone; a truncated cache file is not served.
    fs::remove(clip);
    EXPECT_EQ(render_video_poster_png(clip, dir / "cache/p100.png", 100), small);
    // Ten bytes keep the eight-byte PNG signature intact, so checking the signature alone would
    // not reveal the damage. With the video removed no new poster can be made, and the call must
    // fail with a message that gives the file name without its path.
    testing::write_file(dir / "cache/p100.png", small.substr(0, 10));
    EXPECT_EQ(message_of([&] { render_video_poster_png(clip, dir / "cache/p100.png", 100); }),
              "无法为该视频生成封面帧（clip.mp4）");
}

TEST(VideoPoster, ClipShorterThanHalfASecondUsesTheFirstFrame) {
    TempDir dir;
    // At 0.2 seconds the clip has no frame half a second in, yet a poster must still come out.
    testing::make_clip(dir / "short.mp4", 320, 240, 0.2, false);
    EXPECT_EQ(testing::size_of(render_video_poster_png(dir / "short.mp4", dir / "p.png", 320)).width, 320);
}

TEST(CompatVideo, TranscodesOnceAndReusesALargeEnoughCopy) {
    TempDir dir;
    const fs::path source = dir / "in.mkv";
    // Ten MPEG-4 frames in a Matroska file with no audio track. Finding h264 in the target
    // therefore proves a transcode took place, and the missing audio codec is the correct result.
    testing::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1", "-c:v", "mpeg4", source.string()});
    const fs::path target = dir / "cache/out.mp4";
    testing::write_file(dir / "stub", std::string(1024, 'x'));
    fs::create_directories(target.parent_path());
    fs::copy_file(dir / "stub", target);  // 1,024 bytes is not a usable copy

    EXPECT_EQ(ensure_compat_video_preview_mp4(source, target), target);
    const auto probed = extract_video_or_audio_meta(target, std::nullopt);
    ASSERT_TRUE(probed.preview_meta);
    EXPECT_EQ(probed.preview_meta->video_codec, "h264");
    EXPECT_FALSE(probed.preview_meta->audio_codec);
    EXPECT_FALSE(has_work_files(target.parent_path()));

    // An existing copy over 1,024 bytes is returned as it is, source or not.
    fs::remove(source);
    // Read before the second call: an unchanged write time shows that the copy was returned
    // without being rewritten.
    const auto before = fs::last_write_time(target);
    EXPECT_EQ(ensure_compat_video_preview_mp4(source, target), target);
    EXPECT_EQ(fs::last_write_time(target), before);
}

TEST(CompatVideo, FailedTranscodeLeavesNoWorkFile) {
    TempDir dir;
    testing::write_file(dir / "bad.mov", "not a movie");
    EXPECT_EQ(message_of([&] { ensure_compat_video_preview_mp4(dir / "bad.mov", dir / "out/x.mp4"); }),
              "ffmpeg 兼容流转码失败");
    EXPECT_FALSE(fs::exists(dir / "out/x.mp4"));
    // Since has_work_files throws on a missing directory, this also requires the failed call to
    // have created the output directory first.
    EXPECT_FALSE(has_work_files(dir / "out"));
}

TEST(ProImagePreview, SketchPreviewTiffAndPdfThroughTheThumbnailer) {
    TempDir dir;
    const std::string embedded = testing::png_bytes(testing::solid_image(30, 20, {1, 2, 3}));
    testing::write_zip(dir / "design.sketch", {{"document.json", "{}"}, {"previews/preview.png", embedded}});
    // The preview stored in the document comes back byte for byte: it stays 30 x 20 although 560
    // was asked for.
    EXPECT_EQ(render_pro_image_preview_png(dir / "design.sketch", dir / "c/sketch.png", 560), embedded);

    testing::solid_image(1000, 500, {0, 0, 255}).tiffsave((dir / "big.tif").c_str());
    const std::string big = render_pro_image_preview_png(dir / "big.tif", dir / "c/big.png", 100);  // raised to 256
    EXPECT_EQ(testing::size_of(big).width, 256);
    EXPECT_EQ(testing::size_of(big).height, 128);
    testing::solid_image(100, 50, {0, 0, 255}).tiffsave((dir / "small.tif").c_str());
    // A source narrower than the requested width keeps its own size.
    EXPECT_EQ(testing::size_of(render_pro_image_preview_png(dir / "small.tif", dir / "c/small.png", 560)).width, 100);

    // PDF pages are not decoded in the studio's process; the thumbnailer child reads them.
    testing::write_file(dir / "logo.ai", red_pdf());
    const std::string page = render_pro_image_preview_png(dir / "logo.ai", dir / "c/ai.png", 560);
    EXPECT_EQ(testing::size_of(page).width, 200);
    EXPECT_EQ(testing::read_file(dir / "c/ai.png"), page);

    // The file starts with the right signature but holds nothing decodable. The error must surface
    // and no cache file may remain.
    testing::write_file(dir / "layers.psd", "8BPS not really");
    EXPECT_EQ(message_of([&] { render_pro_image_preview_png(dir / "layers.psd", dir / "c/psd.png", 560); }),
              "无法为该图像格式生成高清预览（layers.psd）");
    EXPECT_FALSE(fs::exists(dir / "c/psd.png"));
}

// The helper itself, run without a deadline so a loaded machine cannot fail the test.
TEST(Thumbnailer, PackagesPdfAndVideo) {
    TempDir dir;
    const std::string jpeg = testing::jpeg_bytes(testing::solid_image(256, 128, {255, 255, 255}));
    const std::string png = testing::png_bytes(testing::solid_image(128, 128, {0, 0, 0}));
    testing::write_zip(dir / "report.docx", {{"word/document.xml", "<w/>"}, {"docProps/thumbnail.jpeg", jpeg}});
    testing::write_zip(dir / "sheet.ods", {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                           {"Thumbnails/thumbnail.png", png}});
    testing::write_zip(dir / "plain.docx", {{"word/document.xml", "<w/>"}});
    testing::write_file(dir / "page.pdf", red_pdf());
    testing::make_clip(dir / "clip.mp4", 320, 240, 1.0, false);

    struct Case {
        const char* file;
        std::uint32_t size;
        int width, height;  // 0: no thumbnail
        // Expected colour of the middle pixel, one value per channel; left empty, the colour check
        // is skipped.
        std::vector<double> centre;
    };
    const Case cases[] = {
        {"report.docx", 560, 256, 128, {255, 255, 255}},  // never enlarged
        {"sheet.ods", 560, 128, 128, {0, 0, 0}},
        {"page.pdf", 560, 200, 100, {255, 0, 0}},  // page 1 at its own size
        {"clip.mp4", 160, 160, 120, {}},
        {"plain.docx", 560, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + std::string(" at ") + std::to_string(c.size));
        // Cases of equal size share a directory. They do not collide because each output is named
        // after its input.
        const fs::path out_dir = dir / ("out-" + std::to_string(c.size));
        fs::create_directories(out_dir);
        platform::ChildOptions options;
        options.time_limit = 60s;
        const auto run = platform::run_child(
            platform::thumbnailer_program(),
            {"-t", "-s", std::to_string(c.size), "-o", out_dir.string(), (dir / c.file).string()}, options);
        // The suffix is added to the full name, so report.docx gives report.docx.png.
        const fs::path out = out_dir / (std::string(c.file) + ".png");
        if (c.width == 0) {
            EXPECT_EQ(run.exit_code, 1);
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        ASSERT_TRUE(run.succeeded());
        const auto image = vips::VImage::new_from_file(out.c_str());
        EXPECT_EQ(image.width(), c.width);
        EXPECT_EQ(image.height(), c.height);
        if (!c.centre.empty()) {
            auto px = image.getpoint(c.width / 2, c.height / 2);
            // getpoint returns one value per band; cutting to three drops an alpha value, so only
            // the colours are compared.
            px.resize(3);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(px[i], c.centre[i], 2.0);
        }
    }
}

// Ingest takes the first PNG the helper leaves, in any letter case, as the thumbnail.
TEST(QuickLookThumbnail, WritesTheWebpAndReturnsItsColours) {
    TempDir dir;
    testing::write_file(dir / "made.png", testing::png_bytes(testing::solid_image(100, 50, {255, 255, 255})));
    const fs::path helper = dir / "helper";
    // The script exits with 9 unless the first four arguments are exactly these, so a change in
    // the command line fails the test. The fifth argument is the output directory, where the
    // picture is left with an upper-case extension.
    testing::write_file(helper, "#!/bin/sh\n[ \"$1 $2 $3 $4\" = \"-t -s 560 -o\" ] || exit 9\ncp '" +
                                    (dir / "made.png").string() + "' \"$5/doc.pages.PNG\"\n");
    // The script needs execute permission to be started as a program.
    fs::permissions(helper, fs::perms::owner_all);
    ASSERT_EQ(::setenv("BREVONIX_THUMBNAILER", helper.c_str(), 1), 0);
    testing::write_file(dir / "doc.pages", "x");

    const auto colours = try_qlmanage_thumbnail(dir / "doc.pages", dir / "cache/t.webp");
    ASSERT_TRUE(colours);
    // White is 255 in each channel but is reported as 240, so the palette holds coarsened colours,
    // not exact ones.
    EXPECT_EQ(colours->palette, std::vector<std::string>{"#f0f0f0"});
    EXPECT_EQ(colours->dominant_hex, "#f0f0f0");
    // Here the 100-pixel picture is enlarged to 560, unlike in the previews above.
    EXPECT_EQ(testing::size_of(testing::read_file(dir / "cache/t.webp")).width, 560);

    // A helper that fails leaves nothing behind.
    testing::write_file(helper, "#!/bin/sh\nexit 1\n");
    // A new target name keeps the thumbnail written earlier from answering this call.
    EXPECT_FALSE(try_qlmanage_thumbnail(dir / "doc.pages", dir / "cache/u.webp"));
    EXPECT_FALSE(fs::exists(dir / "cache/u.webp"));
    ::unsetenv("BREVONIX_THUMBNAILER");
}

TEST(QuickLookThumbnail, ASlowThumbnailerIsKilledAtTheIngestDeadline) {
    TempDir dir;
    const fs::path helper = dir / "slow-thumbnailer";
    // exec replaces the shell with sleep under the same process id, so the id written to the file
    // is that of the process that has to be killed. Without exec, sleep would be a separate child
    // with another id.
    testing::write_file(helper, "#!/bin/sh\necho $$ > '" + (dir / "pid").string() + "'\nexec sleep 30\n");
    fs::permissions(helper, fs::perms::owner_all);
    ASSERT_EQ(::setenv("BREVONIX_THUMBNAILER", helper.c_str(), 1), 0);
    testing::write_file(dir / "doc.pages", "x");

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(try_qlmanage_thumbnail(dir / "doc.pages", dir / "t.webp"));
    const auto took = std::chrono::steady_clock::now() - start;
    ::unsetenv("BREVONIX_THUMBNAILER");
    // The lower bound shows the helper was given its time; a helper that failed to start would
    // return at once.
    EXPECT_GE(took, 2500ms);
    EXPECT_LT(took, 10s);  // far less than the helper's 30 seconds, even on a loaded machine
    // Killed and reaped: the process is gone.
    const int pid = std::stoi(testing::read_file(dir / "pid"));
    // A killed child that nobody has waited for remains as a zombie and keeps its /proc entry, so
    // this passes only after both the kill and the wait.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
}

}  // namespace
}  // namespace brevonix::media_multimodal
