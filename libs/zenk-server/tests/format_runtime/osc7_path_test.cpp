/*
 * Checks how the path a pane reports becomes a directory: a file URL loses its host, query and
 * fragment and is percent-decoded, other text is only trimmed, and a report without a path gives
 * nullopt.
 */
#include "format_runtime/osc7_path.hpp"

#include <gtest/gtest.h>

namespace zenk::server::format_runtime::path {
namespace {

TEST(Osc7Path, ReportsToDirectories) {
    struct Case {
        std::string report;
        std::optional<std::string> expected;
        const char* why;
    };
    const Case cases[] = {
        {"file://box/home/user/my%20dir", "/home/user/my dir", "host dropped, path decoded"},
        {"file:///tmp/a", "/tmp/a", "empty host"},
        {"file://box/tmp/a?x=1#top", "/tmp/a", "query and fragment dropped"},
        {"file://box/tmp/a#top?x", "/tmp/a", "fragment first"},
        {"file://box", std::nullopt, "a host alone"},
        {"file://", std::nullopt, "the scheme alone"},
        {"file://box/%", "/%", "a lone % stays"},
        {"  /plain path/x%20y \t", "/plain path/x%20y", "a plain path: trimmed, not decoded"},
        {"/data/100%", "/data/100%", "a plain path ending in %"},
        {" \n ", std::nullopt, "white space only"},
        {"", std::nullopt, "nothing reported"},
    };
    for (const auto& c : cases) EXPECT_EQ(pane_path_from_osc7(c.report), c.expected) << c.why;
}

TEST(Osc7Path, PercentDecoding) {
    EXPECT_EQ(percent_decode("a%2Fb%2fc"), "a/b/c");
    // An escape needs two hex digits, so %zz and the cut-off %4 stay as they are.
    EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
    EXPECT_EQ(percent_decode("%C3%A9"), "\xc3\xa9");
    // A lone FF byte is not valid UTF-8 and becomes U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(percent_decode("x%FFy"), "x\xef\xbf\xbdy");
}

}  // namespace
}  // namespace zenk::server::format_runtime::path
