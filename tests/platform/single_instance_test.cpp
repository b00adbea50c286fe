#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "support/temp_dir.h"

namespace brevonix::platform {
namespace {

struct Launches {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::vector<std::string>> seen;

    SingleInstance::LaunchHandler handler() {
        return [this](std::vector<std::string> args) {
            std::lock_guard lock(mu);
            seen.push_back(std::move(args));
            cv.notify_all();
        };
    }
    bool wait_for(std::size_t n) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, std::chrono::seconds(5), [&] { return seen.size() >= n; });
    }
};

TEST(SingleInstance, LaterLaunchesHandTheirArgumentsToTheFirst) {
    testing::TempDir tmp;
    auto dir = tmp / "run";
    auto first = SingleInstance::claim(dir, {"ignored"});
    ASSERT_NE(first, nullptr);
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    Launches launches;
    // A launch that arrives before the first instance serves waits in the queue.
    std::thread early([&] { EXPECT_EQ(SingleInstance::claim(dir, {"brevonix://asset/a"}), nullptr); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    first->serve(launches.handler());
    early.join();
    EXPECT_EQ(SingleInstance::claim(dir, {}), nullptr);
    EXPECT_EQ(SingleInstance::claim(dir, {"vex://pair?ext_id=e&nonce=n", "two words", "\xff"}), nullptr);
    ASSERT_TRUE(launches.wait_for(3));
    EXPECT_EQ(launches.seen[0], (std::vector<std::string>{"brevonix://asset/a"}));
    EXPECT_TRUE(launches.seen[1].empty());
    EXPECT_EQ(launches.seen[2], (std::vector<std::string>{"vex://pair?ext_id=e&nonce=n", "two words", "\xef\xbf\xbd"}));

    // Once the first instance is gone, the next launch is the first again.
    first.reset();
    auto next = SingleInstance::claim(dir, {});
    EXPECT_NE(next, nullptr);
}

TEST(SingleInstance, TheRunningInstancesAnswerReachesTheLaterLaunch) {
    testing::TempDir tmp;
    auto dir = tmp / "run";
    auto first = SingleInstance::claim(dir, {});
    ASSERT_NE(first, nullptr);
    Launches launches;
    int asked = 0;
    first->serve(launches.handler(), [&](const std::vector<std::string>& args) {
        ++asked;
        return args.empty() ? "fresh " + std::to_string(asked) + "\nsecond line\n" : std::string();
    });
    std::string answer = "untouched";
    EXPECT_EQ(SingleInstance::claim(dir, {}, &answer), nullptr);
    EXPECT_EQ(answer, "fresh 1\nsecond line\n");
    EXPECT_EQ(SingleInstance::claim(dir, {"brevonix://asset/a"}, &answer), nullptr);
    EXPECT_EQ(answer, "");
    // A launch that does not ask for the answer is served all the same.
    EXPECT_EQ(SingleInstance::claim(dir, {}), nullptr);
    ASSERT_TRUE(launches.wait_for(3));
    EXPECT_EQ(launches.seen[1], (std::vector<std::string>{"brevonix://asset/a"}));
    EXPECT_EQ(asked, 3);
}

TEST(SingleInstance, RefusesAFolderOthersCanEnter) {
    testing::TempDir tmp;
    auto dir = tmp / "open";
    ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    EXPECT_THROW(SingleInstance::claim(dir, {}), std::runtime_error);
}

TEST(SingleInstance, AGarbledMessageIsDroppedAndTheListenerGoesOn) {
    testing::TempDir tmp;
    auto dir = tmp / "run";
    auto first = SingleInstance::claim(dir, {});
    ASSERT_NE(first, nullptr);
    Launches launches;
    first->serve(launches.handler());
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string path = (dir / "instance.sock").string();
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::write(fd, "{not json", 9), 9);
        ::shutdown(fd, SHUT_WR);
        char buf[8];
        EXPECT_EQ(::read(fd, buf, sizeof buf), 0);  // no acknowledgement
        ::close(fd);
    }
    EXPECT_EQ(SingleInstance::claim(dir, {"after"}), nullptr);
    ASSERT_TRUE(launches.wait_for(1));
    EXPECT_EQ(launches.seen.size(), 1u);
    EXPECT_EQ(launches.seen[0], (std::vector<std::string>{"after"}));
}

TEST(SingleInstance, ALaunchWhileTheFirstIsEndingWaitsForItAndTakesOver) {
    testing::TempDir tmp;
    auto dir = tmp / "run";
    auto first = SingleInstance::claim(dir, {});
    ASSERT_NE(first, nullptr);
    // The handler refers to what the first studio owns; once serving stops it is never called.
    auto launches = std::make_unique<Launches>();
    first->serve(launches->handler());
    first->stop_serving();
    launches.reset();

    std::unique_ptr<SingleInstance> later;
    std::thread launch([&] { later = SingleInstance::claim(dir, {"brevonix://asset/a"}); });
    // The first studio takes a moment to end, then lets go of its claim.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    first.reset();
    launch.join();
    ASSERT_NE(later, nullptr);

    // The new studio serves later launches as the first did.
    Launches next;
    later->serve(next.handler());
    EXPECT_EQ(SingleInstance::claim(dir, {"b"}), nullptr);
    ASSERT_TRUE(next.wait_for(1));
    EXPECT_EQ(next.seen[0], (std::vector<std::string>{"b"}));
}

TEST(SingleInstance, ALaunchToAnInstanceThatNeverAnswersGivesUp) {
    testing::TempDir tmp;
    auto dir = tmp / "run";
    auto first = SingleInstance::claim(dir, {});
    ASSERT_NE(first, nullptr);
    first->stop_serving();
    EXPECT_THROW(SingleInstance::claim(dir, {"x"}), std::runtime_error);
}

}  // namespace
}  // namespace brevonix::platform
