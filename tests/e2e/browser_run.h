#pragma once
// The set-up most browser runs share: the studio's program built beside the test program, one node
// script of this folder, and a home whose vault the generator made.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "../../bench/generated_vault.h"
#include "e2e/browser_script.h"
#include "support/temp_dir.h"

namespace brevonix::testing {

struct BrowserRun {
    std::filesystem::path program;
    std::filesystem::path script;
    TempDir home;
    std::filesystem::path vault;

    // node <script> <program> <home> <more...>: the script's exit status.
    int run(const std::vector<std::string>& more = {}) const {
        std::vector<std::string> argv{"node", script.string(), program.string(), home.path().string()};
        argv.insert(argv.end(), more.begin(), more.end());
        return run_to_end(argv);
    }
};

// Fills `run` for the script `script_name` of this folder and generates its home. Fails fatally when
// the program is not built, the script is missing or no vault was made: call it inside
// ASSERT_NO_FATAL_FAILURE.
inline void prepare_browser_run(BrowserRun& run, std::string_view script_name,
                                const bench::GeneratedVaultOptions& options) {
    run.program = test_program_folder() / "brevonix";
    ASSERT_TRUE(std::filesystem::exists(run.program)) << run.program << " is not built";
    // The scripts lie beside this header; its name is absolute or relative to the build folder,
    // which is the test program's.
    run.script = (test_program_folder() / __FILE__).parent_path() / script_name;
    ASSERT_TRUE(std::filesystem::exists(run.script)) << run.script;
    run.vault = bench::generate_home_with_vault(run.home.path(), options);
    ASSERT_TRUE(std::filesystem::exists(run.vault / "vault.json"));
}

}  // namespace brevonix::testing
