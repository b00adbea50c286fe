// Reading sidecars is what an index rebuild does for every asset of a vault: parse and
// validate 10,000 realistic `meta.json` files (4 KB of extracted text each).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "models/asset_meta.h"

using namespace brevonix;

namespace {

std::vector<std::string> make_sidecars(int count) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(count));
    std::string text;
    while (text.size() < 4096) text += "A quiet harbour at dawn, 晨光中的港口, fishing boats and gulls. ";
    for (int i = 0; i < count; ++i) {
        models::VaultAssetMetaV1 m;
        m.id = "ast_01JF" + std::to_string(100000 + i);
        m.root_asset_id = m.id;
        m.origin_type = "ai_gen";
        m.media_type = "image";
        m.provider = "chatgpt";
        m.model = "image-model-2";
        m.file_name = "harbour-" + std::to_string(i) + ".png";
        m.mime_type = "image/png";
        m.sha256 = std::string(64, 'a');
        m.stored_sha256 = std::string(64, 'b');
        m.file_size = 1'234'567;
        m.width = 1024;
        m.height = 768;
        m.extracted_text = text;
        m.preview_meta = models::AssetPreviewMeta{};
        m.preview_meta->headings = std::vector<std::string>{"Harbour", "Boats"};
        m.dominant_hex = "#223344";
        m.palette = {"#223344", "#aabbcc", "#ffffff", "#000000", "#808080"};
        m.prompts.user_prompt = "a quiet harbour at dawn, soft light";
        m.prompts.revised_prompt = "A tranquil harbour at sunrise with fishing boats, soft golden light";
        m.source.external_conv_id = "conv-" + std::to_string(i);
        m.source.conversation_title = "Harbour studies";
        m.organization.title = "Harbour " + std::to_string(i);
        m.organization.tags = {"harbour", "dawn", "boats"};
        m.organization.rating = 4;
        m.organization.annotations.push_back({.id = "ann_1", .x = 0.1f, .y = 0.2f, .w = 0.3f, .h = 0.4f,
                                              .text = "sharpen the mast", .created_at = 1765000000000});
        m.organization.publish_records.push_back({.channel = "xhs", .status = "published",
                                                  .published_at = 1765000000000});
        m.lineage_parents.push_back({"ast_01JF000000", "ai_iterate"});
        m.extra_meta = codec::json::parse(R"({"ai_caption":"harbour at dawn","visual_phash":"8f3a"})");
        m.source_created_at = m.ingested_at = m.updated_at = 1765000000000 + i;
        out.push_back(models::sidecar_to_bytes(m));
    }
    return out;
}

void BM_ParseSidecars(benchmark::State& state) {
    static const std::vector<std::string> sidecars = make_sidecars(10'000);
    std::size_t bytes = 0;
    for (const auto& s : sidecars) bytes += s.size();
    for (auto _ : state) {
        for (const auto& s : sidecars) benchmark::DoNotOptimize(models::sidecar_from_bytes(s));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sidecars.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    state.counters["sidecars_per_s"] =
        benchmark::Counter(static_cast<double>(sidecars.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ParseSidecars)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
