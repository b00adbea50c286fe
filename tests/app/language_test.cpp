/*
 * Checks that a language setting is reduced to "en" or "zh-CN", and that a vault path is turned
 * into a short display name.
 */
#include "common/language.h"

#include <gtest/gtest.h>

namespace brevonix::app_menu {
namespace {

TEST(Language, NormaliseAndTest) {
    // Case and surrounding blanks are ignored, but the region is not: "en-AU" falls back to
    // "zh-CN".
    const std::pair<std::optional<std::string>, const char*> norm[] = {
        {"EN", "en"},       {" En-Us ", "en"}, {"\ten-GB\n", "en"}, {"en-AU", "zh-CN"},
        {"english", "zh-CN"}, {"zh-TW", "zh-CN"}, {"", "zh-CN"},   {std::nullopt, "zh-CN"},
    };
    for (const auto& [in, out] : norm) EXPECT_EQ(normalize_language(in), out) << in.value_or("(none)");

    // A looser test on the first two letters: "en-au" passes here, and " en" fails because nothing
    // is trimmed.
    const std::pair<const char*, bool> english[] = {{"EN", true}, {"en-au", true}, {"e", false},
                                                   {"zh-CN", false}, {"", false}, {" en", false}, {"en-", true}};
    for (const auto& [in, out] : english) EXPECT_EQ(is_english(in), out) << in;
}

TEST(Language, VaultLabels) {
    // A blank path gives the default name; a path without a usable last part is shown whole.
    const std::pair<const char*, const char*> cases[] = {
        {"/home/ann/Pictures/QuonVault", "QuonVault"}, {"/home/ann/Studio Vault/", "Studio Vault"},
        {"  /data/vault  ", "vault"},                  {"   ", "QuonVault"},
        {"/", "/"},                                    {"/data/..", "/data/.."},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(format_vault_label(in), out) << in;
}

}  // namespace
}  // namespace brevonix::app_menu
