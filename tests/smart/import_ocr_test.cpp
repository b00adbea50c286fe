#include "smart/import_ocr.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

#include "smart/ai_config.h"
#include "smart_fixture.h"

namespace brevonix::smart_organize {
namespace {

namespace fs = std::filesystem;

// Recognises "words <asset folder>" in every stored file, counting the files it was given.
class CountingRecognizer {
public:
    TextRecognizer fn() {
        return [this](const fs::path& image) {
            std::lock_guard lock(mutex_);
            seen_.push_back(image.parent_path().filename().string());
            return "words " + seen_.back();
        };
    }
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> seen_;
};

class ImportOcrPass : public testing::SmartVaultFixture {
protected:
    // Fifty image assets, handed over newest first as an import would list them in its order.
    std::vector<std::string> index_fifty() {
        std::vector<models::VaultAssetMetaV1> assets;
        std::vector<std::string> ids;
        for (int i = 0; i < 50; ++i) {
            const std::string id = fmt::format("ast_{:02}", i);
            assets.push_back(testing::image_meta(id, 1'700'000'000'000 + i));
            ids.insert(ids.begin(), id);
        }
        index_assets(assets);
        return ids;
    }
    fs::path config_dir = tmp_ / "config";
};

TEST_F(ImportOcrPass, RecognisesTheFirstFortyNewAssetsInOrder) {
    const auto ids = index_fifty();
    CountingRecognizer recognizer;
    // No settings file: recognition on import is on by default.
    ASSERT_TRUE(spawn_import_ocr_pass(config_dir, vault_, ids, recognizer.fn()));
    wait_for_import_ocr_passes();

    const std::vector<std::string> first_forty(ids.begin(), ids.begin() + 40);
    EXPECT_EQ(recognizer.seen(), first_forty);
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(cell("ocr_text", ids[i]), i < 40 ? "words " + ids[i] : "<null>") << ids[i];
}

TEST_F(ImportOcrPass, NothingWhenSwitchedOffOrNothingNew) {
    const auto ids = index_fifty();
    SmartAiConfig off;
    off.auto_ocr_on_import = false;
    off.enabled = true;
    write_smart_ai_config(config_dir, off);
    CountingRecognizer recognizer;
    EXPECT_FALSE(spawn_import_ocr_pass(config_dir, vault_, ids, recognizer.fn()));
    fs::remove(config_dir / "smart_ai.json");
    EXPECT_FALSE(spawn_import_ocr_pass(config_dir, vault_, {}, recognizer.fn()));
    wait_for_import_ocr_passes();
    EXPECT_TRUE(recognizer.seen().empty());
    for (const auto& id : ids) EXPECT_EQ(cell("ocr_text", id), "<null>") << id;
}

TEST_F(ImportOcrPass, StopEndsTheRunningPassAfterItsAssetAndDropsTheRest) {
    const auto ids = index_fifty();
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls = 0;
    TextRecognizer blocking = [&](const fs::path&) -> std::string {
        if (calls++ == 0) {
            entered.set_value();
            released.wait();
        }
        return "late words";
    };

    OcrPassQueue queue;
    ASSERT_TRUE(queue.queue(vault_, {ids.begin(), ids.begin() + 20}, blocking));
    ASSERT_TRUE(queue.queue(vault_, {ids.begin() + 20, ids.end()}, blocking));
    entered.get_future().wait();
    auto stopped = std::async(std::launch::async, [&] { queue.stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    release.set_value();
    stopped.get();

    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(cell("ocr_text", ids[0]), "late words");  // the asset under way is finished
    EXPECT_EQ(cell("ocr_text", ids[1]), "<null>");
    EXPECT_EQ(cell("ocr_text", ids[20]), "<null>");
    EXPECT_FALSE(queue.queue(vault_, {ids[1]}, blocking));
}

TEST_F(ImportOcrPass, FailuresDoNotEndThePass) {
    const auto ids = index_fifty();
    std::atomic<int> calls = 0;
    // Fails on every file (stored file and thumbnail) except the stored file of the second asset.
    TextRecognizer flaky = [&, second = ids[1]](const fs::path& image) -> std::string {
        ++calls;
        if (image.parent_path().filename() != second) throw std::runtime_error("decoder crashed");
        return "second words";
    };
    OcrPassQueue queue;
    // Unknown ids and a failing recogniser are passed over.
    ASSERT_TRUE(queue.queue(vault_, {"ast_gone", ids[0], ids[1], ids[2]}, flaky));
    queue.wait();
    EXPECT_EQ(calls.load(), 5);  // file and thumbnail of the first and third, the file of the second
    EXPECT_EQ(cell("ocr_text", ids[0]), "");  // a failure counts as nothing found
    EXPECT_EQ(cell("ocr_text", ids[1]), "second words");
    EXPECT_EQ(cell("ocr_text", ids[2]), "");
}

}  // namespace
}  // namespace brevonix::smart_organize
