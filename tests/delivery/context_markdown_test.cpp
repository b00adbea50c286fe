// The Markdown document of a share-to-AI pack and its HTML form.
#include <gtest/gtest.h>

#include "delivery/share_ai.h"

namespace brevonix::share_ai {
namespace {

db::LineageNodeItem lineage_node(std::string id, std::string media_type, std::optional<std::string> title) {
    db::LineageNodeItem node;
    node.id = std::move(id);
    node.media_type = std::move(media_type);
    node.title = std::move(title);
    return node;
}

db::AssetDetail bare_detail(std::string id) {
    db::AssetDetail d;
    d.item.id = std::move(id);
    d.item.media_type = "image";
    d.item.mime_type = "image/png";
    d.item.provider = "local";
    d.file_abs_path = "/vault/assets/a.png";
    return d;
}

const std::string kBareHeader =
    "- **Asset ID**: `ast_2`\n"
    "- **Modality**: `image` (`image/png`)\n"
    "- **Provider**: `local`\n"
    "- **Local File**: `/vault/assets/a.png`\n";

TEST(ContextMarkdown, EverySectionInOrder) {
    db::AssetDetail d = bare_detail("ast_1");
    d.item.title = "Sunset <one>";
    d.item.file_name = "sunset.mp4";
    d.item.media_type = "video";
    d.item.mime_type = "video/mp4";
    d.item.provider = "sora";
    d.item.model = "sora-2";
    d.item.width = 1920;
    d.item.height = 1080;
    d.item.duration_ms = 12'345;
    d.item.tags = {"warm", "sky"};
    d.item.canonical_url = "https://chat.example/c/1";
    d.item.user_prompt = "  a sunset\n";
    d.item.revised_prompt = "A wide sunset over the sea.";
    d.notes = "\tkeep the colours ";
    d.file_abs_path = "/vault/assets/sunset.mp4";
    d.preview_meta = models::AssetPreviewMeta{};
    d.preview_meta->slides = std::vector<models::PreviewSlideMeta>{
        {1, "Intro", {"a", " b "}, " speak slowly "},
        {2, "End", {}, "   "},
    };
    d.extracted_text = "left out: the transcript says it";
    d.lineage_nodes = {lineage_node("ast_0", "image", std::nullopt), lineage_node("ast_1", "video", "Sunset")};

    const std::string md = build_context_markdown(
        d, {"/cache/ai-packs/ast_1/frames/frame_01_1000ms.jpg", "/cache/ai-packs/ast_1/frames/frame_03_5000ms.jpg"},
        "  [00:00 - 00:05] hi there\n");
    EXPECT_EQ(md,
              "# Sunset <one>\n\n"
              "- **Asset ID**: `ast_1`\n"
              "- **Modality**: `video` (`video/mp4`)\n"
              "- **Provider**: `sora` · Model: `sora-2`\n"
              "- **Dimensions**: 1920×1080\n"
              "- **Duration**: 12.3s\n"
              "- **Tags**: #warm #sky\n"
              "- **Source URL**: https://chat.example/c/1\n"
              "- **Local File**: `/vault/assets/sunset.mp4`\n"
              "\n## Prompt\n\na sunset\n"
              "\n## Revised Prompt\n\nA wide sunset over the sea.\n"
              "\n## Creator Notes\n\nkeep the colours\n"
              "\n## Extracted Keyframes (2)\n\n"
              "1. `/cache/ai-packs/ast_1/frames/frame_01_1000ms.jpg`\n"
              "2. `/cache/ai-packs/ast_1/frames/frame_03_5000ms.jpg`\n"
              "\n## Transcript (30s Sections)\n\n[00:00 - 00:05] hi there\n"
              "\n## Presentation Outline (2 Slides)\n\n"
              "### Slide 1: Intro\n- a\n-  b \n> Notes: speak slowly\n\n"
              "### Slide 2: End\n\n"
              "\n## Cross-Modal Lineage (2 Versions)\n\n"
              "- `ast_0` [image] ast_0\n"
              "- `ast_1` [video] Sunset ← current\n");
}

TEST(ContextMarkdown, OptionalFactsAndSectionsAreLeftOut) {
    db::AssetDetail d = bare_detail("ast_2");
    d.item.width = 640;  // without a height: no dimensions
    d.item.user_prompt = " \n ";
    d.item.revised_prompt = "";
    d.notes = "  ";
    d.extracted_text = "\n";
    d.preview_meta = models::AssetPreviewMeta{};
    d.preview_meta->slides = std::vector<models::PreviewSlideMeta>{};
    d.lineage_nodes = {lineage_node("ast_2", "image", "only")};
    EXPECT_EQ(build_context_markdown(d, {}, " \n"), "# ast_2\n\n" + kBareHeader);

    // An empty model is still a recorded one; a zero duration is a known one.
    d.item.model = "";
    d.item.duration_ms = 0;
    d.item.canonical_url = "";
    EXPECT_EQ(build_context_markdown(d, {}, ""),
              "# ast_2\n\n- **Asset ID**: `ast_2`\n- **Modality**: `image` (`image/png`)\n"
              "- **Provider**: `local` · Model: ``\n- **Duration**: 0.0s\n- **Source URL**: \n"
              "- **Local File**: `/vault/assets/a.png`\n");
}

TEST(ContextMarkdown, HeadingFallsBackToFileNameThenId) {
    struct Case {
        std::optional<std::string> title;
        std::optional<std::string> file_name;
        std::string heading;
    };
    const Case cases[] = {
        {" Spaced title ", "f.png", " Spaced title "},
        {"   ", "f.png", "f.png"},
        {"\u3000", std::nullopt, "ast_2"},  // ideographic space is white space too
        {std::nullopt, "", ""},
        {std::nullopt, std::nullopt, "ast_2"},
    };
    for (const auto& c : cases) {
        db::AssetDetail d = bare_detail("ast_2");
        d.item.title = c.title;
        d.item.file_name = c.file_name;
        EXPECT_EQ(build_context_markdown(d, {}, ""), "# " + c.heading + "\n\n" + kBareHeader)
            << c.title.value_or("(none)");
    }
}

TEST(ContextMarkdown, ExtractedTextIsCutAtSixThousandCharacters) {
    const std::string section = "\n## Extracted Content\n\n";
    const std::string note = "\n\n*(truncated to 6,000 chars)*";
    std::string six_thousand;
    for (int i = 0; i < 6000; ++i) six_thousand += "字";

    db::AssetDetail d = bare_detail("ast_2");
    d.extracted_text = "  " + six_thousand + "\n";
    EXPECT_EQ(build_context_markdown(d, {}, ""), "# ast_2\n\n" + kBareHeader + section + six_thousand + "\n");

    d.extracted_text = " " + six_thousand + std::string(1000, 'x') + " ";
    const std::string md = build_context_markdown(d, {}, "");
    EXPECT_EQ(md, "# ast_2\n\n" + kBareHeader + section + six_thousand + note + "\n");

    // A transcript replaces the extracted text entirely.
    EXPECT_EQ(build_context_markdown(d, {}, "[00:00 - 00:01] x").find(section), std::string::npos);
}

TEST(ContextMarkdown, HtmlIsEscapedTextWithLineBreaks) {
    EXPECT_EQ(context_html("# A&B <i>\n\n> q"),
              "<div style=\"font-family:-apple-system,sans-serif;line-height:1.6;\">"
              "# A&amp;B &lt;i&gt;<br/><br/>&gt; q</div>");
    EXPECT_EQ(context_html(""), "<div style=\"font-family:-apple-system,sans-serif;line-height:1.6;\"></div>");
}

}  // namespace
}  // namespace brevonix::share_ai
