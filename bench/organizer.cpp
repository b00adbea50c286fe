// The automatic organiser runs for every new asset and for every asset when the automation is
// applied to a whole vault: organise 10,000 generated, varied prompts (English, Chinese and
// mixed, 20 to 400 characters, with boilerplate lines, negations and style words) under a
// vault's settings with eight keyword rules and ten categories, on one thread.
#include <benchmark/benchmark.h>

#include <array>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/text.h"
#include "workflow/auto_organizer.h"

using namespace brevonix;

namespace {

// Times run_auto_organizer_multimodal over a fixed batch of synthetic assets. The phrase lists are
// sampled into prompts, make_facts wraps those prompts in asset records with varying gaps, and the
// benchmark passes each record to the organiser together with one configuration and one category
// list. A single seeded generator drives all sampling, so its draws form one sequence: adding,
// removing or reordering a draw changes the records that follow and makes timings incomparable
// with earlier ones.
constexpr std::array<const char*, 24> kEnglish = {
    "a quiet harbour at dawn",   "soft golden light",         "cinematic poster for a jazz night",
    "product mockup of a tea tin", "isometric city block",    "portrait of an old fisherman",
    "minimal logo for a bakery", "watercolor fox in the snow", "studio lighting, 85mm",
    "cyberpunk street in rain",  "no text, no watermark",     "landing page hero section",
    "without people",            "infographic of the water cycle", "anime girl with a red scarf",
    "packaging for coffee beans", "dashboard ui in dark mode", "raw photo of a mountain lake",
    "avoid logo on the cup",     "3d render of a toy robot",  "swiss style typography",
    "slide 3: market overview",  "a guide to building kites", "piano keys close-up",
};

constexpr std::array<const char*, 20> kChinese = {
    "小红书封面",   "国风山水水墨画", "电商主图，白底", "一只橘猫在窗台上", "极简留白构图",
    "赛博朋克夜景", "礼盒包装设计",   "新中式茶室",     "人物肖像，胶片质感", "不要文字",
    "敦煌飞天",     "信息图：年度数据", "宋代青花瓷纹样", "科幻太空站",     "手绘插画风格",
    "app界面设计",  "第三页：总结",   "汇报方案封面页", "咖啡品牌主视觉", "盲盒角色设定",
};

constexpr std::array<const char*, 6> kBoilerplate = {
    "Please generate an image that follows the brief.",
    "Output requirements: PNG, no borders.",
    "Generate a single image of the scene below.",
    "Strictly follow the composition notes.",
    "画面比例：3:4",
    "Do not include any watermark.",
};

// Repetition is the weighting: four of the eight equally likely entries are images, so about half
// the records are.
constexpr std::array<const char*, 8> kMediaTypes = {"image", "image", "image", "image",
                                                    "video", "svg",   "html",  "presentation"};
// The empty entry stands for no model; make_facts turns it into an unset optional, for about one
// record in eight.
constexpr std::array<const char*, 8> kModels = {"dall-e-3", "gpt-image-1", "doubao-seedream-3", "qwen-image",
                                                "sora",     "imagen-3",    "hunyuan-image",     ""};

struct BenchFacts {
    std::string media_type;
    std::optional<std::string> extracted_text, code_language, user_prompt, revised_prompt, thread_context,
        conversation_title, model;
    std::optional<std::uint32_t> width, height;
};

// One prompt of 20 to 400 characters built from the phrase lists.
std::string make_prompt(std::mt19937& rng) {
    std::uniform_int_distribution<std::size_t> target(20, 400);
    std::uniform_int_distribution<int> pick(0, 99);
    const std::size_t length = target(rng);
    std::string prompt;
    // The opening line counts towards the target length. With a target of 20, a 48-character line
    // skips the loop below and is cut to its first 20 characters.
    if (pick(rng) < 30) prompt = std::string(kBoilerplate[rng() % kBoilerplate.size()]) + "\n";
    // Length is measured in characters because size() would count bytes, and a Chinese character
    // here takes three in UTF-8.
    while (text::char_count(prompt) < length) {
        const int roll = pick(rng);
        if (roll < 45)
            prompt += kEnglish[rng() % kEnglish.size()];
        else
            prompt += kChinese[rng() % kChinese.size()];
        // The same roll picks phrase and separator: 42 gives an English phrase and a newline, 44
        // an English phrase and a comma, 50 a Chinese phrase and a full-width comma.
        prompt += roll % 7 == 0 ? "\n" : (roll < 45 ? ", " : "，");
    }
    // The last phrase usually overshoots, so the cut can fall inside a phrase or a word.
    return std::string(text::take_chars(prompt, length));
}

std::vector<BenchFacts> make_facts(int count) {
    std::mt19937 rng(20261214);
    std::vector<BenchFacts> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        BenchFacts f;
        f.media_type = kMediaTypes[rng() % kMediaTypes.size()];
        f.user_prompt = make_prompt(rng);
        // The index, not the generator, decides which optional texts are present, so their shares
        // are exact. Record 12 has a revised prompt, a title and extracted text but no thread
        // context; record 0 has them all.
        if (i % 3 == 0) f.revised_prompt = make_prompt(rng);
        if (i % 4 == 0) f.conversation_title = "Spring campaign 春季新品";
        if (i % 5 == 0) f.thread_context = make_prompt(rng);
        if (i % 6 == 0) f.extracted_text = make_prompt(rng);
        const std::string model = kModels[rng() % kModels.size()];
        if (!model.empty()) f.model = model;
        // Gives 512 to 2047 pixels, drawn separately for each side.
        f.width = 512 + static_cast<std::uint32_t>(rng() % 1536);
        f.height = 512 + static_cast<std::uint32_t>(rng() % 1536);
        out.push_back(std::move(f));
    }
    return out;
}

