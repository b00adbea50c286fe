/*
 * Checks the AI settings from file to use: loading and writing smart_ai.json, applying a patch,
 * building the view with a masked key, and probing the configured server. Saving combines the
 * first steps: it loads what is stored, applies the patch, writes the file and returns the view.
 * Most expectations compare a whole SmartAiConfig, so a change to a member that a case does not
 * mention also fails. File tests use temporary folders, and the connection test talks to a fake
 * local server.
 */
#include "smart/ai_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "common/errors.h"
#include "support/fake_vision_server.h"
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

// Loading is all or nothing: one bad member discards the good ones too. With "enabled" true and
// the tag count given as the text "5", the result has `enabled` false, as if there were no file.
TEST(SmartAiSettings, ReadsMembersOrFallsBackWhole) {
    SmartAiConfig only_enabled;
    only_enabled.enabled = true;
    SmartAiConfig hand_edited;
    hand_edited.auto_ocr_on_import = false;
    hand_edited.max_tags_per_asset = 50;  // read as written, not clamped
    hand_edited.api_key = "sk-123";
    // An array fills the members in their written order, so true goes to `enabled` and the text to
    // `provider`, while the other members keep their defaults.
    SmartAiConfig from_array;
    from_array.enabled = true;
    from_array.provider = "lmstudio";
    struct Case {
        const char* name;
        const char* text;
        SmartAiConfig expected;
    };
    // An expected value of {} stands for the complete defaults. The settings have seven members,
    // so the array with eight values is refused, whereas the one with two is accepted.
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
    // A folder under the file's name exists but cannot be read as a file, which holds even when
    // the tests run as root and permission bits would not stop the read.
    fs::create_directory(unreadable / "smart_ai.json");
    EXPECT_EQ(load_smart_ai_config(unreadable.path()), SmartAiConfig{});
}

