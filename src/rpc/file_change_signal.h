#pragma once
// A cheap way to know that nothing changed: the kernel reports every change to the watched
// entries of a few folders (the index file, its write-ahead log, the vault's manifest), and a
// counter goes up for each. A reader that checked its files when the counter stood at N may
// skip its checks while the counter still stands at N.
//
// A change made before the counter is read is always counted: the kernel queues its event
// during the write itself, and reading the counter first takes in every queued event. Changes
// that cannot be told apart (a full event queue, a watched folder removed) raise the counter
// too, so they only cost a check.
//
// Each signal has its own kernel queue, and each request thread its own signal: a thread
// that takes in its queue never takes events another thread has yet to count, so counting
// needs no lock that threads would wait on while one of them reads its queue.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace brevonix::rpc {

class FileChangeSignal {
public:
    FileChangeSignal();
    ~FileChangeSignal();

    // The calling thread's own signal, ended with the thread.
    static FileChangeSignal& of_this_thread();

    // Counts changes to the entries of `folder` whose names begin with `name_prefix` from now
    // on (created, written, renamed, removed, their attributes). False when the folder cannot
    // be watched; the caller then checks for itself every time.
    bool watch(const std::filesystem::path& folder, const std::string& name_prefix);

    // The count of changes so far, after taking in every queued event; nothing when changes
    // cannot be watched at all.
    std::optional<std::uint64_t> count();

    FileChangeSignal(const FileChangeSignal&) = delete;
    FileChangeSignal& operator=(const FileChangeSignal&) = delete;

private:
    struct State;
    State* state_;
};

}  // namespace brevonix::rpc
