#pragma once
// Packages written by the tests: any entry name (also ones no packer would write), symbolic
// link entries, and bodies of any size.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace brevonix::testing {

struct ZipEntrySpec {
    std::string name;
    std::string body;
    bool symlink = false;
};

inline void write_zip(const std::filesystem::path& file, const std::vector<ZipEntrySpec>& entries) {
    int code = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr) << code;
    for (const auto& e : entries) {
        zip_source_t* src = zip_source_buffer(archive, e.body.data(), e.body.size(), 0);
        ASSERT_NE(src, nullptr);
        const zip_int64_t i = zip_file_add(archive, e.name.c_str(), src, ZIP_FL_ENC_RAW);
        ASSERT_GE(i, 0) << e.name << ": " << zip_strerror(archive);
        if (e.symlink)
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX,
                                             (0120777u) << 16);
    }
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

// The entry names of a package, in archive order.
inline std::vector<std::string> zip_names(const std::filesystem::path& file) {
    std::vector<std::string> names;
    int code = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY, &code);
    if (!archive) return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        names.emplace_back(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
    zip_discard(archive);
    return names;
}

}  // namespace brevonix::testing
