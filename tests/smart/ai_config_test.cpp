#include "smart/ai_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace brevonix::smart_organize {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(SmartAiSettings, DefaultsWhenNoFile) {
    TempDir dir;
    const SmartAiConfig config = load_smart_ai_config(dir / "missing-folder");
    EXPECT_FALSE(config.enabled);
    EXPECT_EQ(config.provider, "ollama");
    EXPECT_EQ(config.base_url, "http://127.0.0.1:11434/v1");
    EXPECT_EQ(config.model, "qwen2.5vl:7b");
    EXPECT_EQ(config.api_key, "");
    EXPECT_TRUE(config.auto_ocr_on_import);
    EXPECT_EQ(config.max_tags_per_asset, 5u);
}

TEST(SmartAiSettings, ReadsMembersOrFallsBackWhole) {
    SmartAiConfig only_enabled;
    only_enabled.enabled = true;
    SmartAiConfig hand_edited;
    hand_edited.auto_ocr_on_import = false;
    hand_edited.max_tags_per_asset = 50;  // read as written, not clamped
    hand_edited.api_key = "sk-123";
    SmartAiConfig from_array;
    from_array.enabled = true;
    from_array.provider = "lmstudio";
    struct Case {
        const char* name;
        const char* text;
        SmartAiConfig expected;
    };
    const Case cases[] = {
        {"one member", R"({"enabled": true})", only_enabled},
        {"unknown members ignored",
         R"({"auto_ocr_on_import": false, "max_tags_per_asset": 50, "api_key": "sk-123", "theme": "dark"})",
         hand_edited},
        {"array form, short", R"([true, "lmstudio"])", from_array},
        {"wrong type discards every member", R"({"enabled": true, "max_tags_per_asset": "5"})", {}},
        {"null text member", R"({"enabled": true, "model": null})", {}},
        {"member given twice", R"({"enabled": true, "enabled": true})", {}},
        {"negative count", R"({"enabled": true, "max_tags_per_asset": -1})", {}},
        {"array too long", R"([true, "a", "http://x", "m", "", false, 3, 1])", {}},
        {"not JSON", R"({"enabled": tru)", {}},
        {"not an object", R"("enabled")", {}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        testing::write_file(dir / "smart_ai.json", c.text);
        EXPECT_EQ(load_smart_ai_config(dir.path()), c.expected) << c.name;
    }

    TempDir unreadable;
    fs::create_directory(unreadable / "smart_ai.json");
    EXPECT_EQ(load_smart_ai_config(unreadable.path()), SmartAiConfig{});
}

TEST(SmartAiSettings, WrittenOwnerOnlyInMemberOrder) {
    TempDir dir;
    const fs::path config_dir = dir / "nested/config";
    fs::create_directories(config_dir);
    testing::write_file(config_dir / "smart_ai.json", "{}");
    ::chmod((config_dir / "smart_ai.json").c_str(), 0644);

    SmartAiConfig config;
    config.enabled = true;
    config.api_key = "sk-secret-key";
    config.max_tags_per_asset = 7;
    write_smart_ai_config(config_dir, config);

    struct stat st{};
    ASSERT_EQ(::stat((config_dir / "smart_ai.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(testing::read_file(config_dir / "smart_ai.json"),
              "{\n"
              "  \"enabled\": true,\n"
              "  \"provider\": \"ollama\",\n"
              "  \"base_url\": \"http://127.0.0.1:11434/v1\",\n"
              "  \"model\": \"qwen2.5vl:7b\",\n"
              "  \"api_key\": \"sk-secret-key\",\n"
              "  \"auto_ocr_on_import\": true,\n"
              "  \"max_tags_per_asset\": 7\n"
              "}");
    EXPECT_EQ(load_smart_ai_config(config_dir), config);

    // A folder that does not exist yet is created.
    write_smart_ai_config(dir / "fresh", config);
    EXPECT_EQ(load_smart_ai_config(dir / "fresh"), config);
}

}  // namespace
}  // namespace brevonix::smart_organize
