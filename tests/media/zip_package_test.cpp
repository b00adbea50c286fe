#include "media/zip_package.h"

#include <gtest/gtest.h>

#include "zip_fixture.h"
#include "zip_size_patch.h"

namespace brevonix::media_multimodal {
namespace {

using std::string;
using testing::zip_bytes;

TEST(ZipPackage, Limits) {
    const string zip = zip_bytes({{"a.xml", string(10, 'a')}, {"b.xml", string(20, 'b')}, {"c.xml", "\xff"}});

    EXPECT_TRUE(ZipPackage::open(zip, {.max_entries = 3}));
    EXPECT_FALSE(ZipPackage::open(zip, {.max_entries = 2}));
    EXPECT_FALSE(ZipPackage::open(std::string_view()));
    EXPECT_FALSE(ZipPackage::open(std::string_view("PK\x05\x06 almost")));

    auto package = ZipPackage::open(zip, {.max_entry_bytes = 15, .max_total_bytes = 20});
    ASSERT_TRUE(package);
    ASSERT_EQ(package->entry_count(), 3u);
    EXPECT_EQ(package->entry(1).name, "b.xml");
    EXPECT_EQ(package->entry(1).size, 20u);
    EXPECT_FALSE(package->read_text("b.xml"));           // over the entry limit
    EXPECT_FALSE(package->read(0, 9));                   // over the caller's limit
    EXPECT_EQ(package->read_text("a.xml"), string(10, 'a'));
    EXPECT_FALSE(package->read_text("c.xml"));           // not UTF-8
    EXPECT_FALSE(package->read_text("a.xml"));           // 10 + 1 + 10 would pass the package budget
    EXPECT_FALSE(package->read_text("missing.xml"));
    EXPECT_FALSE(package->locate("A.XML"));
}

TEST(ZipPackage, RecordedSizesAreChecked) {
    const string zip = zip_bytes({{"a.xml", "hello world"}});
    for (const std::uint32_t claimed : {5u, 12u}) {
        const string patched = testing::with_recorded_size(zip, "a.xml", claimed);
        auto package = ZipPackage::open(patched);
        ASSERT_TRUE(package);
        EXPECT_FALSE(package->read(0)) << claimed;
    }
}

}  // namespace
}  // namespace brevonix::media_multimodal
