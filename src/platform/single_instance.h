#pragma once
// One studio per user session: the first launch holds a lock file and listens on a Unix
// socket beside it; a later launch hands its arguments (deep links) over that socket, takes
// the running instance's answer (text to show on its own terminal) and ends.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brevonix::platform {

class SingleInstance {
public:
    using LaunchHandler = std::function<void(std::vector<std::string> args)>;
    // What the later launch shows its user; empty for nothing. At most 16 KiB.
    using LaunchAnswer = std::function<std::string(const std::vector<std::string>& args)>;

    // Claims `dir` (created owner-only when missing) for this process. Returns the claim when
    // this is the first instance. When another instance holds it, hands `args` over, waits for
    // its acknowledgement (with the running instance's answer into `answer`, when given) and
    // returns null; an instance that is ending (it no longer listens)
    // is waited for, and the claim taken once it has gone. Throws std::runtime_error when the
    // folder cannot be used or the running instance does not answer.
    static std::unique_ptr<SingleInstance> claim(const std::filesystem::path& dir,
                                                 const std::vector<std::string>& args,
                                                 std::string* answer = nullptr);

    ~SingleInstance();  // stops listening, removes the socket, releases the lock
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Starts accepting later launches; each one's arguments go to `on_launch`, called on the
    // listener's own thread. Launches that arrived before this call are delivered then.
    // `answer`, when set, runs first on the same thread; what it returns goes back to the launch.
    void serve(LaunchHandler on_launch, LaunchAnswer answer = {});

    // Stops accepting launches: once it returns, `on_launch` and `answer` are not running and is never called
    // again, so what it refers to may go. The claim is kept until this object goes.
    void stop_serving();

private:
    struct Impl;
    explicit SingleInstance(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace brevonix::platform
