#include "platform/file_tags.h"

#include <sys/xattr.h>

#include <cerrno>

#include "common/io_error.h"
#include "common/text.h"

namespace brevonix::perf_cache {

namespace {
constexpr const char* kTagsAttribute = "user.xdg.tags";

bool attributes_unsupported(int err) { return err == ENOTSUP || err == EOPNOTSUPP; }
}  // namespace

std::vector<std::string> prepare_file_tags(const std::vector<std::string>& tags) {
    std::vector<std::string> out;
    for (const auto& tag : tags) {
        if (out.size() == kMaxFileTags) break;
        const std::string_view trimmed = text::trim(tag);
        if (!trimmed.empty()) out.emplace_back(trimmed);
    }
    return out;
}

std::optional<std::string> sync_macos_finder_tags(const std::filesystem::path& file,
                                                  const std::vector<std::string>& tags) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return std::nullopt;
    const auto prepared = prepare_file_tags(tags);
    if (prepared.empty()) {
        // Nothing to remove, or nowhere to keep it: the file carries no tags either way.
        (void)::removexattr(file.c_str(), kTagsAttribute);
        return std::nullopt;
    }
    std::string value;
    for (const auto& tag : prepared) {
        if (!value.empty()) value += ',';
        // A comma inside a name would split it in two; the convention has no escape for it.
        for (char c : tag) value += c == ',' ? ' ' : c;
    }
    if (::setxattr(file.c_str(), kTagsAttribute, value.data(), value.size(), 0) != 0) {
        if (attributes_unsupported(errno)) return std::nullopt;
        return os_error_text(errno);
    }
    return std::nullopt;
}

}  // namespace brevonix::perf_cache
