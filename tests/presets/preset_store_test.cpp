#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "presets/preset_store.h"
#include "support/temp_dir.h"

namespace brevonix::workflow_presets {
namespace {

namespace fs = std::filesystem;

class PresetStore : public ::testing::Test {
protected:
    fs::path file() const { return workflow_presets_path(dir_); }
    void write(const std::string& text) {
        fs::create_directories(dir_);
        testing::write_file(file(), text);
    }
    std::vector<std::string> ids(const std::vector<WorkflowPreset>& presets) {
        std::vector<std::string> out;
        for (const auto& p : presets) out.push_back(p.id);
        return out;
    }
    std::vector<fs::path> rejected() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().starts_with("workflow-presets.json.rejected-")) out.push_back(e.path());
        return out;
    }

    testing::TempDir tmp_;
    fs::path dir_ = tmp_ / "config";
    const std::vector<std::string> builtin_ids_{"preset_client_clean", "preset_social_kit", "preset_ai_lineage_pack"};
};

TEST_F(PresetStore, BuiltInsComeBackForAMissingEmptyOrBrokenFile) {
    struct Case {
        const char* name;
        std::optional<std::string> content;  // none: no file
        bool set_aside;
    };
    const Case cases[] = {
        {"missing", std::nullopt, false},
        {"empty list", "[]", false},
        {"not JSON", "{ presets: oops", true},
        {"no description", R"([{"id": "mine", "name": "Mine", "steps": []}])", true},
        {"not a list", R"({"id": "mine"})", true},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir_);
        if (c.content) write(*c.content);
        const auto presets = load_workflow_presets(dir_);
        EXPECT_EQ(ids(presets), builtin_ids_) << c.name;
        // The built-ins are now what the file holds.
        EXPECT_EQ(codec::parse<std::vector<WorkflowPreset>>(testing::read_file(file())), builtin_workflow_presets())
            << c.name;
        const auto aside = rejected();
        ASSERT_EQ(aside.size(), c.set_aside ? 1u : 0u) << c.name;
        if (c.set_aside) {
            EXPECT_EQ(testing::read_file(aside.front()), *c.content) << c.name;
        }
    }
}

TEST_F(PresetStore, AStoredListIsReadAsItStandsWithDefaults) {
    const std::string text = R"([
      {"id": "mine", "name": "Mine", "description": "", "steps": [{"id": "s", "kind": "no_such_kind", "label_zh": "甲", "label_en": "A"}], "extra": 1},
      {"id": "mine", "name": "Second", "description": "d", "steps": [], "agent_enabled": false, "builtin": true,
       "default_dest_dir": "/out", "export_format": "webp"}
    ])";
    write(text);
    const auto presets = load_workflow_presets(dir_);
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_TRUE(presets[0].agent_enabled);
    EXPECT_FALSE(presets[0].builtin);
    EXPECT_EQ(presets[0].default_dest_dir, std::nullopt);
    EXPECT_EQ(presets[0].export_format, "png");
    EXPECT_EQ(presets[0].steps.at(0).kind, "no_such_kind");
    EXPECT_FALSE(presets[1].agent_enabled);
    EXPECT_EQ(presets[1].default_dest_dir, "/out");
    EXPECT_EQ(testing::read_file(file()), text);  // reading never rewrites a good file

    // Two presets with one id: the first in file order is found.
    EXPECT_EQ(find_workflow_preset(dir_, "mine")->name, "Mine");
}

TEST_F(PresetStore, SavedFileFormAndAnEmptySave) {
    WorkflowPreset p;
    p.id = "preset_custom_x";
    p.name = "N";
    p.description = "D";
    p.steps = {step_catalog().at(4)};
    save_workflow_presets(dir_, {p});
    EXPECT_EQ(testing::read_file(file()), R"([
  {
    "id": "preset_custom_x",
    "name": "N",
    "description": "D",
    "steps": [
      {
        "id": "mark_workflow_ready",
        "kind": "mark_workflow_ready",
        "label_zh": "批量将资产状态设为「待发 (ready)」",
        "label_en": "Set workflow status to Ready"
      }
    ],
    "agent_enabled": true,
    "builtin": false,
    "default_dest_dir": null,
    "export_format": "png"
  }
])");
    EXPECT_EQ(ids(load_workflow_presets(dir_)), std::vector<std::string>{"preset_custom_x"});

    save_workflow_presets(dir_, {});
    EXPECT_EQ(testing::read_file(file()), "[]");
    EXPECT_EQ(ids(load_workflow_presets(dir_)), builtin_ids_);
}

TEST_F(PresetStore, FindingByTrimmedIdOrNameIgnoringAsciiCase) {
    WorkflowPreset named;
    named.id = "preset_custom_a";
    named.name = "Weekly Pack 周更";
    named.description = "";
    auto all = builtin_workflow_presets();
    all.push_back(named);
    save_workflow_presets(dir_, all);

    const std::pair<const char*, const char*> cases[] = {
        {" preset_social_kit \n", "preset_social_kit"},
        {"甲方白标定稿全套交付", "preset_client_clean"},
        {"weekly PACK 周更", "preset_custom_a"},
        {"PRESET_SOCIAL_KIT", nullptr},  // ids are matched exactly
        {"   ", nullptr},
        {"preset_none", nullptr},
    };
    for (const auto& [wanted, want] : cases) {
        const auto found = find_workflow_preset(dir_, wanted);
        if (want) {
            ASSERT_TRUE(found) << wanted;
            EXPECT_EQ(found->id, want) << wanted;
        } else {
            EXPECT_FALSE(found) << wanted;
        }
    }
}

TEST_F(PresetStore, EveryBuiltInStepIsACatalogueKind) {
    const auto catalogue = step_catalog();
    ASSERT_EQ(catalogue.size(), 9u);
    for (const auto& entry : catalogue) EXPECT_EQ(entry.id, entry.kind);
    for (const auto& preset : builtin_workflow_presets()) {
        EXPECT_TRUE(preset.builtin && preset.agent_enabled && !preset.default_dest_dir) << preset.id;
        for (const auto& step : preset.steps)
            EXPECT_NE(std::find_if(catalogue.begin(), catalogue.end(),
                                   [&](const WorkflowPresetStep& e) { return e.kind == step.kind; }),
                      catalogue.end())
                << step.kind;
    }
}

}  // namespace
}  // namespace brevonix::workflow_presets
