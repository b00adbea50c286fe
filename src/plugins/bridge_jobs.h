#pragma once
// What plug-in action runs hand over and bring back. A bridge script (a node or python3
// script of the plug-in) gets a private job folder with `context.json` (the action, the
// target assets with their files and metadata, where results go) and leaves `checkin.json`
// there: metadata patches for the run's target assets and new files for the vault, each
// stored as a new asset linked to the assets it came from. A built-in tool template leaves
// one output file, stored the same way.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"
#include "plugins/cli_policy.h"

namespace brevonix::plugins {

// A private temporary folder (mode 0700, unpredictable name) removed with its content when
// the value ends, whatever happened in between.
class PrivateTempFolder {
public:
    // Throws AppError with the system's text when the folder cannot be made.
    explicit PrivateTempFolder(const std::string& prefix);
    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;
    ~PrivateTempFolder();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A folder the vault's bridge scripts may keep work in between runs: "oa-workspaces" in the
// vault's cache folder. Never removed here.
std::filesystem::path bridge_workspaces(const std::filesystem::path& vault_root);

struct BridgeJobInput {
    std::filesystem::path vault_root;
    std::vector<std::string> targets;
    std::string plugin_id;
    std::string action_id;
    std::optional<codec::json> params;
    CustomCliPaths custom_paths;
};

// The job folder with `context.json` written (pretty, keys in byte order) and the path at
// which the script is to write `checkin.json`. Target assets missing from the index are left
// out; a sidecar that cannot be read gives `extra_meta` null. Creates the vault's workspaces
// folder. Throws AppError with the index's or the file system's text.
struct BridgeJob {
    PrivateTempFolder folder{"brevonix-plugin-job-"};
    std::filesystem::path context_path;
    std::filesystem::path checkin_path;
};
std::unique_ptr<BridgeJob> prepare_bridge_job(const BridgeJobInput& input);

// The context document of a job, as written to `context.json`.
codec::json bridge_context(const BridgeJobInput& input, const std::filesystem::path& checkin_path);

// Reads the job's `checkin.json` after a successful run and applies it: `bind_assets`
// entries patch `extra_meta` of the run's target assets only, `checkin_files` entries that
// name a non-empty regular file inside the job folder become new assets. Every failure is
// passed over, entry by entry; nothing is reported.
void check_in_bridge_results(const BridgeJobInput& input, const BridgeJob& job);

// The MIME type of a tool's output file by its extension: gif, webp, else png.
std::string template_output_mime(const std::filesystem::path& output);

// Stores a built-in tool's output file as a new image version of `parent`, tagged "CLI处理";
// a missing or empty file, or a failing ingest, stores nothing and reports nothing.
void ingest_template_output(const std::filesystem::path& vault_root, const std::string& plugin_id,
                            const std::string& action_label, const std::filesystem::path& output,
                            const std::string& parent);

}  // namespace brevonix::plugins
