// Reading a file's facts at import runs under a time and byte budget: a file past it is
// stored with what was read, and the vault log names it.
#include <gtest/gtest.h>

#include "db/cache_dir.h"
#include "ingest/ingest_fixture.h"
#include "media/zip_fixture.h"

namespace brevonix::testing {
namespace {

class ExtractionBudget : public IngestFixture {
protected:
    std::string log() {
        const auto path = db::vault_log_path(vault_);
        return std::filesystem::exists(path) ? read_file(path) : std::string();
    }
};

std::string deck(int slides, std::size_t text_bytes) {
    ZipEntries entries;
    for (int n = 1; n <= slides; ++n) {
        entries.emplace_back("ppt/slides/slide" + std::to_string(n) + ".xml",
                             "<p:sld><a:p><a:r><a:t>Slide " + std::to_string(n) + " " + std::string(text_bytes, 'a') +
                                 "</a:t></a:r></a:p></p:sld>");
    }
    return zip_bytes(entries);
}

TEST_F(ExtractionBudget, AFileInflatingPastTheBudgetIsStoredWithWhatWasReadAndNoted) {
    // Ten slides of 10 MiB each inflate past the 96 MiB the import reads of one file.
    constexpr std::size_t kSlideBytes = std::size_t{10} << 20;
    static_assert(10 * kSlideBytes > vault::kExtractionByteBudget);
    auto p = payload("upload", "manual");
    p.file_name = "huge.pptx";
    const auto big = ingest(p, deck(10, kSlideBytes));
    const auto meta = sidecar(big.asset_id);
    EXPECT_EQ(meta.page_count, 10u);
    ASSERT_TRUE(meta.preview_meta && meta.preview_meta->slides);
    // Nine slides fit in the bytes; on a slow machine the time may run out first.
    EXPECT_LE(meta.preview_meta->slides->size(), 9u);
    const std::string noted = log();
    const std::string lead = " import: " + field(big.asset_id, "file_rel_path") + " (" + big.asset_id +
                             "): reading its facts ran out of ";
    const std::size_t at = noted.find(lead);
    ASSERT_NE(at, std::string::npos) << noted;
    EXPECT_TRUE(noted.substr(at + lead.size()).starts_with("bytes; stored with what was read") ||
                noted.substr(at + lead.size()).starts_with("time"))
        << noted;

    // A deck within the budget is read whole and leaves the log alone.
    p.file_name = "small.pptx";
    const auto small = ingest(p, deck(3, 1'000));
    EXPECT_EQ(sidecar(small.asset_id).preview_meta->slides->size(), 3u);
    EXPECT_EQ(log(), noted);
}

}  // namespace
}  // namespace brevonix::testing
