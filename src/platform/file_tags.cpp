#include "platform/file_tags.h"

#include <sys/xattr.h>

#include <cerrno>

#include "common/io_error.h"

namespace brevonix::perf_cache {

namespace {
constexpr const char* kTagsAttribute = "user.xdg.tags";
}

std::optional<std::string> sync_macos_finder_tags(const std::filesystem::path& file,
                                                  const std::vector<std::string>& tags) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return std::nullopt;
    if (tags.empty()) {
        if (::removexattr(file.c_str(), kTagsAttribute) != 0 && errno != ENODATA) return os_error_text(errno);
        return std::nullopt;
    }
    std::string value;
    for (const auto& tag : tags) {
        if (!value.empty()) value += ',';
        // A comma inside a name would split it in two; the convention has no escape for it.
        for (char c : tag) value += c == ',' ? ' ' : c;
    }
    if (::setxattr(file.c_str(), kTagsAttribute, value.data(), value.size(), 0) != 0) return os_error_text(errno);
    return std::nullopt;
}

}  // namespace brevonix::perf_cache
