#pragma once
// The peak resident memory of this process over a stretch of work, sampled every millisecond
// from /proc/self/statm by a thread of its own. The kernel's own high-water mark (VmHWM) is
// not used: memory returned to the system before it is read may never reach it.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace brevonix::testing {

inline long resident_kib() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return -1;
    long size = 0, resident = 0;
    const int read = std::fscanf(f, "%ld %ld", &size, &resident);
    std::fclose(f);
    return read == 2 ? resident * (::sysconf(_SC_PAGESIZE) / 1024) : -1;
}

class RssSampler {
public:
    RssSampler() : start_kib_(resident_kib()), peak_kib_(start_kib_) {
        thread_ = std::thread([this] {
            while (!stop_.load(std::memory_order_relaxed)) {
                const long now = resident_kib();
                if (now > peak_kib_.load(std::memory_order_relaxed)) peak_kib_.store(now, std::memory_order_relaxed);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~RssSampler() { stop(); }
    RssSampler(const RssSampler&) = delete;
    RssSampler& operator=(const RssSampler&) = delete;

    // Stops sampling; the peak above the resident size at the start, in KiB.
    long stop() {
        if (thread_.joinable()) {
            stop_ = true;
            thread_.join();
            const long now = resident_kib();
            if (now > peak_kib_) peak_kib_ = now;
        }
        return peak_kib_ - start_kib_;
    }

private:
    long start_kib_;
    std::atomic<long> peak_kib_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace brevonix::testing
