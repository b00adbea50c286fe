#pragma once
// The loopback server's budget for request bodies held in memory.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace brevonix::rpc {

// The bytes of bodies of callers without credentials in memory now, shared by all connections;
// waiters are served in the order they came.
class BodyBudget {
public:
    explicit BodyBudget(std::uint64_t capacity) : capacity_(capacity) {}
    std::uint64_t capacity() const { return capacity_; }

    // Takes `n` when it fits and no earlier waiter is queued; `ticket` 0 for a first try.
    bool take(std::uint64_t n, std::uint64_t ticket) {
        std::lock_guard lock(mu_);
        if (!queue_.empty() && queue_.front() != ticket) return false;
        if (used_ + n > capacity_) return false;
        used_ += n;
        if (ticket != 0) queue_.pop_front();
        return true;
    }
    std::uint64_t enqueue() {
        std::lock_guard lock(mu_);
        queue_.push_back(next_ticket_);
        return next_ticket_++;
    }
    void leave(std::uint64_t ticket) {
        std::lock_guard lock(mu_);
        std::erase(queue_, ticket);
    }
    void give_back(std::uint64_t n) {
        std::lock_guard lock(mu_);
        used_ -= n;
    }

private:
    std::mutex mu_;
    const std::uint64_t capacity_;
    std::uint64_t used_ = 0;
    std::deque<std::uint64_t> queue_;
    std::uint64_t next_ticket_ = 1;
};

// Bytes taken from the budget, given back when the request holding them is gone.
class BudgetLease {
public:
    BudgetLease(std::shared_ptr<BodyBudget> budget, std::uint64_t bytes) : budget_(std::move(budget)), bytes_(bytes) {}
    ~BudgetLease() { budget_->give_back(bytes_); }
    BudgetLease(const BudgetLease&) = delete;
    BudgetLease& operator=(const BudgetLease&) = delete;

private:
    std::shared_ptr<BodyBudget> budget_;
    std::uint64_t bytes_;
};

}  // namespace brevonix::rpc
