#pragma once
// Work made on several threads a batch at a time and used on the calling thread in batch
// order: the rebuild reads and parses sidecars ahead of the one writer of the index, with at
// most a fixed number of batches in memory.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace brevonix::vault {

// Calls `make(first, last)` for the batches [0, n) in steps of `per_batch` on `threads`
// threads, at most `ahead` batches before the one `use` takes, and `use(batch)` on this
// thread in order. An exception from either stops the others and is rethrown here once every
// thread has stopped. Returns the seconds `use` waited for a batch.
//
// A used batch is destroyed on a making thread, not on this one: what a maker allocated is
// freed where it was allocated, and the caller's thread (the one writer of the index) spends
// none of its time on it.
template <class Batch, class Make, class Use>
double run_ordered_batches(std::size_t n, std::size_t per_batch, unsigned threads, std::size_t ahead, Make&& make,
                           Use&& use) {
    per_batch = std::max<std::size_t>(per_batch, 1);
    threads = std::max(threads, 1u);
    ahead = std::max<std::size_t>(ahead, 1);
    const std::size_t batches = (n + per_batch - 1) / per_batch;
    // A small vault makes no thread it has no batch for.
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(batches, 1)));
    std::vector<std::optional<Batch>> slots(ahead);
    std::mutex mutex;
    std::condition_variable made_one;
    std::condition_variable used_one;
    std::size_t next = 0;  // the next batch a maker takes
    std::size_t used = 0;  // batches used so far
    bool stop = false;
    std::exception_ptr failure;
    std::vector<Batch> spent;  // used, left for a maker to destroy

    auto maker = [&] {
        std::vector<Batch> to_destroy;
        std::unique_lock lock(mutex);
        while (true) {
            used_one.wait(lock, [&] { return stop || next >= batches || next < used + ahead || !spent.empty(); });
            if (!spent.empty()) {
                to_destroy.swap(spent);
                lock.unlock();
                to_destroy.clear();
                lock.lock();
                continue;
            }
            if (stop || next >= batches) return;
            const std::size_t b = next++;
            lock.unlock();
            std::optional<Batch> made;
            std::exception_ptr failed;
            try {
                const std::size_t first = b * per_batch;
                made.emplace(make(first, std::min(n, first + per_batch)));
            } catch (...) {
                failed = std::current_exception();
            }
            lock.lock();
            if (failed) {
                if (!failure) failure = failed;
                stop = true;
                made_one.notify_all();
                used_one.notify_all();
                return;
            }
            slots[b % ahead] = std::move(made);
            made_one.notify_all();
        }
    };

    double waited = 0;
    {
        std::vector<std::jthread> pool;
        pool.reserve(threads);
        for (unsigned i = 0; i < threads; ++i) pool.emplace_back(maker);
        try {
            for (std::size_t b = 0; b < batches; ++b) {
                std::optional<Batch> batch;
                {
                    std::unique_lock lock(mutex);
                    const auto start = std::chrono::steady_clock::now();
                    made_one.wait(lock, [&] { return stop || slots[b % ahead].has_value(); });
                    waited += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                    if (stop) break;
                    batch = std::move(slots[b % ahead]);
                    slots[b % ahead].reset();
                }
                use(std::move(*batch));
                std::lock_guard lock(mutex);
                ++used;
                spent.push_back(std::move(*batch));
                used_one.notify_all();
            }
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!failure) failure = std::current_exception();
        }
        {
            std::lock_guard lock(mutex);
            stop = true;
            used_one.notify_all();
        }
    }
    if (failure) std::rethrow_exception(failure);
    return waited;
}

}  // namespace brevonix::vault
