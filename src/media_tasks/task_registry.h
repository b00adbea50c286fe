#pragma once
// Long media jobs register their child process here so that they can be cancelled, and so
// that no ffmpeg or speech worker outlives the studio.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

namespace brevonix::media_tasks {

struct ActiveTask {
    pid_t process_group = 0;  // the child was started as the leader of its own group
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

class ActiveTaskRegistry {
public:
    void add(const std::string& task_id, ActiveTask task);
    void remove(const std::string& task_id);
    // Sets the task's cancel flag and kills its whole process tree; false when unknown.
    bool cancel(const std::string& task_id);
    // Removes every task, setting each cancel flag and killing each process tree.
    void kill_all();
    std::size_t size() const;

private:
    mutable std::mutex mu_;
    std::map<std::string, ActiveTask> tasks_;
};

ActiveTaskRegistry& global_task_registry();

}  // namespace brevonix::media_tasks
