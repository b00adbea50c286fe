#include "app/command_line.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::app {
namespace {

CommandLineOutcome parse(std::vector<std::string> args) {
    args.insert(args.begin(), "brevonix");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, RunsWithItsOptionsAndLinks) {
    struct Case {
        std::vector<std::string> args;
        bool browser;
        std::uint16_t port;
        std::vector<std::string> links;
    };
    const Case cases[] = {
        {{}, false, 0, {}},
        {{"brevonix://asset/ast_1"}, false, 0, {"brevonix://asset/ast_1"}},
        {{"--browser", "--port", "8080"}, true, 8080, {}},
        {{"--port=1", "vex://pair?ext_id=e&nonce=n", "quon://x"}, false, 1, {"vex://pair?ext_id=e&nonce=n", "quon://x"}},
        {{"brevonix://a", "--port", "65535", "--browser"}, true, 65535, {"brevonix://a"}},
        // After "--" everything is a link, even what looks like an option.
        {{"--", "--help"}, false, 0, {"--help"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        CommandLineOutcome out = parse(c.args);
        ASSERT_TRUE(out.run) << out.output;
        EXPECT_EQ(out.run->browser, c.browser);
        EXPECT_EQ(out.run->port, c.port);
        EXPECT_EQ(out.run->links, c.links);
    }
}

TEST(CommandLine, AnswersOrRefusesWithoutStarting) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string output_has;
    };
    const Case cases[] = {
        {{"--help"}, 0, "--port"},
        {{"-h"}, 0, "--browser"},
        {{"--port", "70000"}, 2, "--port"},
        {{"--port", "0"}, 2, "--port"},
        {{"--port", "abc"}, 2, "--port"},
        {{"--port"}, 2, "--port"},
        {{"--no-such-option", "brevonix://asset/a"}, 2, "--no-such-option"},
        {{"--browserx"}, 2, "Usage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        CommandLineOutcome out = parse(c.args);
        EXPECT_FALSE(out.run);
        EXPECT_EQ(out.exit_status, c.status);
        EXPECT_NE(out.output.find(c.output_has), std::string::npos) << out.output;
    }
    // A usage error shows the usage, not just the complaint.
    EXPECT_NE(parse({"--bogus"}).output.find("Usage"), std::string::npos);
}

TEST(CommandLine, TheVersionIsTheInterfacesVersion) {
    std::ifstream package(BREVONIX_UI_PACKAGE);
    const std::string version = codec::json::parse(package).at("version").get<std::string>();
    CommandLineOutcome out = parse({"--version"});
    EXPECT_FALSE(out.run);
    EXPECT_EQ(out.exit_status, 0);
    EXPECT_EQ(out.output, "brevonix " + version + "\n");
}

}  // namespace
}  // namespace brevonix::app
