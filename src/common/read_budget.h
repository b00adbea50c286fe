#pragma once
// A time and byte allowance for reading one outside file on this thread. Import reads facts
// out of files nobody looked at (watched folders, the extension), so a file that would take
// minutes or inflate to gigabytes must stop early: the readers ask the budget between units
// of work (rows, sheets, slides, chapters) and before each inflation, and stop with what they
// have when it is spent. Without a scope on the thread every check passes, so readers called
// for a page the user opened keep only their own limits.
#include <chrono>
#include <cstdint>
#include <string>

namespace brevonix::media_multimodal {

class ReadBudgetScope {
public:
    ReadBudgetScope(std::chrono::milliseconds time, std::uint64_t bytes);
    ~ReadBudgetScope();
    ReadBudgetScope(const ReadBudgetScope&) = delete;
    ReadBudgetScope& operator=(const ReadBudgetScope&) = delete;

    // Whether a reader was refused anything under this scope.
    bool spent() const { return time_spent_ || bytes_spent_; }
    // What ran out, for a note: "time", "bytes" or both joined by " and "; empty when nothing did.
    std::string what_ran_out() const;

private:
    friend bool read_budget_left();
    friend bool read_budget_take(std::uint64_t bytes);
    friend bool read_budget_spent();

    std::chrono::steady_clock::time_point deadline_;
    std::uint64_t bytes_left_;
    bool time_spent_ = false;
    bool bytes_spent_ = false;
    ReadBudgetScope* outer_;
};

// False once the innermost scope's time has run out (and from then on).
bool read_budget_left();
// Takes `bytes` from the innermost scope: false, taking nothing, when they do not fit or its
// time has run out.
bool read_budget_take(std::uint64_t bytes);
// Whether the innermost scope has refused anything (its time ran out or a take did not fit):
// tells a read that came back empty because of the budget from one that failed on its own.
bool read_budget_spent();

}  // namespace brevonix::media_multimodal