TEST(SmartAiSettings, WrittenOwnerOnlyInMemberOrder) {
    TempDir dir;
    const fs::path config_dir = dir / "nested/config";
    fs::create_directories(config_dir);
    // The file exists beforehand with wider permissions, so the check below shows that writing
    // narrows the mode of an existing file and not just that of a new one.
    testing::write_file(config_dir / "smart_ai.json", "{}");
    ::chmod((config_dir / "smart_ai.json").c_str(), 0644);

    SmartAiConfig config;
    config.enabled = true;
    config.api_key = "sk-secret-key";
    config.max_tags_per_asset = 7;
    write_smart_ai_config(config_dir, config);

    struct stat st{};
    ASSERT_EQ(::stat((config_dir / "smart_ai.json").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The comparison is byte for byte and fixes the member order, the two-space indent and the
    // missing newline at the end.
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

namespace brevonix::smart_organize {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Goes through the JSON parser instead of filling the struct, so the cases also cover how absent
// and null members are read.
SmartAiConfigUpdate patch_of(const char* json) { return codec::parse<SmartAiConfigUpdate>(json); }

// A tag count is clamped to 1 to 10 only when the patch carries one, so 0 becomes 1 and 11 becomes
// 10, but the stored 50 survives a patch that only sets `enabled`. Text is trimmed, and text with
// nothing left means no change: "///" loses its slashes and leaves the old base URL. Clearing the
// key wins over a new key in the same patch.
TEST(SmartAiSettingsUpdate, AppliesThePatchRules) {
    SmartAiConfig stored;
    stored.api_key = "sk-old";
    stored.max_tags_per_asset = 50;  // a hand-edited file
    struct Case {
        const char* patch;
        std::function<void(SmartAiConfig&)> expect;
    };
    const Case cases[] = {
        {R"({"max_tags_per_asset": 0})", [](SmartAiConfig& c) { c.max_tags_per_asset = 1; }},
        {R"({"max_tags_per_asset": 10})", [](SmartAiConfig& c) { c.max_tags_per_asset = 10; }},
        {R"({"max_tags_per_asset": 11})", [](SmartAiConfig& c) { c.max_tags_per_asset = 10; }},
        {R"({"enabled": true})", [](SmartAiConfig& c) { c.enabled = true; }},  // 50 stays as read
        {R"({"provider": "  LM Studio "})", [](SmartAiConfig& c) { c.provider = "lm studio"; }},
        {R"({"provider": "   "})", [](SmartAiConfig&) {}},
        {R"({"base_url": " http://10.0.0.2:8080/v1/// "})", [](SmartAiConfig& c) { c.base_url = "http://10.0.0.2:8080/v1"; }},
        {R"({"base_url": "///"})", [](SmartAiConfig&) {}},
        {R"({"model": " llava "})", [](SmartAiConfig& c) { c.model = "llava"; }},
        {R"({"model": null, "api_key": "   "})", [](SmartAiConfig&) {}},
        {R"({"api_key": " sk-new "})", [](SmartAiConfig& c) { c.api_key = "sk-new"; }},
        {R"({"api_key": "sk-new", "clear_api_key": true})", [](SmartAiConfig& c) { c.api_key.clear(); }},
        {R"({"clear_api_key": false, "auto_ocr_on_import": false})", [](SmartAiConfig& c) { c.auto_ocr_on_import = false; }},
    };
    for (const Case& c : cases) {
        // Starting from the stored settings means each case states only its difference, while the
        // comparison still covers the members it leaves alone.
        SmartAiConfig expected = stored;
        c.expect(expected);
        EXPECT_EQ(apply_smart_ai_update(stored, patch_of(c.patch)), expected) << c.patch;
    }
}

TEST(SmartAiSettingsUpdate, SavesOwnerOnlyAndSetsAsideAnUnreadableFile) {
    TempDir dir;
    const fs::path config_dir = dir / "config";
    fs::create_directories(config_dir);
    // The count is text, so the file as a whole is unreadable and its `enabled` value must not
    // reach the saved result.
    testing::write_file(config_dir / "smart_ai.json", R"({"enabled": true, "max_tags_per_asset": "5"})");

    const SmartAiConfigView view = save_smart_ai_config(config_dir, patch_of(R"({"model": "llava"})"));
    // The broken file gave defaults plus the patch, and stays beside it for the user.
    EXPECT_FALSE(view.enabled);
    EXPECT_EQ(view.model, "llava");
    // The set-aside name continues after a fixed prefix, so the folder is searched for it.
    // Comparing with a one-element list proves that there is exactly one such file and that its
    // text is unchanged.
    std::vector<std::string> aside;
    for (const auto& e : fs::directory_iterator(config_dir))
        if (e.path().filename().string().starts_with("smart_ai.json.rejected-"))
            aside.push_back(testing::read_file(e.path()));
    EXPECT_EQ(aside, std::vector<std::string>{R"({"enabled": true, "max_tags_per_asset": "5"})"});
    struct stat st{};
    ASSERT_EQ(::stat((config_dir / "smart_ai.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(load_smart_ai_config(config_dir).model, "llava");

    // A readable file is changed in place, nothing set aside.
    (void)save_smart_ai_config(config_dir, patch_of(R"({"enabled": true})"));
    // The two files are the settings and the copy set aside by the first save. A third would mean
    // that the second save had rejected a readable file or left something behind.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(config_dir)) ++files;
    EXPECT_EQ(files, 2u);
    EXPECT_TRUE(load_smart_ai_config(config_dir).enabled);
}

TEST(SmartAiSettingsView, ShowsDefaultsAndMasksTheKey) {
    const SmartAiConfigView defaults = to_smart_ai_view(SmartAiConfig{});
    // The full dump fixes the member order and shows that the key itself is absent, with only a
    // flag and the masked form in its place.
    EXPECT_EQ(codec::to_ordered(defaults).dump(),
              R"({"enabled":false,"provider":"ollama","base_url":"http://127.0.0.1:11434/v1","model":"qwen2.5vl:7b",)"
              R"("has_api_key":false,"api_key_masked":"","auto_ocr_on_import":true,"max_tags_per_asset":5,)"
              R"("vision_ocr_supported":true})");
    struct Case {
        const char* key;
        bool has;
        const char* masked;
    };
    // A key of nine characters shows its first and last four, and the single hidden one appears as
    // four dots. With eight characters those two ends would reveal the whole key, so all of it is
    // masked. A key of only spaces counts as no key.
    const Case cases[] = {
        {"", false, ""},
        {"   ", false, ""},
        {"abcd1wxyz", true, "abcd••••wxyz"},
        {"abcdwxyz", true, "••••••••"},
        {"密钥密钥一二三四五", true, "密钥密钥••••二三四五"},  // counted in characters
    };
    for (const Case& c : cases) {
        SmartAiConfig config;
        config.api_key = c.key;
        const SmartAiConfigView v = to_smart_ai_view(config);
        EXPECT_EQ(v.has_api_key, c.has) << c.key;
        EXPECT_EQ(v.api_key_masked, c.masked) << c.key;
    }
    SmartAiConfig hand_edited;
    hand_edited.max_tags_per_asset = 50;
    // The view reports the stored count as it is; only a patch clamps it.
    EXPECT_EQ(to_smart_ai_view(hand_edited).max_tags_per_asset, 50u);
}

// Turns both outcomes into text, so one comparison serves for each. The prefix makes an unexpected
// success differ from the expected error message and show up in the failure output. Exceptions
// other than AppError pass through.
std::string connection_failure(const SmartAiConfig& config) {
    try {
        return "succeeded: " + test_smart_ai_connection(config);
    } catch (const AppError& e) {
        return e.what();
    }
}

TEST(SmartAiConnectionTest, ReportsWhatTheServerAnswers) {
    testing::FakeVisionServer server;
    // The body has 324 characters: 21 before the run of x, 300 of x and 3 after it. The error
    // quotes only the first 180, so the expected text ends after 159 of the x characters.
    const std::string long_body = R"({"error":{"message":")" + std::string(300, 'x') + R"("}})";
    server.on("/denied/models", [&](const auto&) { return testing::FakeVisionServer::Reply{401, "Unauthorized", long_body}; });
    server.on("/v1/models", [](const auto&) {
        return testing::FakeVisionServer::Reply{200, "OK", R"({"data":[{"id":"qwen2.5vl:7b-q4"}]})"};
    });

    SmartAiConfig config;
    // The scheme check is case-sensitive and comes before any connection attempt; otherwise the
    // message would be the one for an unreachable server.
    config.base_url = "HTTP://127.0.0.1:1/v1";
    EXPECT_EQ(connection_failure(config), "API Base URL 必须以 http:// 或 https:// 开头");

    // The trailing slash must be dropped before "/models" is appended, or the request would miss
    // the handler registered above.
    config.base_url = server.url("/denied/");
    EXPECT_EQ(connection_failure(config), "端点返回状态码 401 Unauthorized：" + long_body.substr(0, 180));

    // The model list names a longer model starting with the configured one: a plain substring.
    config.base_url = server.url("/v1//");
    config.api_key = " sk-secret ";
    EXPECT_EQ(test_smart_ai_connection(config), "连接成功（200 OK），已检测到模型 qwen2.5vl:7b");
    EXPECT_EQ(server.requests().back().method, "GET");
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer sk-secret");

    // An empty model still counts as a success, but with the message that names no detected model.
    // A blank key must send no Authorization header at all, not one with an empty token.
    config.model = "";
    config.api_key = "  ";
    EXPECT_EQ(test_smart_ai_connection(config), "端点连通正常（200 OK），目标模型：");
    EXPECT_FALSE(server.requests().back().has_header("Authorization"));

    // Nothing listens there.
    config.base_url = "http://127.0.0.1:1/v1";
    // Only the start is compared, since the reason after the colon comes from the failed
    // connection.
    EXPECT_TRUE(connection_failure(config).starts_with("无法连接 http://127.0.0.1:1/v1：")) << connection_failure(config);
}

}  // namespace
}  // namespace brevonix::smart_organize
