#pragma once
// Builds a small ZIP package in memory from fuzzer input, so that the readers' XML and
// picture handling is reached without the fuzzer having to discover the ZIP format first.
#include <fuzzer/FuzzedDataProvider.h>
#include <zip.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevonix::fuzz {

// Entries named from `names` (chosen by the input, repeats allowed) with input-made content,
// stored or deflated. Empty when the writer refuses the package.
inline std::string package_from(FuzzedDataProvider& input, const std::vector<std::string_view>& names) {
    std::vector<std::pair<std::string, std::string>> entries;
    const auto count = input.ConsumeIntegralInRange<std::size_t>(0, 8);
    for (std::size_t i = 0; i < count && input.remaining_bytes() > 0; ++i) {
        std::string name(names[input.ConsumeIntegralInRange<std::size_t>(0, names.size() - 1)]);
        entries.emplace_back(std::move(name), input.ConsumeRandomLengthString(1 << 16));
    }
    const bool deflate = input.ConsumeBool();

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (!buffer) return {};
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, nullptr);
    if (!archive) {
        zip_source_free(buffer);
        return {};
    }
    zip_source_keep(buffer);
    for (const auto& [name, data] : entries) {
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        if (!source) continue;
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, 0);
        if (index < 0) {
            zip_source_free(source);
            continue;
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 1);
    }
    std::string out;
    if (zip_close(archive) != 0) {
        zip_discard(archive);
    } else if (zip_source_open(buffer) == 0) {
        char chunk[4096];
        zip_int64_t n = 0;
        while ((n = zip_source_read(buffer, chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<std::size_t>(n));
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    return out;
}

// The first byte chooses: the input itself as a file, or a package built from the rest.
template <class Read>
void raw_or_package(const std::uint8_t* data, std::size_t size, const std::vector<std::string_view>& names,
                    Read read) {
    if (size == 0) return;
    if (data[0] & 1) {
        read(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
        return;
    }
    FuzzedDataProvider input(data + 1, size - 1);
    const std::string package = package_from(input, names);
    read(std::string_view(package));
}

}  // namespace brevonix::fuzz
