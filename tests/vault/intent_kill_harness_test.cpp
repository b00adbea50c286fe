// Organising changes must survive the process being killed at any moment: a forked child
// opens a 100-asset vault, runs one change (a batch edit, an undo, a merge, a permanent
// deletion or an automation run that cleans prompts) and is killed with SIGKILL at a random moment of it. (Forked rather than started
// anew: starting the sanitised test program costs seconds, forking milliseconds. The children
// are forked by a helper process forked at the test's start, while the test had no thread but
// its own: a child forked from the test itself could inherit a lock held by one of its
// threads, such as an idle image-library worker ending in the middle of a free.) The vault is
// then opened the way the program opens it, and must be whole: every sidecar parses, no
// temporary file of the atomic writer is left, no intent record is left, and the index
// holds exactly the organisation and prompts a rebuild from the sidecars gives.
//
// BREVONIX_INTENT_KILL_ROUNDS sets the kill points per change (default 50).
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <string_view>
#include <thread>

#include "catalogue/batch_edit.h"
#include "catalogue/intent_journal.h"
#include "catalogue/lineage_edits.h"
#include "commands/automation_run.h"
#include "commands/undo_apply.h"
#include "db/open.h"
#include "support/process_dump.h"
#include "vault/deletion.h"
#include "vault/org_state.h"
#include "vault/rebuild.h"
#include "vault/sidecar_walk.h"
#include "vault/temp_sweep.h"
#include "vault/vault_fixture.h"

namespace brevonix::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kHarnessAssets = 100;

// Gives the assets prompts in the escaped form the automation run cleans ("\\_" to "_"), in
// the index and the sidecar alike, as an older ingest would have stored them.
void store_escaped_prompts(const fs::path& root, SQLite::Database& db, const std::vector<std::string>& ids,
                           int round) {
    SQLite::Statement rel(db, "SELECT file_rel_path FROM assets WHERE id = ?1");
    SQLite::Statement set(db, "UPDATE assets SET user_prompt = ?1 WHERE id = ?2");
    for (const auto& id : ids) {
        const std::string prompt = "round\\_" + std::to_string(round) + " " + id;
        rel.reset();
        rel.bind(1, id);
        if (!rel.executeStep()) continue;
        models::update_sidecar(models::sidecar_path_for(root / rel.getColumn(0).getString()),
                               [&](models::VaultAssetMetaV1& m) {
                                   m.prompts.user_prompt = prompt;
                                   return true;
                               });
        set.reset();
        set.bind(1, prompt);
        set.bind(2, id);
        set.exec();
    }
}

std::vector<std::string> live_ids(SQLite::Database& db) {
    std::vector<std::string> ids;
    SQLite::Statement st(db, "SELECT id FROM assets ORDER BY id");
    while (st.executeStep()) ids.push_back(st.getColumn(0).getString());
    return ids;
}

