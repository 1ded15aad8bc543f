/*
 * Checks strict JSON parsing and the field reader used on its result. Strict parsing refuses a key
 * repeated within one object, which the generic parser lets through. The reader doesn't stop at a
 * bad member: it remembers the first error, and finish() hands it over once the reads are done.
 */
#include "corvane/json_record.hpp"

#include <functional>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(ParseJsonStrict, RefusesRepeatedKeysAtAnyDepth) {
    // Repeats count per object: "a" may recur in a nested object or in sibling array elements.
    EXPECT_TRUE(parse_json_strict(R"({"a":1,"b":{"a":2},"c":[{"a":3},{"a":4}]})"));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"a":1,"a":2})", "duplicate field `a`"},
        {R"({"u":{"id":"x","id":"y"}})", "duplicate field `id`"},
        {R"([{"k":1},{"k":2,"k":3}])", "duplicate field `k`"},
    };
    for (const auto& [text, message] : cases) {
        auto parsed = parse_json_strict(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().message(), message);
    }
    // The generic parser keeps the last value instead.
    EXPECT_EQ(parse_json(R"({"a":1,"a":2})").value()["a"], 2);
}

TEST(ParseJsonStrict, SyntaxErrorsCarryTheirPosition) {
    auto parsed = parse_json_strict("{\"a\": }");
    ASSERT_FALSE(parsed);
    // Columns count from 1, so the unexpected closing brace, the seventh character, is column 7.
    EXPECT_TRUE(parsed.error().message().starts_with("parse error at line 1, column 7")) << parsed.error().message();
}

TEST(JsonFields, OptionalAndRequiredMembers) {
    auto value = parse_json_strict(R"({"s":"x","n":null,"u":5,"neg":-5,"f":1.5,"b":true})").value();
    JsonFields f(value);
    EXPECT_EQ(f.opt_string("s"), "x");
    EXPECT_EQ(f.opt_string("n"), std::nullopt);        // null is absent
    EXPECT_EQ(f.opt_string("missing"), std::nullopt);  // so is a missing key
    EXPECT_EQ(f.opt_u64("u"), 5u);
    EXPECT_EQ(f.opt_i64("neg"), -5);
    EXPECT_EQ(f.opt_bool("b"), true);
    EXPECT_EQ(f.string("s"), "x");
    // Member "f" was never read, so leftover members are no error.
    EXPECT_TRUE(f.finish());

    const std::vector<std::pair<std::function<void(JsonFields&)>, std::string>> failures = {
        {[](JsonFields& g) { g.string("missing"); }, "missing field `missing`"},
        {[](JsonFields& g) { g.string("n"); }, "invalid type for `n`: null, expected a string"},
        {[](JsonFields& g) { g.opt_u64("neg"); }, "invalid type for `neg`: number, expected an unsigned integer"},
        {[](JsonFields& g) { g.opt_u64("f"); }, "invalid type for `f`: number, expected an unsigned integer"},
        {[](JsonFields& g) { g.opt_string("u"); }, "invalid type for `u`: number, expected a string"},
        {[](JsonFields& g) {
             g.opt_string("u");
             g.string("missing");
         },
         "invalid type for `u`: number, expected a string"},  // the first error is kept
    };
    for (const auto& [read, message] : failures) {
        // A new reader for each case, because a kept error would hide the next one.
        JsonFields g(value);
        read(g);
        auto done = g.finish();
        ASSERT_FALSE(done) << message;
        EXPECT_EQ(done.error().message(), message);
    }

    nlohmann::json list = nlohmann::json::array();
    // A value that isn't an object is accepted here; reads come back empty and finish() reports
    // the type.
    JsonFields not_object(list);
    EXPECT_EQ(not_object.opt_string("a"), std::nullopt);
    EXPECT_EQ(not_object.finish().error().message(), "invalid type: array, expected an object");
}

}  // namespace
}  // namespace corvane
