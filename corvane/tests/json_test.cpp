/*
 * Pins the text that format_json produces: two-space indentation, empty containers kept on one
 * line, and a failed result instead of an exception for strings that cannot be serialised.
 */
#include "corvane/output/json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane::output {
namespace {

TEST(JsonPrinter, EmptyMapIsBraces) {
    EXPECT_EQ(format_json(nlohmann::json::object()).value(), "{}");
}

TEST(JsonPrinter, PrettyPrintsWithTwoSpaces) {
    nlohmann::ordered_json record;
    record["ok"] = true;
    record["checks"] = nlohmann::ordered_json::array({"a", 5});
    record["empty"] = nlohmann::ordered_json::array();
    record["nested"] = {{"z", 1}};
    EXPECT_EQ(format_json(record).value(),
              "{\n  \"ok\": true,\n  \"checks\": [\n    \"a\",\n    5\n  ],\n  \"empty\": [],\n"
              "  \"nested\": {\n    \"z\": 1\n  }\n}");
}

// The order comes from the container type, not from format_json: ordered_json keeps insertion
// order, while plain json stores its members sorted by key.
TEST(JsonPrinter, RecordsKeepTheirOrderMapsSortTheirKeys) {
    nlohmann::ordered_json record{{"b", 1}, {"a", 2}};
    nlohmann::json map{{"b", 1}, {"a", 2}};
    EXPECT_EQ(format_json(record).value(), "{\n  \"b\": 1,\n  \"a\": 2\n}");
    EXPECT_EQ(format_json(map).value(), "{\n  \"a\": 2,\n  \"b\": 1\n}");
}

TEST(JsonPrinter, RefusesTextThatIsNotUtf8) {
    // The byte 0xff can never occur in UTF-8, so this string has no valid JSON form.
    auto result = format_json(nlohmann::json{{"k", "\xff"}});
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message().starts_with("failed to serialize JSON output: ")) << result.error().message();
}

}  // namespace
}  // namespace corvane::output
