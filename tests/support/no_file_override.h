#pragma once
// Lets a test that runs as root meet a read-only folder the way a user would: the calling
// thread gives up its override of file permissions until the scope ends.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brevonix::testing {

class NoFileOverride {
public:
    NoFileOverride() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        active_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~NoFileOverride() {
        if (active_) ::syscall(SYS_capset, &header_, saved_);
    }
    NoFileOverride(const NoFileOverride&) = delete;
    NoFileOverride& operator=(const NoFileOverride&) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};

}  // namespace brevonix::testing