models::AutomationConfig make_config() {
    models::AutomationConfig config;
    const std::array<std::vector<std::string>, 8> keywords = {{
        {"咖啡", "coffee", "latte"},
        {"小红书", "xhs", "cover"},
        {"包装", "packaging", "礼盒"},
        {"logo", "brand", "品牌"},
        {"猫", "cat", "kitten"},
        {"poster", "海报", "banner"},
        {"敦煌", "飞天", "dunhuang"},
        {"robot", "机器人", "mech"},
    }};
    for (std::size_t i = 0; i < keywords.size(); ++i) {
        models::AutomationRule r;
        r.id = "rule_" + std::to_string(i);
        r.name = "rule " + std::to_string(i);
        // Rule 3 stays in the list but disabled, so seven rules are active.
        r.enabled = i != 3;
        r.keywords = keywords[i];
        // The two remainders mix the targets: rules 0 and 6 name a project and a category, 2 and 4
        // only a project, 3 only a category, and 1, 5 and 7 only add tags.
        if (i % 2 == 0) r.target_project_id = "p" + std::to_string(i);
        if (i % 3 == 0) r.target_category_id = "c" + std::to_string(i);
        r.add_tags = {"auto-" + std::to_string(i), "route"};
        config.rules.push_back(std::move(r));
    }
    return config;
}

std::vector<models::CategoryRecord> make_categories() {
    std::vector<models::CategoryRecord> out;
    int n = 0;
    for (const char* name : {"未分类", "摄影素材", "品牌视觉", "角色设定", "海报插画", "UI图标", "视频片段", "文档",
                             "概念设计", "PPT演示"}) {
        models::CategoryRecord c;
        c.id = "cat_" + std::to_string(n++);
        c.name = name;
        out.push_back(std::move(c));
    }
    return out;
}

void BM_OrganisePrompts(benchmark::State& state) {
    // Static, because the library may call this function several times while settling the
    // iteration count; the records are then built once, outside the timed loop.
    static const std::vector<BenchFacts> facts = make_facts(10'000);
    const models::AutomationConfig config = make_config();
    const std::vector<models::CategoryRecord> categories = make_categories();
    std::size_t tags = 0;
    for (auto _ : state) {
        for (const auto& f : facts) {
            // The braced facts are matched by position, and neighbouring ones share a type, so a
            // swapped pair could still compile and quietly change the measurement.
            const auto out = automation::run_auto_organizer_multimodal(
                config, categories,
                {f.media_type, f.extracted_text, f.code_language, f.user_prompt, f.revised_prompt, f.thread_context,
                 f.conversation_title, f.model, f.width, f.height});
            tags += out.tags.size();
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(facts.size()));
    // This kind of counter is multiplied by the iterations and divided by the elapsed time: three
    // passes over 10,000 records in 1.5 s give 20,000 per second.
    state.counters["prompts_per_s"] =
        benchmark::Counter(static_cast<double>(facts.size()), benchmark::Counter::kIsIterationInvariantRate);
    // An average over all passes, independent of speed; if it moves between two builds, the
    // organiser's output has changed and the timings no longer compare equal work.
    state.counters["tags_per_prompt"] = static_cast<double>(tags) /
                                        (static_cast<double>(state.iterations()) * static_cast<double>(facts.size()));
}
BENCHMARK(BM_OrganisePrompts)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
