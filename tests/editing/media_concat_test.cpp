// The lossless join against the real ffmpeg: the index written ahead of the media in one pass,
// the fall-back when the room kept for it was too small, and the layout check that tells a
// whole file from one whose index overwrote the media's start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "editing/media_concat.h"
#include "media/clip_fixtures.h"
#include "media/media_probe.h"
#include "support/temp_dir.h"

namespace brevonix::vault_editing {
namespace {

namespace fs = std::filesystem;

// The packets ffprobe reads from the whole file, per stream.
std::vector<long> packet_counts(const fs::path& file) {
    const auto ffprobe = media_multimodal::find_media_binary("ffprobe");
    EXPECT_TRUE(ffprobe) << "ffprobe is required by these tests";
    platform::ChildOptions options;
    options.capture_stdout = true;
    options.time_limit = std::chrono::seconds(120);
    const auto run = platform::run_child(ffprobe.value_or("ffprobe"),
                                         {"-v", "error", "-count_packets", "-show_entries", "stream=nb_read_packets",
                                          "-of", "csv=p=0", file.string()},
                                         options);
    std::vector<long> out;
    if (!run.succeeded()) return out;
    std::istringstream lines(run.stdout_bytes);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) out.push_back(std::stol(line));
    return out;
}

// Every packet of the file decodes: ffmpeg stops with a failure at the first error.
bool decodes(const fs::path& file) {
    platform::ChildOptions options;
    options.time_limit = std::chrono::seconds(120);
    return platform::run_child(testing::ffmpeg_path(),
                               {"-v", "error", "-xerror", "-i", file.string(), "-f", "null", "-"}, options)
        .succeeded();
}

std::vector<std::string> atom_types(const fs::path& file) {
    std::vector<std::string> types;
    if (const auto atoms = read_mp4_top_atoms(file))
        for (const Mp4Atom& a : *atoms) types.push_back(a.type);
    return types;
}

std::ptrdiff_t position_of(const std::vector<std::string>& types, const std::string& type) {
    const auto it = std::find(types.begin(), types.end(), type);
    return it == types.end() ? -1 : it - types.begin();
}

class LosslessJoin : public ::testing::Test {
protected:
    // Two clips with sound, in the container `ext`, and what ffprobe reads from each.
    std::vector<fs::path> clips(const std::string& ext) {
        std::vector<fs::path> out;
        for (const char* name : {"a", "b"}) {
            const fs::path clip = dir_ / (name + ("." + ext));
            testing::make_clip(clip, 320, 240, 2.0, true);
            out.push_back(clip);
        }
        return out;
    }
    static std::vector<long> packets_together(const std::vector<fs::path>& clips) {
        std::vector<long> sum;
        for (const fs::path& clip : clips) {
            const std::vector<long> packets = packet_counts(clip);
            EXPECT_FALSE(packets.empty()) << clip;
            sum.resize(packets.size());
            for (std::size_t i = 0; i < packets.size(); ++i) sum[i] += packets[i];
        }
        return sum;
    }
    static std::vector<ProbedVideoSpec> specs_of(const std::vector<fs::path>& clips) {
        std::vector<ProbedVideoSpec> specs;
        for (const fs::path& clip : clips) specs.push_back(probe_video_stream_spec(clip));
        return specs;
    }
    // The joined file is whole: ffprobe reads every packet of both clips, all of them decode,
    // and the index lies before the media.
    static void expect_whole_with_index_first(const fs::path& joined, const std::vector<long>& packets) {
        EXPECT_TRUE(decodes(joined));
        EXPECT_EQ(packet_counts(joined), packets);
        const auto types = atom_types(joined);
        ASSERT_GE(position_of(types, "moov"), 0);
        EXPECT_LT(position_of(types, "moov"), position_of(types, "mdat"));
        EXPECT_TRUE(mp4_index_leads(joined));
    }

