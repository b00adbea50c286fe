#include "common/group_flush.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/io_error.h"

namespace brevonix::media {

namespace {

thread_local GroupFlush* t_group = nullptr;

}  // namespace

GroupFlush::GroupFlush(const std::filesystem::path& any_path) {
    const int raw = ::open(any_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (raw < 0) throw IoError::at_path(errno, any_path);
    fd_ = UniqueFd(raw);
}

void GroupFlush::flush() {
    std::unique_lock lock(mu_);
    const std::uint64_t ticket = ++requested_;
    for (;;) {
        if (failed_errno_ != 0) throw IoError::from_errno(failed_errno_);
        if (done_ >= ticket) return;
        if (!running_) break;
        cv_.wait(lock);
    }
    // A flush that was running when this caller arrived may have started before its writes:
    // this one starts now and covers every caller that has arrived so far.
    running_ = true;
    const std::uint64_t covers = requested_;
    lock.unlock();
    const int rc = ::syncfs(fd_.get());
    const int err = rc == 0 ? 0 : errno;
    lock.lock();
    running_ = false;
    if (err != 0) failed_errno_ = err;
    else done_ = covers;
    cv_.notify_all();
    if (err != 0) throw IoError::from_errno(err);
}

DeferredFlushScope::DeferredFlushScope(GroupFlush* group) : previous_(t_group) { t_group = group; }

DeferredFlushScope::~DeferredFlushScope() { t_group = previous_; }

GroupFlush* current_group_flush() { return t_group; }

void flush_deferred_writes() {
    if (t_group) t_group->flush();
}

}  // namespace brevonix::media
