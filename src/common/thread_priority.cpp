#include "common/thread_priority.h"

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace brevonix {

namespace {

// A niceness well below ordinary work but not idle-only: on a busy machine the thread still
// gets a share.
constexpr int kBackgroundNiceness = 10;

}  // namespace

void lower_this_thread_priority() noexcept {
#ifdef __linux__
    // Linux keeps a niceness per thread; the process's id would lower every thread.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kBackgroundNiceness);
#endif
}

}  // namespace brevonix
