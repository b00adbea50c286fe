#include "agent_tools/destination.h"

#include <fmt/format.h>

#include <algorithm>

#include "agent_tools/tool_call.h"

namespace brevonix::mcp_host {

namespace fs = std::filesystem;

namespace {

bool lies_within(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // the trailing "" of a root written with a final slash
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

fs::path resolved(const fs::path& p) {
    std::error_code ec;
    fs::path out = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : out;
}

}  // namespace

fs::path checked_destination(const fs::path& vault_root, std::string_view text, std::string_view key) {
    const fs::path path = fs::path(std::string(text)).lexically_normal();
    if (text.find('\0') != std::string_view::npos || !path.is_absolute())
        fail_invalid(fmt::format("`{}` must be an absolute path outside the Vault: {}", key, text));
    if (lies_within(resolved(path), resolved(vault_root)))
        fail_invalid(fmt::format("`{}` must not lie inside the Vault: {}", key, text));
    return path;
}

}  // namespace brevonix::mcp_host
