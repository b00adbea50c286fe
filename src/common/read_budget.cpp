#include "common/read_budget.h"

namespace brevonix::media_multimodal {

namespace {

thread_local ReadBudgetScope* innermost_read_budget = nullptr;

}  // namespace

ReadBudgetScope::ReadBudgetScope(std::chrono::milliseconds time, std::uint64_t bytes)
    : deadline_(std::chrono::steady_clock::now() + time), bytes_left_(bytes), outer_(innermost_read_budget) {
    innermost_read_budget = this;
}

ReadBudgetScope::~ReadBudgetScope() { innermost_read_budget = outer_; }

std::string ReadBudgetScope::what_ran_out() const {
    if (time_spent_ && bytes_spent_) return "time and bytes";
    if (time_spent_) return "time";
    if (bytes_spent_) return "bytes";
    return {};
}

bool read_budget_left() {
    ReadBudgetScope* scope = innermost_read_budget;
    if (!scope) return true;
    if (!scope->time_spent_ && std::chrono::steady_clock::now() > scope->deadline_) scope->time_spent_ = true;
    return !scope->time_spent_;
}

bool read_budget_take(std::uint64_t bytes) {
    if (!read_budget_left()) return false;
    ReadBudgetScope* scope = innermost_read_budget;
    if (!scope) return true;
    if (bytes > scope->bytes_left_) {
        scope->bytes_spent_ = true;
        return false;
    }
    scope->bytes_left_ -= bytes;
    return true;
}

bool read_budget_spent() {
    read_budget_left();  // marks the time spent once the deadline has passed
    const ReadBudgetScope* scope = innermost_read_budget;
    return scope && scope->spent();
}

}  // namespace brevonix::media_multimodal
