#include "smart/import_ocr.h"

#include <cstdio>
#include <exception>

#include "db/open.h"
#include "smart/ai_config.h"

namespace brevonix::smart_organize {

namespace fs = std::filesystem;

OcrPassQueue::~OcrPassQueue() {
    stop();
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool OcrPassQueue::queue(fs::path vault_root, std::vector<std::string> ids, TextRecognizer recognise) {
    if (ids.empty()) return false;
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::exception& e) {
            std::fprintf(stderr, "brevonix: text recognition after import not started: %s\n", e.what());
            return false;
        }
    }
    queue_.push_back(Pass{std::move(vault_root), std::move(ids), std::move(recognise)});
    ++queued_;
    changed_.notify_all();
    return true;
}

void OcrPassQueue::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return finished_ == queued_; });
}

void OcrPassQueue::stop() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    finished_ += queue_.size();
    queue_.clear();
    changed_.notify_all();
    changed_.wait(lock, [&] { return finished_ == queued_; });
}

void OcrPassQueue::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return quit_ || !queue_.empty(); });
        if (queue_.empty()) return;
        const Pass pass = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        run_pass(pass);
        lock.lock();
        ++finished_;
        changed_.notify_all();
    }
}

void OcrPassQueue::run_pass(const Pass& pass) {
    try {
        SQLite::Database db = db::open_vault_db(pass.vault_root);
        for (const std::string& id : pass.ids) {
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
            }
            try {
                (void)run_ocr_for_single_asset(pass.vault_root, db, id, pass.recognise);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "brevonix: text recognition of %s failed: %s\n", id.c_str(), e.what());
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brevonix: text recognition after import skipped: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "brevonix: text recognition after import ended by an unknown failure\n");
    }
}

OcrPassQueue& import_ocr_queue() {
    // Never destroyed: its thread may still be waiting for work while the process ends.
    static OcrPassQueue* queue = new OcrPassQueue;
    return *queue;
}

bool spawn_import_ocr_pass(const fs::path& config_dir, const fs::path& vault_root, std::vector<std::string> new_ids,
                           TextRecognizer recognise) {
    try {
        if (new_ids.empty() || !load_smart_ai_config(config_dir).auto_ocr_on_import) return false;
        if (new_ids.size() > kImportOcrLimit) new_ids.resize(kImportOcrLimit);
        return import_ocr_queue().queue(vault_root, std::move(new_ids), std::move(recognise));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brevonix: text recognition after import not started: %s\n", e.what());
        return false;
    }
}

void wait_for_import_ocr_passes() { import_ocr_queue().wait(); }

namespace {

std::atomic<bool>& smart_stop_flag() {
    static std::atomic<bool> flag{false};
    return flag;
}

}  // namespace

void stop_import_ocr_passes() {
    smart_stop_flag() = true;
    import_ocr_queue().stop();
}

const std::atomic<bool>& smart_passes_stopping() { return smart_stop_flag(); }

}  // namespace brevonix::smart_organize
