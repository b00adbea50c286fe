// A refused JSON body names the faulty field and the line and column where the reader stopped.
#include <gtest/gtest.h>

#include "rpc_fixture.h"

namespace brevonix::rpc {
namespace {

class BodyPosition : public testing::RpcTest {};

TEST_F(BodyPosition, ShapeRefusalsEndWithWhereTheReaderStopped) {
    struct Case {
        const char* target;
        std::string body;
        std::string detail_start;  // after the fixed prefix
        std::string suffix;
    };
    const Case cases[] = {
        {"/v1/assets/search", R"({"limit":"ten"})", "limit: invalid type: ", " at line 1 column 14"},
        {"/v1/assets/search", "{\"tag\":\"a\",\n \"tag\":\"b\"}", "duplicate field `tag`", " at line 2 column 6"},
        {"/v1/assets/search", "{\"search\":\"\\\"x\\\"\",\n\n  \"limit\" : -1 }", "limit: invalid value: ",
         " at line 3 column 14"},
        {"/v1/assets/check-existing", R"({"external_file_ids":[]})", "missing field `provider`", " at line 1 column 24"},
        {"/v1/assets/check-existing", R"({"provider":"x","external_file_ids":["a", 7]})",
         "external_file_ids[1]: invalid type: ", " at line 1 column 43"},
        {"/v1/assets/check-existing", R"(["x"])", "invalid length 1", " at line 1 column 5"},
        {"/v1/assets/a1/patch", R"({"title":"t","publish_records":[{"channel":"x"},{"channel":3}]})",
         "publish_records[1].channel: invalid type: ", " at line 1 column 60"},
        {"/v1/assets/check-existing", R"(["x", [1]])", "[1][0]: invalid type: ", " at line 1 column 8"},
        {"/v1/assets/check-existing", "[\"x\", [\n\"a\",\n 1]]", "[1][1]: invalid type: ", " at line 3 column 2"},
    };
    const std::string prefix = "Failed to deserialize the JSON body into the target type: ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto r = request("POST", c.target, {{"Content-Type", "application/json"}}, c.body);
        EXPECT_EQ(r.status, 422u);
        EXPECT_TRUE(r.body.starts_with(prefix + c.detail_start)) << r.body;
        EXPECT_TRUE(r.body.ends_with(c.suffix)) << r.body;
    }
}

// A body in array form gives every member of its record: a short array is refused before
// anything else is looked at, whether its missing members are optional or not.
TEST_F(BodyPosition, ArrayBodiesMustHaveTheirRecordsLength) {
    const std::string prefix = "Failed to deserialize the JSON body into the target type: ";
    const struct {
        const char* target;
        std::string body;
        std::string detail;
    } cases[] = {
        {"/v1/assets/search", "[null,null]", "invalid length 2, expected struct RpcAssetSearchBody with 16 elements"},
        {"/v1/assets/search", "[]", "invalid length 0, expected struct RpcAssetSearchBody with 16 elements"},
        {"/v1/extension/heartbeat", "[]", "invalid length 0, expected struct ExtensionHeartbeatPayload with "},
        {"/v1/assets/check-existing", R"(["x"])", "invalid length 1, expected struct CheckExistingBody with 2 elements"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto r = request("POST", c.target, {{"Content-Type", "application/json"}}, c.body);
        EXPECT_EQ(r.status, 422u) << r.body;
        EXPECT_TRUE(r.body.starts_with(prefix + c.detail)) << r.body;
        EXPECT_EQ(r.body.find("struct struct"), std::string::npos) << r.body;
    }
    // Sixteen nulls are a whole search body: it goes on to the token check.
    std::string nulls = "[null";
    for (int i = 1; i < 16; ++i) nulls += ",null";
    nulls += "]";
    EXPECT_EQ(request("POST", "/v1/assets/search", {{"Content-Type", "application/json"}}, nulls).status, 401u);
}

}  // namespace
}  // namespace brevonix::rpc
