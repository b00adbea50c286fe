#include "smart/vision_client.h"

#include <gtest/gtest.h>

#include "common/encoding.h"
#include "smart_fixture.h"
#include "support/fake_vision_server.h"

namespace brevonix::smart_organize {
namespace {

namespace fs = std::filesystem;
using testing::FakeVisionServer;

TEST(VisionRequest, CarriesTheSettingsPromptAndPicture) {
    SmartAiConfig config;
    config.max_tags_per_asset = 0;
    VisionAssetFacts facts{std::nullopt, "poster.png", "", "   "};
    codec::json body = vision_request_body(config, facts, {});
    EXPECT_EQ(body["model"], "qwen2.5vl:7b");
    EXPECT_EQ(body["temperature"], 0.2);
    EXPECT_EQ(body["max_tokens"], 320);
    ASSERT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(body["messages"][0]["role"], "system");
    const std::string system = body["messages"][0]["content"];
    EXPECT_NE(system.find("1. tags 最多 1 个"), std::string::npos);
    EXPECT_NE(system.find("【已有项目】：（暂无）\n【已有分类】：（暂无）\n【已有标签词表】：海报视觉、UI与图标、"), std::string::npos);
    EXPECT_NE(system.find(R"J({"title":"简洁中文标题(16字内)","tags":["标签1","标签2"],"project_name":)J"), std::string::npos);
    EXPECT_FALSE(system.ends_with("\n"));
    // No picture, blank prompt and text: the user message is the one line as a plain string.
    EXPECT_EQ(body["messages"][1]["content"], "文件名：poster.png");

    config.max_tags_per_asset = 10;
    facts = {"QUJD", "poster.png", std::string(300, 'o'), "a prompt"};
    body = vision_request_body(config, facts, {{"Spring", "Autumn"}, {"Posters"}, {"warm", "cold"}});
    const std::string system2 = body["messages"][0]["content"];
    EXPECT_NE(system2.find("1. tags 最多 8 个"), std::string::npos);
    EXPECT_NE(system2.find("【已有项目】：Spring、Autumn\n【已有分类】：Posters\n【已有标签词表】：warm、cold"), std::string::npos);
    const codec::json& parts = body["messages"][1]["content"];
    ASSERT_TRUE(parts.is_array());
    EXPECT_EQ(parts[0]["type"], "text");
    EXPECT_EQ(parts[0]["text"], "文件名：poster.png\n画面OCR文字：" + std::string(260, 'o') + "\n原始提示词：a prompt");
    EXPECT_EQ(parts[1], codec::json::parse(R"({"type":"image_url","image_url":{"url":"data:image/jpeg;base64,QUJD"}})"));
}

TEST(VisionReply, CutsTheObjectOutOfFreeText) {
    struct Case {
        const char* reply;
        std::optional<std::string> object;
    };
    const Case cases[] = {
        {"  {\"a\": 1}  ", "{\"a\": 1}"},
        {"```json\n{\"title\": \"x\"}\n```", "{\"title\": \"x\"}"},
        {"Here it is: {\"a\": {\"b\": 2}} hope it helps", "{\"a\": {\"b\": 2}}"},
        {"{}", "{}"},
        {"no object {", std::nullopt},
        {"} backwards {", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(extract_json_object_from_llm_text(c.reply), c.object) << c.reply;
}

class VisionPicture : public testing::SmartVaultFixture {
protected:
    // The encoded picture's JPEG dimensions and bands.
    static std::tuple<int, int, int> jpeg_facts(const std::string& base64) {
        const std::string jpeg = encoding::base64_decode(base64);
        EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
        vips::VImage img = vips::VImage::new_from_buffer(jpeg.data(), jpeg.size(), "");
        return {img.width(), img.height(), img.bands()};
    }
    std::string rgba_png(int w, int h) {
        media::ensure_vips();
        auto image = vips::VImage::black(w, h, vips::VImage::option()->set("bands", 4))
                         .new_from_image(std::vector<double>{10, 200, 30, 0})
                         .cast(VIPS_FORMAT_UCHAR)
                         .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        return media::encode_png(image);
    }
};

TEST_F(VisionPicture, FitsWithin768AsRgbJpegPreferringTheThumbnail) {
    fs::create_directories(vault_ / "a");
    testing::write_file(vault_ / "a/wide.png", rgba_png(400, 200));
    testing::write_file(vault_ / "a/photo.png", testing::small_png(4000, 3000));
    testing::write_file(vault_ / "a/clip.mp4", "not a picture");

    auto wide = encode_image_for_vision_ai(vault_, "ast_wide", "a/wide.png");
    ASSERT_TRUE(wide);
    EXPECT_EQ(jpeg_facts(*wide), std::make_tuple(768, 384, 3));  // scaled up, alpha dropped
    auto photo = encode_image_for_vision_ai(vault_, "ast_photo", "a/photo.png");
    ASSERT_TRUE(photo);
    EXPECT_EQ(jpeg_facts(*photo), std::make_tuple(768, 576, 3));

    EXPECT_EQ(encode_image_for_vision_ai(vault_, "ast_clip", "a/clip.mp4"), std::nullopt);
    EXPECT_EQ(encode_image_for_vision_ai(vault_, "ast_gone", "a/missing.png"), std::nullopt);
    // A video with a thumbnail is sent as its thumbnail.
    fs::create_directories(db::thumbs_dir(vault_));
    testing::write_file(thumb_of("ast_clip"), testing::small_png(100, 50));
    auto clip = encode_image_for_vision_ai(vault_, "ast_clip", "a/clip.mp4");
    ASSERT_TRUE(clip);
    EXPECT_EQ(jpeg_facts(*clip), std::make_tuple(768, 384, 3));
}

TEST(VisionCall, PostsOneRequestAndReadsTheAnswerOrNothing) {
    FakeVisionServer server;
    std::string content = "```json\n{\"title\": \"春日海报\", \"tags\": [\"#海报\"], \"project_name\": null, \"reason\": \"画面\"}\n```";
    int status = 200;
    server.on("/v1/chat/completions", [&](const FakeVisionServer::Request&) {
        return FakeVisionServer::Reply{status, status == 200 ? "OK" : "Error", FakeVisionServer::completion(content)};
    });
    SmartAiConfig config;
    config.base_url = server.url("/v1///");
    config.api_key = "  ";
    const VisionAssetFacts facts{std::nullopt, "a.png", "", ""};
    const http_client::Client client;

    auto answer = analyze_single_asset_with_vision_ai(client, config, facts, {});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->title, "春日海报");
    EXPECT_EQ(answer->tags, std::vector<std::string>{"#海报"});
    EXPECT_EQ(answer->project_name, std::nullopt);
    EXPECT_EQ(answer->reason, "画面");
    ASSERT_EQ(server.requests().size(), 1u);
    const auto sent = server.requests().back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/v1/chat/completions");
    EXPECT_FALSE(sent.has_header("Authorization"));
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(codec::json::parse(sent.body), vision_request_body(config, facts, {}));

    config.api_key = " sk-1 ";
    content = "{}";
    answer = analyze_single_asset_with_vision_ai(client, config, facts, {});
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, VisionAiJsonResult{});
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer sk-1");

    // Unusable answers are no answer, never an error.
    for (const char* bad : {R"({"tags": "海报", "title": "x"})", R"({"title": 3})", "no json here", R"({"title":"a","title":"b"})"}) {
        content = bad;
        EXPECT_EQ(analyze_single_asset_with_vision_ai(client, config, facts, {}), std::nullopt) << bad;
    }
    content = "{}";
    for (int failing : {401, 500}) {
        status = failing;
        EXPECT_EQ(analyze_single_asset_with_vision_ai(client, config, facts, {}), std::nullopt) << failing;
    }
    server.on("/v1/chat/completions", [](const FakeVisionServer::Request&) {
        return FakeVisionServer::Reply{200, "OK", R"({"choices": []})"};
    });
    EXPECT_EQ(analyze_single_asset_with_vision_ai(client, config, facts, {}), std::nullopt);
    config.base_url = "http://127.0.0.1:1/v1";
    EXPECT_EQ(analyze_single_asset_with_vision_ai(client, config, facts, {}), std::nullopt);
}

}  // namespace
}  // namespace brevonix::smart_organize
