#include "media_tasks/task_registry.h"

#include <signal.h>

namespace brevonix::media_tasks {

namespace {
void stop(ActiveTask& task) {
    task.cancelled->store(true);
    // The negative id addresses the whole group, so helpers the tool started die with it.
    if (task.process_group > 0) ::kill(-task.process_group, SIGKILL);
}
}  // namespace

void ActiveTaskRegistry::add(const std::string& task_id, ActiveTask task) {
    std::lock_guard lock(mu_);
    tasks_[task_id] = std::move(task);
}

void ActiveTaskRegistry::remove(const std::string& task_id) {
    std::lock_guard lock(mu_);
    tasks_.erase(task_id);
}

bool ActiveTaskRegistry::cancel(const std::string& task_id) {
    std::lock_guard lock(mu_);
    auto it = tasks_.find(task_id);
    if (it == tasks_.end()) return false;
    stop(it->second);
    tasks_.erase(it);
    return true;
}

void ActiveTaskRegistry::kill_all() {
    std::map<std::string, ActiveTask> all;
    {
        std::lock_guard lock(mu_);
        all.swap(tasks_);
    }
    for (auto& [id, task] : all) stop(task);
}

std::size_t ActiveTaskRegistry::size() const {
    std::lock_guard lock(mu_);
    return tasks_.size();
}

ActiveTaskRegistry& global_task_registry() {
    static ActiveTaskRegistry registry;
    return registry;
}

}  // namespace brevonix::media_tasks
