#pragma once
// Agent skills (a SKILL.md for a coding agent, or an action of a tool server) mounted as small
// generated window plug-ins: the page shows the skill and builds, for the selected assets, an
// instruction text to paste into an agent; with a command-line tool named, the plug-in also
// declares one approved action that runs it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_codec.h"
#include "models/plugin_manifest.h"

namespace brevonix::plugins {

struct MountAgentSkillRequest {
    static constexpr std::string_view kRecordName = "MountAgentSkillRequest";
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> skill_md_path;
    std::optional<std::string> invocation_hint;
    std::optional<std::string> cli_binary;

    template <class F>
    void fields(F& f) {
        f.req("name", name);
        f.opt("description", description);
        f.opt("skill_md_path", skill_md_path);
        f.opt("invocation_hint", invocation_hint);
        f.opt("cli_binary", cli_binary);
    }
};

inline constexpr std::size_t kSkillExcerptChars = 4000;

// "skill." and the name made an id segment (any "eagle." the id maker puts in front removed).
std::string skill_plugin_id(std::string_view trimmed_name);

// The page's inline configuration as compact JSON with sorted keys; every "<" is written
// "\u003c", so no text of the skill can end the page's script early or open a comment in it.
std::string skill_page_config(const MountAgentSkillRequest& request, const std::string& description,
                              const std::string& excerpt);

// Writes `plugins_root`/skill.{slug} with `manifest.json` and `index.html` (replacing only
// those) and returns the manifest read back. Throws AppError: "请填写 Skill / MCP 动作名称"
// for a blank name (nothing written), else the failing step's text.
models::PluginManifestV1 mount_agent_skill_plugin(const std::filesystem::path& plugins_root,
                                                  const MountAgentSkillRequest& request);

}  // namespace brevonix::plugins
