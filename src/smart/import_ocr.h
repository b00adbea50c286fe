#pragma once
// Text recognition of freshly imported assets, in the background: an import hands over the
// ids it created and returns at once; the recognised text shows the next time an asset is read.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "smart/text_recognition.h"

namespace brevonix::smart_organize {

// How many of one import's new assets are recognised; the rest wait for a batch pass.
inline constexpr std::size_t kImportOcrLimit = 40;

// Recognition passes worked through one at a time by a thread of the queue's own, started at
// the first pass. A pass opens its own index connection and runs `run_ocr_for_single_asset`
// over its ids in order; failures are written to the error stream and never end the thread.
class OcrPassQueue {
public:
    OcrPassQueue() = default;
    ~OcrPassQueue();  // stops, then joins the thread
    OcrPassQueue(const OcrPassQueue&) = delete;
    OcrPassQueue& operator=(const OcrPassQueue&) = delete;

    // Queues a pass over `ids`. False (nothing queued) when `ids` is empty, after stop(), or
    // when no thread can be started.
    bool queue(std::filesystem::path vault_root, std::vector<std::string> ids, TextRecognizer recognise);
    // Blocks until every pass queued so far has ended.
    void wait();
    // Drops the passes still waiting, lets the running one end after the asset it is on, and
    // blocks until it has; later passes are refused. Exit is thus held up by one recognition
    // at most, and no recognition is under way while the process tears down.
    void stop();

private:
    struct Pass {
        std::filesystem::path vault_root;
        std::vector<std::string> ids;
        TextRecognizer recognise;
    };
    void run();
    void run_pass(const Pass& pass);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Pass> queue_;
    std::uint64_t queued_ = 0;
    std::uint64_t finished_ = 0;
    bool stopping_ = false;
    bool quit_ = false;
    std::thread thread_;
};

// The process's queue (never destroyed; stop it at exit).
OcrPassQueue& import_ocr_queue();

// After an import: when `auto_ocr_on_import` of the settings in `config_dir` is on, queues one
// pass over the first 40 of `new_ids` (in their order) on the process's queue and returns at
// once. Returns whether a pass was queued. Never fails.
bool spawn_import_ocr_pass(const std::filesystem::path& config_dir, const std::filesystem::path& vault_root,
                           std::vector<std::string> new_ids, TextRecognizer recognise = recognize_image_text);

// The process's queue: wait() for tests, stop() at exit.
void wait_for_import_ocr_passes();
// Also raises smart_passes_stopping(), so that a batch recognition or an organise plan under
// way ends after its current asset rather than holding up the exit.
void stop_import_ocr_passes();

// Raised once at exit; the long smart passes check it between assets.
const std::atomic<bool>& smart_passes_stopping();

}  // namespace brevonix::smart_organize
