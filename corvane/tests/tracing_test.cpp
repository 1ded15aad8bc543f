/*
 * Parses comma-separated log directives into a filter that decides by level and target, and
 * formats single log lines with or without color. Where several directives match a target, the
 * longest one wins.
 */
#include "corvane/output/tracing.hpp"

#include <gtest/gtest.h>

namespace corvane::output {
namespace {

TEST(LogFilter, DirectivesSelectByLongestTarget) {
    auto filter = LogFilter::parse("warn,corvane::api=debug,corvane::api::ws=off");
    ASSERT_TRUE(filter);
    // No directive names hyper, so the bare "warn" applies.
    EXPECT_TRUE(filter->enabled(Level::Warn, "hyper::client"));
    EXPECT_FALSE(filter->enabled(Level::Info, "hyper::client"));
    EXPECT_TRUE(filter->enabled(Level::Debug, "corvane::api::http"));
    EXPECT_FALSE(filter->enabled(Level::Trace, "corvane::api::http"));
    // Both corvane::api=debug and the longer corvane::api::ws=off match; the longer one silences
    // even errors.
    EXPECT_FALSE(filter->enabled(Level::Error, "corvane::api::ws"));
}

TEST(LogFilter, TargetAloneEnablesEverythingBelowIt) {
    auto filter = LogFilter::parse("corvane::api");
    ASSERT_TRUE(filter);
    EXPECT_TRUE(filter->enabled(Level::Trace, "corvane::api"));
    EXPECT_FALSE(filter->enabled(Level::Error, "other"));
}

TEST(LogFilter, UnparsableDirectivesAreRefused) {
    for (const char* bad : {"corvane=loud", "=info", "a b", "x[span]=info"}) {
        EXPECT_FALSE(LogFilter::parse(bad)) << bad;
    }
    // Level names ignore case, and empty parts between commas are skipped.
    EXPECT_TRUE(LogFilter::parse("INFO,,"));
}

TEST(LogFilter, DefaultIsInfo) {
    LogFilter info = LogFilter::info();
    EXPECT_TRUE(info.enabled(Level::Info, "anything"));
    EXPECT_FALSE(info.enabled(Level::Debug, "anything"));
}

TEST(LogLine, LevelTargetMessageAndFields) {
    // The level is right-aligned to five characters, hence the blank before INFO.
    EXPECT_EQ(format_log_line(Level::Info, "corvane::api", "connected", {{"host", "x"}}, false),
              " INFO corvane::api: connected host=x\n");
    EXPECT_EQ(format_log_line(Level::Error, "ws", "closed", {}, true),
              "\x1b[31mERROR\x1b[0m \x1b[2mws\x1b[0m\x1b[2m:\x1b[0m closed\n");
}

}  // namespace
}  // namespace corvane::output
