#include "core/runtime.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace brevonix::app {

namespace {

constexpr int kLongWorkNice = 10;

// Long work yields the processor to short calls and the window: a lane's threads (and the
// child tools they start, which inherit it) run at a lower priority. Raising a thread's nice
// value needs no privilege; it is never lowered again, so it is set once per thread.
void lower_priority_of_this_thread() {
    thread_local bool lowered = false;
    if (lowered) return;
    lowered = true;
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kLongWorkNice);
}

unsigned media_lane_size(unsigned asked) {
    if (asked != 0) return asked;
    return std::clamp(std::thread::hardware_concurrency() / 2, 2u, 4u);
}

}  // namespace

struct Runtime::Impl {
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{io.get_executor()};
    std::vector<std::thread> workers;
    boost::asio::thread_pool blocking;
    // A pool of one thread runs its tasks in the order they were posted.
    boost::asio::thread_pool ordered{1};
    boost::asio::thread_pool outside;
    boost::asio::thread_pool media;
    boost::asio::thread_pool files;

    std::atomic<bool> stopping{false};
    std::mutex mu;
    std::condition_variable idle;
    std::size_t in_flight = 0;

    Impl(unsigned blocking_threads, const LaneSizes& lanes)
        : blocking(blocking_threads),
          outside(std::max(1u, lanes.outside)),
          media(media_lane_size(lanes.media)),
          files(std::max(1u, lanes.files)) {}

    boost::asio::thread_pool& pool(Lane lane) {
        switch (lane) {
        case Lane::Ordered: return ordered;
        case Lane::Outside: return outside;
        case Lane::Media: return media;
        case Lane::Files: return files;
        case Lane::Short: break;
        }
        return blocking;
    }

    std::function<void()> tracked(std::function<void()> task) {
        {
            std::lock_guard lock(mu);
            ++in_flight;
        }
        return [this, task = std::move(task)] {
            struct Done {
                Impl* self;
                ~Done() {
                    std::lock_guard lock(self->mu);
                    if (--self->in_flight == 0) self->idle.notify_all();
                }
            } done{this};
            task();
        };
    }
};

Runtime::Runtime(unsigned workers, unsigned blocking_threads, LaneSizes lanes)
    : impl_(std::make_unique<Impl>(blocking_threads == 0 ? 1 : blocking_threads, lanes)) {
    for (unsigned i = 0; i < (workers == 0 ? 1 : workers); ++i)
        impl_->workers.emplace_back([this] { impl_->io.run(); });
}

Runtime::~Runtime() {
    impl_->stopping.store(true);
    impl_->guard.reset();
    impl_->io.stop();
    for (auto& t : impl_->workers) t.join();
    for (boost::asio::thread_pool* p : {&impl_->ordered, &impl_->blocking, &impl_->outside, &impl_->media, &impl_->files})
        p->stop();
    for (boost::asio::thread_pool* p : {&impl_->ordered, &impl_->blocking, &impl_->outside, &impl_->media, &impl_->files})
        p->join();
}

boost::asio::io_context& Runtime::io() { return impl_->io; }

void Runtime::spawn_blocking(std::function<void()> task) { spawn_in(Lane::Short, std::move(task)); }

void Runtime::spawn_in(Lane lane, std::function<void()> task) {
    if (lane == Lane::Outside || lane == Lane::Media || lane == Lane::Files) {
        task = [task = std::move(task)] {
            lower_priority_of_this_thread();
            task();
        };
    }
    boost::asio::post(impl_->pool(lane), impl_->tracked(std::move(task)));
}

void Runtime::spawn(std::function<void()> task) { boost::asio::post(impl_->io, impl_->tracked(std::move(task))); }

const std::atomic<bool>& Runtime::stopping() const { return impl_->stopping; }

void Runtime::drain() {
    std::unique_lock lock(impl_->mu);
    impl_->idle.wait(lock, [this] { return impl_->in_flight == 0; });
}

}  // namespace brevonix::app