// The forked child's whole life: one change on the vault, its start ('s') and its end ('e',
// or 'f' when it failed) written to `signal_fd`; the change begins when the parent answers
// the start on `go_fd`. Never returns.
[[noreturn]] void run_change(const fs::path& root, const std::string& op, int round, int signal_fd, int go_fd) {
    auto tell = [&](char c) { (void)!::write(signal_fd, &c, 1); };
    auto start = [&] {
        tell('s');
        char go = 0;
        (void)!::read(go_fd, &go, 1);
    };
    try {
        // A plain connection: the program's open (checked by the parent after the kill) starts
        // a sweep thread, whose lock a forked child may have inherited held.
        SQLite::Database db = db::open_vault_db(root);
        const auto ids = live_ids(db);
        if (ids.empty()) throw std::runtime_error("the vault has no asset left");
        const auto at = [&](int i) { return ids[static_cast<std::size_t>(i) % ids.size()]; };
        // A batch touches 40 assets, a different run of them each round.
        std::vector<std::string> batch_ids;
        for (int i = 0; i < 40; ++i) batch_ids.push_back(at(round * 40 + i));
        if (op == "batch") {
            vault::BatchUpdatePatch batch;
            batch.asset_ids = batch_ids;
            batch.add_tags = std::vector<std::string>{"round-" + std::to_string(round)};
            batch.rating = round % 6;
            start();
            (void)vault::batch_update_assets_with_undo(root, db, batch);
        } else if (op == "undo") {
            vault::BatchUpdatePatch batch;
            batch.asset_ids = batch_ids;
            batch.add_tags = std::vector<std::string>{"undo-" + std::to_string(round)};
            batch.is_favorite = round % 2 == 0;
            const auto done = vault::batch_update_assets_with_undo(root, db, batch);
            if (!done.entry) throw std::runtime_error("the batch made no undo entry");
            start();
            vault::apply_undo_actions(root, db, done.entry->undo);
        } else if (op == "merge") {
            // The chain grows by two each round, and its whole membership moves to a new root.
            std::vector<std::string> sources{at(2 * round)};
            if (round > 0) sources.push_back(at(2 * round - 1));
            start();
            (void)vault::merge_assets_into_lineage_with_undo(root, db, sources, at(2 * round + 1));
        } else if (op == "delete") {
            // One or two a round, so that the vault outlasts the rounds.
            std::vector<std::string> doomed{at(round * 7)};
            if (round % 2 == 0) doomed.push_back(at(round * 7 + 3));
            start();
            (void)vault::permanently_delete_assets(root, db, doomed);
        } else if (op == "automation") {
            // The run's one batch holds the whole vault; 40 of its prompts need cleaning.
            store_escaped_prompts(root, db, batch_ids, round);
            start();
            (void)vault::apply_automation_to_existing_assets(root, db);
        }
        tell('e');
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s round %d: %s\n", op.c_str(), round, e.what());
        tell('f');
        ::_exit(1);
    }
    ::_exit(0);
}

// Forks the children from a process that has only ever had one thread. It is forked itself
// when the test starts, before anything starts a thread; then, for each request, it forks a
// child running one change on the given pipe ends, tells its pid, and reaps it when asked.
class ChildForker {
public:
    explicit ChildForker(fs::path root) : root_(std::move(root)) {
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return;
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(sv[0]);
            serve(sv[1]);
        }
        ::close(sv[1]);
        if (pid_ > 0) socket_ = sv[0];
        else ::close(sv[0]);
    }
    ~ChildForker() {
        if (socket_ >= 0) ::close(socket_);  // the helper sees the end and leaves
        int status = 0;
        if (pid_ > 0) ::waitpid(pid_, &status, 0);
    }
    ChildForker(const ChildForker&) = delete;
    ChildForker& operator=(const ChildForker&) = delete;

    // A child running `op`, saying its progress on `signal_fd` and waiting for `go_fd`; -1 when
    // none could be started.
    pid_t start(const std::string& op, int round, int signal_fd, int go_fd) {
        Request req{};
        req.kind = 'F';
        req.round = round;
        std::snprintf(req.op, sizeof req.op, "%s", op.c_str());
        const int fds[2] = {signal_fd, go_fd};
        if (!send_request(req, fds)) return -1;
        return static_cast<pid_t>(read_answer());
    }

    // The child's wait status, once it has ended.
    int wait(pid_t child) {
        Request req{};
        req.kind = 'W';
        req.child = child;
        return send_request(req, nullptr) ? static_cast<int>(read_answer()) : -1;
    }

