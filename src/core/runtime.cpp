#include "core/runtime.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace brevonix::app {

struct Runtime::Impl {
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{io.get_executor()};
    std::vector<std::thread> workers;
    boost::asio::thread_pool blocking;

    std::mutex mu;
    std::condition_variable idle;
    std::size_t in_flight = 0;

    explicit Impl(unsigned blocking_threads) : blocking(blocking_threads) {}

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

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : impl_(std::make_unique<Impl>(blocking_threads == 0 ? 1 : blocking_threads)) {
    for (unsigned i = 0; i < (workers == 0 ? 1 : workers); ++i)
        impl_->workers.emplace_back([this] { impl_->io.run(); });
}

Runtime::~Runtime() {
    impl_->guard.reset();
    impl_->io.stop();
    for (auto& t : impl_->workers) t.join();
    impl_->blocking.stop();
    impl_->blocking.join();
}

boost::asio::io_context& Runtime::io() { return impl_->io; }

void Runtime::spawn_blocking(std::function<void()> task) {
    boost::asio::post(impl_->blocking, impl_->tracked(std::move(task)));
}

void Runtime::spawn(std::function<void()> task) { boost::asio::post(impl_->io, impl_->tracked(std::move(task))); }

void Runtime::drain() {
    std::unique_lock lock(impl_->mu);
    impl_->idle.wait(lock, [this] { return impl_->in_flight == 0; });
}

}  // namespace brevonix::app
