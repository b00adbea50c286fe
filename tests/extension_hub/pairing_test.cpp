// Pairing requests, their one-time token and their lifetime, with the clock given by the test.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>

#include "common/errors.h"
#include "core/shared_state.h"
#include "extension_hub/pairing.h"
#include "models/app_config.h"
#include "support/temp_dir.h"

namespace brevonix::extension_hub {
namespace {

// Calls the pairing functions directly on a plain SharedCoreState, with the current time passed as
// an argument, so ages can be tested to the millisecond without waiting. A request is stored under
// its nonce, answered by the user and collected by a poll, which also drops entries that are
// delivered or expired. Approvals and revocations change the list in memory and write config.json,
// and the tests compare the two. Times are counted from this fixed start, and a request lives for
// 300'000 ms.
constexpr std::int64_t kPairT0 = 1'700'000'000'000;

// Each test starts with an empty state of its own in a temporary folder. No lock is needed, since
// the functions take the bare state and run on the test's thread. The short media key "k0" cannot
// be mistaken for a generated one of 40 digits.
class Pairing : public ::testing::Test {
protected:
    Pairing() {
        state.config_dir = dir.path();
        state.extension_media_key = "k0";
    }

    // Request, answer and poll share the same default time, so a test names a time only where age
    // matters.
    PairRequestOutcome ask(const std::string& ext, const std::string& nonce, std::int64_t at = kPairT0) {
        return store_pair_request(state, PairIds{ext, nonce}, "Firefox", at);
    }
    // An empty result means that nothing went wrong, while a text reports that the settings could
    // not be written although the answer was taken. A request that is unknown, expired or already
    // answered throws AppError instead.
    std::optional<std::string> respond(const std::string& nonce, bool approve, std::int64_t at = kPairT0) {
        return respond_pair_request(state, nonce, approve, at);
    }
    // A poll can change the state: "approved" and "expired" are each reported once and the entry
    // is dropped, while "pending" and "rejected" leave it in place.
    PairPollResp poll(const std::string& nonce, std::int64_t at = kPairT0) { return poll_pair_request(state, nonce, at); }
    // Reads the file anew on each call, so a check against it shows what was really persisted and
    // not what the state holds.
    models::AppPersistedConfig saved() const {
        return codec::parse<models::AppPersistedConfig>(testing::read_file(dir / "config.json"));
    }

