#pragma once
// Workflow presets: named, ordered steps that run over a set of assets in one go, kept in
// `workflow-presets.json` in the configuration folder (the file is the only store: every
// reader reads it again), the fixed catalogue of step kinds and the three built-in presets.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::workflow_presets {

inline constexpr std::string_view kPresetsFileName = "workflow-presets.json";
// Larger files are not presets a person made: they are set aside like unreadable ones.
inline constexpr std::uint64_t kMaxPresetsFileBytes = 8u << 20;

// One step of a preset, and an entry of the step catalogue (whose `id` is its kind). A step has
// no parameters: its kind fixes what it does.
struct WorkflowPresetStep {
    static constexpr std::string_view kRecordName = "WorkflowPresetStep";
    std::string id;
    std::string kind;  // any text; a kind outside the catalogue fails only when run
    std::string label_zh;
    std::string label_en;

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("kind", kind);
        f.req("label_zh", label_zh);
        f.req("label_en", label_en);
    }
    bool operator==(const WorkflowPresetStep&) const = default;
};

std::string default_format_png();

struct WorkflowPreset {
    static constexpr std::string_view kRecordName = "WorkflowPreset";
    std::string id;
    std::string name;
    std::string description;
    std::vector<WorkflowPresetStep> steps;
    bool agent_enabled = true;  // agents may run it unless the user closed it to them
    bool builtin = false;       // informational: the panel offers no delete
    std::optional<std::string> default_dest_dir;
    std::string export_format = default_format_png();

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("name", name);
        f.req("description", description);
        f.req("steps", steps);
        f.def("agent_enabled", agent_enabled);
        f.def("builtin", builtin);
        f.opt("default_dest_dir", default_dest_dir);
        f.def("export_format", export_format);
    }
    bool operator==(const WorkflowPreset&) const = default;
};

// The nine step kinds, in catalogue order.
std::vector<WorkflowPresetStep> step_catalog();

// Client delivery, social kit and AI lineage pack, freshly built.
std::vector<WorkflowPreset> builtin_workflow_presets();

std::filesystem::path workflow_presets_path(const std::filesystem::path& config_dir);

// The stored list as it stands (file order, nothing merged). A missing, empty or unreadable
// file gives the built-ins, written back; an unreadable one is first moved aside
// ("workflow-presets.json.rejected-<ms>") so that what it held is not lost. Never fails.
std::vector<WorkflowPreset> load_workflow_presets(const std::filesystem::path& config_dir);

// Writes the list as given (pretty-printed, two-space indent), creating the folder. Throws
// IoError with the system's text; the old file then stays as it was.
void save_workflow_presets(const std::filesystem::path& config_dir, const std::vector<WorkflowPreset>& presets);

// The first preset whose id equals the trimmed text, or whose name equals it with ASCII
// letters compared without regard to case. Blank text finds nothing.
std::optional<WorkflowPreset> find_workflow_preset(const std::filesystem::path& config_dir, std::string_view id_or_name);

}  // namespace brevonix::workflow_presets