    testing::TempDir dir_;
    fs::path ffmpeg_ = testing::ffmpeg_path();
};

TEST_F(LosslessJoin, OnePassWritesTheIndexAheadOfTheMedia) {
    // MP4 clips size the room from their own indexes; Matroska clips from their length.
    for (const std::string ext : {"mp4", "mkv"}) {
        SCOPED_TRACE(ext);
        const auto inputs = clips(ext);
        const auto specs = specs_of(inputs);
        ASSERT_TRUE(concat_index_room(inputs, specs));
        const ConcatRender joined = render_concat(ffmpeg_, inputs, specs, 4000, "tsk_one_pass", nullptr, dir_ / "work");
        EXPECT_TRUE(joined.lossless);
        EXPECT_TRUE(joined.index_reserved);
        expect_whole_with_index_first(joined.output.file, packets_together(inputs));
    }
}

TEST_F(LosslessJoin, TooSmallRoomFallsBackToMovingTheIndexAfterwards) {
    const auto inputs = clips("mp4");
    const auto specs = specs_of(inputs);

    // What the one pass leaves with too little room: ffmpeg succeeds, but the index ran over
    // the media's start. The check must refuse that file.
    const fs::path broken = dir_ / "broken.mp4";
    {
        std::ofstream(dir_ / "list.txt") << concat_list_text(inputs);
        testing::run_ffmpeg({"-f", "concat", "-safe", "0", "-i", (dir_ / "list.txt").string(), "-c", "copy",
                             "-moov_size", "64", broken.string()});
        EXPECT_FALSE(mp4_index_leads(broken));
    }

    const ConcatRender joined =
        render_concat(ffmpeg_, inputs, specs, 4000, "tsk_small_room", nullptr, dir_ / "work", 64);
    EXPECT_TRUE(joined.lossless);
    EXPECT_FALSE(joined.index_reserved);
    expect_whole_with_index_first(joined.output.file, packets_together(inputs));
}

TEST_F(LosslessJoin, ClipsSetUpDifferentlyAreJoinedWithTheirOwnParameterSets) {
    // Same size, rate, codec and sound, so the lossless join is taken; but the H.264 set-up
    // differs (profile and entropy coding), so the packets cannot be copied as they are stored:
    // the second part decoded with the first part's parameter sets is garbage.
    auto clip = [&](const std::string& name, const std::string& preset, const std::string& profile) {
        const fs::path out = dir_ / name;
        testing::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                             "sine=frequency=440:duration=2", "-c:a", "aac", "-shortest", "-c:v", "libx264", "-preset",
                             preset, "-profile:v", profile, "-pix_fmt", "yuv420p", out.string()});
        return out;
    };
    const fs::path base1 = clip("base1.mp4", "ultrafast", "baseline");
    const fs::path base2 = clip("base2.mp4", "ultrafast", "baseline");
    const fs::path high = clip("high.mp4", "veryfast", "high");
    EXPECT_TRUE(clips_share_sample_descriptions({base1, base2}));
    EXPECT_FALSE(clips_share_sample_descriptions({base1, high}));
    EXPECT_FALSE(clips_share_sample_descriptions({base1, dir_ / "missing.mp4"}));
    const auto descriptions = mp4_sample_descriptions(base1);
    ASSERT_TRUE(descriptions);
    EXPECT_EQ(descriptions->size(), 2u);  // picture and sound

    for (const std::vector<fs::path>& inputs : {std::vector{base1, base2}, std::vector{base1, high}}) {
        const auto specs = specs_of(inputs);
        ASSERT_TRUE(clips_share_layout(specs));
        const ConcatRender joined = render_concat(ffmpeg_, inputs, specs, 4000, "tsk_setups", nullptr, dir_ / "work");
        EXPECT_TRUE(joined.lossless);
        EXPECT_TRUE(joined.index_reserved);
        expect_whole_with_index_first(joined.output.file, packets_together(inputs));
    }
}

TEST_F(LosslessJoin, LayoutCheckRefusesFilesThatAreNotWholeOrStartLate) {
    const auto inputs = clips("mp4");
    std::ofstream(dir_ / "list.txt") << concat_list_text(inputs);
    const fs::path good = dir_ / "good.mp4", late = dir_ / "late.mp4";
    testing::run_ffmpeg({"-f", "concat", "-safe", "0", "-i", (dir_ / "list.txt").string(), "-c", "copy", "-movflags",
                         "+faststart", good.string()});
    testing::run_ffmpeg({"-f", "concat", "-safe", "0", "-i", (dir_ / "list.txt").string(), "-c", "copy",
                         late.string()});
    ASSERT_TRUE(mp4_index_leads(good));
    const std::string bytes = testing::read_file(good);
    const auto moov = mp4_index_size(good);
    ASSERT_TRUE(moov);

    // A chunk offset of the first track moved past the file's end.
    std::string stray = bytes;
    const auto stco = stray.find("stco");
    ASSERT_NE(stco, std::string::npos);
    std::memset(stray.data() + stco + 12, 0x7f, 4);

    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"cut short", bytes.substr(0, bytes.size() - 1000)},
        {"one byte more", bytes + "x"},
        {"a chunk outside the media", stray},
        {"empty", ""},
        {"no MP4", std::string(4096, 'z')},
    };
    for (const Case& c : cases) {
        const fs::path file = dir_ / "case.mp4";
        testing::write_file(file, c.content);
        EXPECT_FALSE(mp4_index_leads(file)) << c.name;
    }
    // The index at the end is whole but does not lead.
    EXPECT_FALSE(mp4_index_leads(late));
    EXPECT_TRUE(read_mp4_top_atoms(late));
    EXPECT_FALSE(mp4_index_leads(dir_ / "missing.mp4"));
    EXPECT_FALSE(mp4_index_leads(good, *moov - 1));  // an index larger than the bound is not read
}

}  // namespace
}  // namespace brevonix::vault_editing