private:
    struct Request {
        char kind;  // 'F' fork a child, 'W' wait for one
        int round;
        pid_t child;
        char op[16];
    };

    bool send_request(const Request& req, const int* fds) {
        if (socket_ < 0) return false;
        iovec io{const_cast<Request*>(&req), sizeof req};
        msghdr msg{};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
        if (fds) {
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            cmsghdr* c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(2 * sizeof(int));
            std::memcpy(CMSG_DATA(c), fds, 2 * sizeof(int));
        }
        return ::sendmsg(socket_, &msg, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof req);
    }

    long read_answer() {
        long answer = -1;
        return ::read(socket_, &answer, sizeof answer) == static_cast<ssize_t>(sizeof answer) ? answer : -1;
    }

    // The helper's whole life: nothing here starts a thread.
    [[noreturn]] void serve(int sock) {
        while (true) {
            Request req{};
            iovec io{&req, sizeof req};
            msghdr msg{};
            msg.msg_iov = &io;
            msg.msg_iovlen = 1;
            alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            if (::recvmsg(sock, &msg, MSG_CMSG_CLOEXEC) != static_cast<ssize_t>(sizeof req)) ::_exit(0);
            long answer = -1;
            if (req.kind == 'F') {
                int fds[2] = {-1, -1};
                if (cmsghdr* c = CMSG_FIRSTHDR(&msg); c && c->cmsg_type == SCM_RIGHTS)
                    std::memcpy(fds, CMSG_DATA(c), sizeof fds);
                req.op[sizeof req.op - 1] = '\0';
                const pid_t child = fds[0] >= 0 && fds[1] >= 0 ? ::fork() : -1;
                if (child == 0) {
                    ::close(sock);
                    run_change(root_, req.op, req.round, fds[0], fds[1]);
                }
                for (int fd : fds)
                    if (fd >= 0) ::close(fd);
                answer = child;
            } else if (req.kind == 'W') {
                int status = 0;
                answer = ::waitpid(req.child, &status, 0) == req.child ? status : -1;
            }
            if (::write(sock, &answer, sizeof answer) != static_cast<ssize_t>(sizeof answer)) ::_exit(0);
        }
    }

    fs::path root_;
    pid_t pid_ = -1;
    int socket_ = -1;
};

class IntentKillHarnessParent : public VaultFixture {
protected:
    void SetUp() override {
        VaultFixture::SetUp();
        forker_ = std::make_unique<ChildForker>(vault_);
    }
    void TearDown() override {
        forker_.reset();
        VaultFixture::TearDown();
    }

    // 100 pictures, their thumbnails already in the cache; in the deletion's vault one asset
    // in four is a version of the one before, with a tag or two and ratings throughout.
    void make_vault(bool versions) {
        const std::string png = small_png();
        fs::create_directories(db::thumbs_dir(vault_));
        std::string previous;
        for (int i = 0; i < kHarnessAssets; ++i) {
            char id[32];
            std::snprintf(id, sizeof id, "ast_%04d", i);
            auto meta = image_meta(id, 1'700'000'000'000 + i);
            meta.organization.rating = i % 5;
            if (i % 3 == 0) meta.organization.tags = {"base", "t" + std::to_string(i % 7)};
            if (versions && i % 4 == 3) {
                meta.root_asset_id = previous;
                meta.origin_type = "ai_iterate";
                meta.lineage_parents = {{previous, "ai_iterate"}};
            }
            (void)write_asset(meta, png);
            write_file(db::thumbs_dir(vault_) / (std::string(id) + ".webp"), "thumbnail");
            previous = id;
        }
        auto opened = vault::ensure_vault_initialized(vault_);
        ASSERT_EQ(live_ids(opened.db).size(), static_cast<std::size_t>(kHarnessAssets));
    }

    // Where a kill falls: anywhere in the change (from its start), or anywhere in the life of
    // its intent record (from the record's appearance: around the commit and through the
    // sidecar writes, the moments that need the journal).
    enum class From { kStart, kRecord };

    struct Outcome {
        bool ended = false;           // the change finished before the kill
        double change_seconds = 0;    // from its start to its end, when it ended
        double record_seconds = 0;    // the life of its intent record, when it ended
    };