    testing::TempDir dir;
    SharedCoreState state;
};

TEST(PairIdRules, LengthsAndCharactersOfIdAndNonce) {
    const std::string id8(8, 'a'), nonce6 = "n-_9Z0";
    struct Case {
        std::string id, nonce;
        bool ok;
    };
    // Ids run from 8 to 64 characters and nonces from 6 to 80, tested at both limits and one
    // beyond. The ids with a dot, an inner blank or an accent are long enough, so only their
    // characters can make them fail. The shortest valid nonce also shows that hyphen, underscore,
    // digits and capitals are allowed.
    const Case cases[] = {
        {id8, nonce6, true},
        {std::string(64, 'x'), std::string(80, 'y'), true},
        {std::string(7, 'a'), nonce6, false},
        {std::string(65, 'a'), nonce6, false},
        {id8, "n2345", false},
        {id8, std::string(81, 'n'), false},
        {"abc.defgh", nonce6, false},
        {"abcd efgh", nonce6, false},
        {"abcdéfgh", nonce6, false},
        {id8, "nonce!1", false},
        {"", nonce6, false},
    };
    for (const auto& c : cases) EXPECT_EQ(valid_pair_ids(c.id, c.nonce).has_value(), c.ok) << c.id << " / " << c.nonce;

    // Blanks around are dropped before the rules apply (Unicode white space included).
    auto trimmed = valid_pair_ids("  abcdefgh\t", "\u3000nonce1 ");
    // The result holds the trimmed values, so a caller should go on with these and not with its
    // raw input.
    ASSERT_TRUE(trimmed);
    EXPECT_EQ(trimmed->extension_id, "abcdefgh");
    EXPECT_EQ(trimmed->nonce, "nonce1");
}

// The origin must equal scheme plus id exactly: a closing slash, other letter case or one more
// character is refused. The longer id "abcdefghi" would slip through if only the beginning were
// compared.
TEST(PairIdRules, OnlyTheExtensionsOwnOrigins) {
    EXPECT_TRUE(is_extension_origin("chrome-extension://abcdefgh", "abcdefgh"));
    EXPECT_TRUE(is_extension_origin("moz-extension://abcdefgh", "abcdefgh"));
    for (const char* o : {"chrome-extension://abcdefgh/", "chrome-extension://ABCDEFGH", "https://abcdefgh",
                          "chrome-extension://abcdefghi", "http://127.0.0.1:47831", "null", ""})
        EXPECT_FALSE(is_extension_origin(o, "abcdefgh")) << o;
}

TEST_F(Pairing, ApprovedTokenIsDeliveredOnceAndPersisted) {
    ASSERT_EQ(ask("extension1", "nonce-a"), PairRequestOutcome::kStored);
    EXPECT_EQ(codec::compact(poll("nonce-a")), R"({"paired":false,"status":"pending","token":null})");
    // No value here means that the approval also reached the settings file.
    EXPECT_FALSE(respond("nonce-a", true, kPairT0 + 5).has_value());

    PairPollResp first = poll("nonce-a", kPairT0 + 10);
    EXPECT_TRUE(first.paired);
    EXPECT_EQ(first.status, "approved");
    ASSERT_TRUE(first.token);
    EXPECT_TRUE(std::regex_match(*first.token, std::regex("ft_tok_[0-9a-f]{48}"))) << *first.token;
    // Handing out the token removed the request, so a poll one millisecond later no longer finds
    // it.
    EXPECT_EQ(poll("nonce-a", kPairT0 + 11).status, "not_found");

    ASSERT_EQ(state.paired_extensions.size(), 1u);
    EXPECT_EQ(state.paired_extensions[0].token, *first.token);
    EXPECT_EQ(state.paired_extensions[0].browser_name, "Firefox");
    // The pairing is dated by the answer at +5, not by the request at +0.
    EXPECT_EQ(state.paired_extensions[0].paired_at, kPairT0 + 5);
    auto cfg = saved();
    ASSERT_EQ(cfg.paired_extensions.size(), 1u);
    EXPECT_EQ(cfg.paired_extensions[0].token, *first.token);
    // The file holds every extension's secret: only its owner may read it.
    struct stat st{};
    ASSERT_EQ(::stat((dir / "config.json").c_str(), &st), 0);
    // The mask keeps only the permission bits, as st_mode also holds the file type.
    EXPECT_EQ(st.st_mode & 0777, 0600);

    // A second approval of the same extension replaces its pairing with a new token, at the end.
    ask("extension2", "nonce-b");
    respond("nonce-b", true);
    ask("extension1", "nonce-c");
    respond("nonce-c", true);
    // The list went from extension1, extension2 to extension2, extension1: the old entry is
    // removed and the new one appended, so the size stays at two.
    ASSERT_EQ(state.paired_extensions.size(), 2u);
    EXPECT_EQ(state.paired_extensions[0].extension_id, "extension2");
    EXPECT_EQ(state.paired_extensions[1].extension_id, "extension1");
    EXPECT_NE(state.paired_extensions[1].token, *first.token);
}

TEST_F(Pairing, RejectedStaysRejectedUntilItExpires) {
    ask("extension1", "nonce-r");
    respond("nonce-r", false);
    EXPECT_EQ(poll("nonce-r").status, "rejected");
    // An age of exactly 300'000 ms is still within the lifetime. One millisecond more gives
    // "expired", and that report removes the entry, so the following poll finds nothing.
    EXPECT_EQ(poll("nonce-r", kPairT0 + 300'000).status, "rejected");
    EXPECT_EQ(poll("nonce-r", kPairT0 + 300'001).status, "expired");
    EXPECT_EQ(poll("nonce-r", kPairT0 + 300'002).status, "not_found");
    EXPECT_TRUE(state.paired_extensions.empty());
    // A rejection changes no pairing, so there is nothing to save and the file is never created.
    EXPECT_FALSE(std::filesystem::exists(dir / "config.json"));
    EXPECT_THROW(respond("nonce-unknown", true), AppError);
    // Repeated to read the message. Without the EXPECT_THROW above, a call that did not throw
    // would pass through this block unnoticed.
    try {
        respond("nonce-unknown", true);
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "Pairing request expired or not found");
    }
}

TEST_F(Pairing, LifetimeIsFiveMinutesToTheMillisecond) {
    ask("extension1", "nonce-1");
    EXPECT_EQ(poll("nonce-1", kPairT0 + 300'000).status, "pending");
    EXPECT_EQ(poll("nonce-1", kPairT0 + 300'001).status, "expired");
    EXPECT_EQ(poll("nonce-1", kPairT0 + 300'001).status, "not_found");

    // Approved after its time but before anything swept it: refused, and an extension already
    // paired keeps the token it works with.
    ask("extension2", "nonce-2");
    respond("nonce-2", true);
    // Copied by value, because the list may be changed by the answers that follow.
    const std::string working = state.paired_extensions.at(0).token;
    // Lateness counts for a denial as much as for an approval. The request is stored anew in each
    // round, since the refused answer removes it.
    for (const bool approve : {true, false}) {
        ask("extension2", "nonce-late");
        try {
            respond("nonce-late", approve, kPairT0 + 300'001);
            ADD_FAILURE() << "a late answer was taken";
        } catch (const AppError& e) {
            EXPECT_STREQ(e.what(), "Pairing request expired or not found");
        }
        EXPECT_FALSE(state.pending_pair_requests.contains("nonce-late"));
    }
    ASSERT_EQ(state.paired_extensions.size(), 1u);
    EXPECT_EQ(state.paired_extensions[0].token, working);
    EXPECT_EQ(saved().paired_extensions.at(0).token, working);
    // At the last millisecond of its lifetime it is still taken.
    ask("extension4", "nonce-edge");
    // The limit is inclusive for answers just as it is for polls: 300'000 ms is accepted and
    // 300'001 is not.
    EXPECT_FALSE(respond("nonce-edge", true, kPairT0 + 300'000).has_value());
    EXPECT_EQ(poll("nonce-edge", kPairT0 + 300'000).status, "approved");

    // An answered request takes no second answer.
    ask("extension5", "nonce-twice");
    respond("nonce-twice", true);
    const std::string first = state.paired_extensions.back().token;
    // The answered request is still stored, as its token has not been collected, which is why the
    // message differs from the one for an unknown nonce. Neither a second approval nor a later
    // denial may alter the token or the state.
    for (const bool approve : {true, false}) {
        try {
            respond("nonce-twice", approve);
            ADD_FAILURE() << "a second answer was taken";
        } catch (const AppError& e) {
            EXPECT_STREQ(e.what(), "Pairing request already answered");
        }
    }
    EXPECT_EQ(state.paired_extensions.back().token, first);
    EXPECT_EQ(poll("nonce-twice").status, "approved");

    // A clock far behind the request does not wrap the age round into "expired".
    ask("extension3", "nonce-3", std::numeric_limits<std::int64_t>::max());
    // The two ends of the type are further apart than std::int64_t can express, so the age cannot
    // be had by a plain subtraction. A clock behind the request counts as not yet expired.
    EXPECT_EQ(poll("nonce-3", std::numeric_limits<std::int64_t>::min()).status, "pending");
}

TEST_F(Pairing, AtMostTenWaitAndOldOnesAreSwept) {
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(ask("extension" + std::to_string(i), "nonce-" + std::to_string(i)), PairRequestOutcome::kStored);
    // A refused request must leave no trace, or the limit would not bound the map.
    EXPECT_EQ(ask("extensionX", "nonce-new"), PairRequestOutcome::kTooManyPending);
    EXPECT_FALSE(state.pending_pair_requests.contains("nonce-new"));
    // A repeat of a waiting nonce replaces its entry with a fresh time.
    EXPECT_EQ(ask("extensionY", "nonce-3", kPairT0 + 50), PairRequestOutcome::kStored);
    // The nonce is the key, so the later request takes the entry over, extension id included. It
    // was accepted although ten were waiting, because it adds no eleventh.
    EXPECT_EQ(state.pending_pair_requests.at("nonce-3").extension_id, "extensionY");
    EXPECT_EQ(state.pending_pair_requests.at("nonce-3").requested_at, kPairT0 + 50);

    // Answered requests no longer count towards the ten.
    respond("nonce-0", true);
    respond("nonce-1", false);
    // Two of the ten are answered, which leaves eight waiting. These two requests bring the number
    // back to ten, and the next one is refused.
    EXPECT_EQ(ask("extensionA", "nonce-a"), PairRequestOutcome::kStored);
    EXPECT_EQ(ask("extensionB", "nonce-b"), PairRequestOutcome::kStored);
    EXPECT_EQ(ask("extensionC", "nonce-c"), PairRequestOutcome::kTooManyPending);

    // Once they are old, the next request sweeps every entry whatever its state.
    EXPECT_EQ(ask("extensionC", "nonce-c", kPairT0 + 300'051), PairRequestOutcome::kStored);
    EXPECT_EQ(state.pending_pair_requests.size(), 1u);
}

TEST_F(Pairing, RevokeRemovesThePairingAndRenewsTheMediaKey) {
    ask("extension1", "nonce-1");
    respond("nonce-1", true);
    ask("extension2", "nonce-2");
    respond("nonce-2", true);
    // As with an answer, an empty result means that the shortened list was saved.
    EXPECT_FALSE(revoke_extension(state, "extension1").has_value());
    ASSERT_EQ(state.paired_extensions.size(), 1u);
    EXPECT_EQ(state.paired_extensions[0].extension_id, "extension2");
    EXPECT_EQ(saved().paired_extensions.size(), 1u);
    const std::string key = state.extension_media_key;
    EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{40}"))) << key;

    // An unknown id is no error, yet the key is renewed and the file rewritten.
    std::filesystem::remove(dir / "config.json");
    EXPECT_FALSE(revoke_extension(state, "nobody-here").has_value());
    EXPECT_NE(state.extension_media_key, key);
    EXPECT_TRUE(std::filesystem::exists(dir / "config.json"));
    // The per-start key is never written to the settings.
    EXPECT_EQ(testing::read_file(dir / "config.json").find(state.extension_media_key), std::string::npos);
}

// Memory and disk are allowed to differ here: the failed write is reported to the caller, but the
// approval is not rolled back.
TEST_F(Pairing, UnwritableSettingsAreReportedButThePairingHolds) {
    state.config_dir = dir / "missing" / "deeper";
    // A regular file stands where a parent folder is needed, so the path cannot be created
    // whatever the permissions of the user running the test.
    testing::write_file(dir / "missing", "a file where the folder should be");
    ask("extension1", "nonce-1");
    // The value is the description of the failed write. Nothing is thrown, and the token can still
    // be collected by the poll below.
    EXPECT_TRUE(respond("nonce-1", true).has_value());
    EXPECT_EQ(state.paired_extensions.size(), 1u);
    EXPECT_TRUE(poll("nonce-1").paired);
}

}  // namespace
}  // namespace brevonix::extension_hub
