#include "common/path_lock.h"

#include <map>
#include <mutex>

namespace brevonix {

struct PathLock::Entry {
    std::mutex mu;
    int users = 0;
};

namespace {
// One mutex per path in use; entries disappear with their last user, so the table stays as
// small as the number of files being edited right now.
struct Table {
    std::mutex mu;
    std::map<std::string, std::unique_ptr<PathLock::Entry>> entries;
};

Table& table() {
    static Table t;
    return t;
}

std::string key_for(const std::filesystem::path& file) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(file, ec);
    return (ec ? file : abs).lexically_normal().string();
}
}  // namespace

PathLock::PathLock(const std::filesystem::path& file) : key_(key_for(file)) {
    Table& t = table();
    {
        std::lock_guard lock(t.mu);
        auto& slot = t.entries[key_];
        if (!slot) slot = std::make_unique<Entry>();
        entry_ = slot.get();
        ++entry_->users;
    }
    entry_->mu.lock();
}

PathLock::~PathLock() {
    entry_->mu.unlock();
    Table& t = table();
    std::lock_guard lock(t.mu);
    if (--entry_->users == 0) t.entries.erase(key_);
}

}  // namespace brevonix