    // One forked child running `op`; killed `kill_after` after `from`, or left to finish. The
    // record's appearance and removal are seen through inotify on the intent folder.
    Outcome run_child(const std::string& op, int round, std::optional<std::chrono::microseconds> kill_after,
                      From from = From::kStart) {
        Outcome out;
        int fds[2], go[2];
        if (::pipe2(fds, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return out;
        }
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (watch < 0 || ::inotify_add_watch(watch, vault::intents_dir(vault_).c_str(), IN_MOVED_TO | IN_DELETE) < 0)
            ADD_FAILURE() << "inotify";
        const pid_t child = forker_->start(op, round, fds[1], go[0]);
        ::close(fds[1]);
        ::close(go[0]);
        if (child < 0) {
            ::close(fds[0]);
            ::close(go[1]);
            ::close(watch);
            ADD_FAILURE() << "fork failed";
            return out;
        }
        // The next signal of the child ('s', 'e' or 'f'), or of the record ('+' appeared, '-'
        // removed), whichever comes first; '\0' on time-out or when the child is gone.
        bool record_events = false;
        std::deque<char> record_seen;  // one read can bring several events: none is dropped
        auto next_event = [&](int timeout_ms) -> char {
            const auto give_up = Clock::now() + std::chrono::milliseconds(timeout_ms);
            while (true) {
                if (record_events) {
                    alignas(inotify_event) char buf[4096];
                    const ssize_t n = ::read(watch, buf, sizeof buf);
                    for (ssize_t i = 0; i < n;) {
                        const auto* ev = reinterpret_cast<const inotify_event*>(buf + i);
                        i += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                        if (ev->len == 0 || !std::string_view(ev->name).ends_with(".json")) continue;
                        record_seen.push_back((ev->mask & IN_MOVED_TO) ? '+' : '-');
                    }
                    if (!record_seen.empty()) {
                        const char c = record_seen.front();
                        record_seen.pop_front();
                        return c;
                    }
                }
                pollfd p[2] = {{fds[0], POLLIN, 0}, {watch, POLLIN, 0}};
                const int left = static_cast<int>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now()).count());
                if (left <= 0 || ::poll(p, record_events ? 2 : 1, left) <= 0) return '\0';
                // The record's events come first: they happened before whatever the child said
                // after them, and both may be waiting by now.
                if (record_events && p[1].revents) continue;
                if (p[0].revents) {
                    char c = 0;
                    return ::read(fds[0], &c, 1) == 1 ? c : '\0';
                }
            }
        };
        bool killed = false, said_end = false, started = false;
        if (next_event(120'000) != 's') {
            ADD_FAILURE() << op << " round " << round << ": the change did not start; the child:\n"
                          << testing::describe_stuck_process(child);
        } else {
            started = true;
            // Records of what ran before the change (the undo's own batch) are not its own.
            alignas(inotify_event) char drain[4096];
            while (::read(watch, drain, sizeof drain) > 0) {
            }
            record_events = true;
            (void)!::write(go[1], "g", 1);
            const auto start = Clock::now();
            auto kill_at = [&](Clock::time_point at) {
                std::this_thread::sleep_until(at);
                ::kill(child, SIGKILL);
                killed = true;
            };
            if (kill_after && from == From::kStart) {
                kill_at(start + *kill_after);
            } else {
                std::optional<Clock::time_point> appeared;
                for (char c; (c = next_event(120'000)) != '\0';) {
                    if (c == '+' && !appeared) {
                        appeared = Clock::now();
                        if (kill_after) {
                            kill_at(*appeared + *kill_after);
                            break;
                        }
                    }
                    if (c == '-' && appeared)
                        out.record_seconds = std::chrono::duration<double>(Clock::now() - *appeared).count();
                    if (c == 'f') ADD_FAILURE() << op << " round " << round << ": the change failed";
                    if (c == 'e' || c == 'f') {
                        said_end = true;
                        out.ended = c == 'e';
                        out.change_seconds = std::chrono::duration<double>(Clock::now() - start).count();
                        break;
                    }
                }
            }
            if (killed) {
                // Whatever the child managed to say before it died.
                pollfd p{fds[0], POLLIN, 0};
                char c = 0;
                while (::poll(&p, 1, 0) > 0 && ::read(fds[0], &c, 1) == 1) {
                    EXPECT_NE(c, 'f') << op << " round " << round << ": the change failed";
                    out.ended = out.ended || c == 'e';
                }
            }
        }
        if (!out.ended && !killed && !said_end && started) {
            ADD_FAILURE() << op << " round " << round << ": the change neither ended nor was cut; the child:\n"
                          << testing::describe_stuck_process(child);
        }
        if (!out.ended) ::kill(child, SIGKILL);  // killed already, or stuck
        const int status = forker_->wait(child);
        ::close(fds[0]);
        ::close(go[1]);
        ::close(watch);
        if (!kill_after) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << op << " round " << round;
        }
        return out;
    }

    // Opens the vault as the program does and checks that it is whole. The program, started
    // again after the kill, removes the temporary files older than itself; this process
    // started before the child, so the sweep gets the moment of this open as its cut-off.
    void expect_whole_vault(const std::string& where) {
        const auto restarted = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
        auto opened = vault::ensure_vault_initialized(vault_);
        vault::wait_for_background_temp_sweeps();
        (void)vault::remove_stale_vault_temp_files(vault_, restarted);
        std::error_code ec;
        for (fs::directory_iterator it(vault::intents_dir(vault_), ec), end; !ec && it != end; it.increment(ec))
            ADD_FAILURE() << where << ": left after the open: " << it->path().filename() << " "
                          << read_file(it->path()) << "\nlog: " << read_file(db::vault_log_path(vault_));
        std::size_t sidecars = 0;
        for (fs::recursive_directory_iterator it(vault_, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            EXPECT_FALSE(name.starts_with(".bw_tmp_")) << where << " " << it->path();
            if (name == models::kSidecarFileName) ++sidecars;
        }
        const auto before = organisation_state(opened.db);
        // Every sidecar parses and names its file: the fresh rebuild indexes each one.
        EXPECT_EQ(vault::rebuild_index_from_disk(vault_, opened.db), sidecars) << where;
        EXPECT_EQ(before, organisation_state(opened.db)) << where;
    }

    void run_harness(const std::string& op) {
        int rounds = 50;
        if (const char* v = std::getenv("BREVONIX_INTENT_KILL_ROUNDS")) rounds = std::max(2, std::atoi(v));
        make_vault(op == "delete");
        vault::wait_for_background_temp_sweeps();
        fs::create_directories(vault::intents_dir(vault_));

        // The lengths of the change and of its record's life, from runs left to finish: the
        // shortest of three, so that a first run slowed by a cold cache or a busy machine does
        // not put the kills after the end of the later, faster changes.
        int round = 0;
        Outcome calibration;
        for (int run = 0; run < 3; ++run) {
            const auto uncut = run_child(op, round++, std::nullopt);
            ASSERT_TRUE(uncut.ended) << op;
            ASSERT_GT(uncut.record_seconds, 0.0) << op << ": the change wrote no intent record";
            expect_whole_vault(op + " uncut");
            if (run == 0 || uncut.change_seconds < calibration.change_seconds)
                calibration.change_seconds = uncut.change_seconds;
            if (run == 0 || uncut.record_seconds < calibration.record_seconds)
                calibration.record_seconds = uncut.record_seconds;
        }

        std::mt19937 rng(0x1e7e47 + static_cast<unsigned>(op.size()));
        std::uniform_real_distribution<double> fraction(0.0, 1.1);
        int cut = 0, records = 0;
        for (int kill = 0; kill < rounds; ++kill, ++round) {
            // Half the kills anywhere in the change, half in its record's life.
            const From from = kill % 2 == 0 ? From::kStart : From::kRecord;
            const double span = from == From::kStart ? calibration.change_seconds : calibration.record_seconds;
            const auto delay = std::chrono::microseconds(static_cast<std::int64_t>(fraction(rng) * span * 1e6));
            const auto o = run_child(op, round, delay, from);
            if (!o.ended) ++cut;
            std::error_code ec;
            if (fs::directory_iterator(vault::intents_dir(vault_), ec) != fs::directory_iterator()) ++records;
            expect_whole_vault(op + " kill " + std::to_string(kill) + " at " + std::to_string(delay.count()) + " us from " +
                               (from == From::kStart ? "start" : "record"));
            if (HasFailure()) return;
        }
        std::printf("%s: %d kills, %d cut the change, %d left an intent record; change %.1f ms, record %.1f ms\n",
                    op.c_str(), rounds, cut, records, calibration.change_seconds * 1e3,
                    calibration.record_seconds * 1e3);
        EXPECT_GE(cut, rounds / 4) << "the kills missed the change: the harness tested little";
        EXPECT_GE(records, rounds / 8) << "few kills fell in the record's life: the journal was hardly tested";
    }

    std::unique_ptr<ChildForker> forker_;
};

TEST_F(IntentKillHarnessParent, BatchEdit) { run_harness("batch"); }
TEST_F(IntentKillHarnessParent, Undo) { run_harness("undo"); }
TEST_F(IntentKillHarnessParent, Merge) { run_harness("merge"); }
TEST_F(IntentKillHarnessParent, PermanentDeletion) { run_harness("delete"); }
TEST_F(IntentKillHarnessParent, AutomationRun) { run_harness("automation"); }

}  // namespace
}  // namespace brevonix::testing
