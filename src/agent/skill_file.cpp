#include "agent/skill_file.h"

#include <string>

#include "common/atomic_write.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/io_error.h"
#include "common/text.h"

namespace brevonix::mcp_host {

extern const std::string_view kBuiltInSkillText;
extern const std::string_view kSkillDevCopyPath;

namespace fs = std::filesystem;

namespace {
constexpr std::uint64_t kSkillDevCopyMaxBytes = 1 << 20;
}

std::string_view built_in_skill_text() { return kBuiltInSkillText; }

std::optional<fs::path> resolve_skill_md_path() {
    const fs::path dev(std::string{kSkillDevCopyPath});
    std::error_code ec;
    if (fs::is_regular_file(dev, ec)) return dev;
    return std::nullopt;
}

void export_skill_md(const fs::path& dest_path) {
    std::string content(kBuiltInSkillText);
    if (const auto dev = resolve_skill_md_path()) {
        try {
            std::string copy = read_file_bytes(*dev, kSkillDevCopyMaxBytes);
            if (text::is_valid_utf8(copy)) content = std::move(copy);
        } catch (const std::exception&) {
            // the built-in text stands in
        }
    }
    if (dest_path.empty()) throw AppError("导出路径为空");
    if (dest_path.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(dest_path.parent_path(), ec);
        if (ec) throw IoError::at_path(ec.value(), dest_path.parent_path());
    }
    media::write_atomic_impl(dest_path, content, false);
}

}  // namespace brevonix::mcp_host
