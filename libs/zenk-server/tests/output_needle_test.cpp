#include "sdk/output_needle.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace zenk::server {
namespace {

using core::events::OutputGap;
using core::events::OutputRing;

std::span<const std::uint8_t> span_of_text(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

OutputNeedle needle_of(std::string_view text) {
    auto view = span_of_text(text);
    return OutputNeedle(std::vector<std::uint8_t>(view.begin(), view.end()));
}

// Feeds the chunks in order; the index of the chunk the needle ended in.
int matched_in(OutputNeedle& needle, std::initializer_list<std::string_view> chunks) {
    int index = 0;
    for (auto chunk : chunks) {
        if (needle.observe_bytes(span_of_text(chunk))) return index;
        ++index;
    }
    return -1;
}

TEST(OutputNeedle, FindsTheNeedleWhereverTheChunksSplitIt) {
    struct Case {
        const char* why;
        std::string_view needle;
        std::initializer_list<std::string_view> chunks;
        int matched;
    };
    const Case cases[] = {
        {"three bytes end one chunk, two start the next", "hello", {"say hel", "lo!"}, 1},
        {"one byte per chunk", "abc", {"a", "b", "c"}, 2},
        {"an empty chunk between keeps what was seen", "abc", {"ab", "", "c"}, 2},
        {"a mismatch that restarts inside a partial match", "aab", {"aa", "ab"}, 1},
        {"overlapping starts: the longest one that still fits is kept", "abab c", {"ababab", " c"}, 1},
        {"a prefix seen and broken, then the whole needle", "needle", {"need", "x needle"}, 1},
        {"never there", "zz", {"z", "yz", "y"}, -1},
        {"the needle inside one chunk", "mid", {"a middle"}, 0},
    };
    for (const auto& c : cases) {
        auto needle = needle_of(c.needle);
        EXPECT_EQ(matched_in(needle, c.chunks), c.matched) << c.why;
    }
}

TEST(OutputNeedle, CarriesAtMostTheNeedleLessOneByte) {
    auto one = needle_of("x");
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(one.observe_bytes(span_of_text("abc")));
    EXPECT_EQ(one.carried(), 0u);

    auto four = needle_of("abcd");
    EXPECT_FALSE(four.observe_bytes(span_of_text("zzabc")));
    EXPECT_EQ(four.carried(), 3u);
    EXPECT_FALSE(four.observe_bytes(span_of_text("")));
    EXPECT_EQ(four.carried(), 3u);
}

TEST(OutputNeedle, LongRepetitiveNeedleOverNearMissesStaysLinear) {
    // Every position of the output matches all but the needle's last byte:
    // rescanning the carried bytes at each chunk would be quadratic.
    std::string needle_text(65536, 'a');
    needle_text.back() = 'b';
    auto needle = needle_of(needle_text);
    const std::string chunk(4096, 'a');
    for (int i = 0; i < 2048; ++i) ASSERT_FALSE(needle.observe_bytes(span_of_text(chunk)));
    EXPECT_EQ(needle.carried(), needle_text.size() - 1);
    EXPECT_TRUE(needle.observe_bytes(span_of_text("b")));
}

// Gaps, made by a small ring that a reader falls behind.
struct GapFixture {
    OutputRing ring{2, 1024};
    core::events::OutputCursor cursor{0, 0};
    void push(std::string_view text) { ring.push(std::vector<std::uint8_t>(text.begin(), text.end())); }
    core::events::OutputCursorItem next() { return *ring.poll_cursor(cursor); }
};

TEST(OutputNeedle, AGapKeepsMatchingInTheLostStretch) {
    GapFixture f;
    auto needle = needle_of("WXYZ");
    f.push("..WX");
    EXPECT_FALSE(needle.observe_item(f.next()));
    f.push("YZ..");  // lost: the needle ends in it
    f.push("a");
    f.push("b");
    auto gap = f.next();
    ASSERT_TRUE(std::holds_alternative<OutputGap>(gap));
    EXPECT_EQ(std::string(lost_output(std::get<OutputGap>(gap)).begin(), lost_output(std::get<OutputGap>(gap)).end()),
              "YZ..");
    EXPECT_TRUE(needle.observe_item(gap));
}

TEST(OutputNeedle, ANeedleStraddlingALostStretchIsNotFoundAcrossIt) {
    // The snapshot keeps only the newest bytes: the start of the lost stretch
    // is gone, so what was seen before it is forgotten.
    OutputRing ring{2, 4};
    core::events::OutputCursor cursor{0, 0};
    auto push = [&](std::string_view text) { ring.push(std::vector<std::uint8_t>(text.begin(), text.end())); };
    auto needle = needle_of("ABCD");
    push("xxAB");
    EXPECT_FALSE(needle.observe_item(*ring.poll_cursor(cursor)));
    push("zzzzCD");  // lost, and only its last four bytes are kept
    push("1");
    push("2");
    auto gap = *ring.poll_cursor(cursor);
    ASSERT_TRUE(std::holds_alternative<OutputGap>(gap));
    EXPECT_FALSE(lost_output_is_continuous(std::get<OutputGap>(gap)));
    EXPECT_FALSE(needle.observe_item(gap));
    EXPECT_EQ(needle.carried(), 0u);
}

TEST(OutputNeedle, TheChunksAReaderResumesWithAreNotSeenTwice) {
    GapFixture f;
    auto needle = needle_of("cc");
    f.push("a");
    EXPECT_FALSE(needle.observe_item(f.next()));
    f.push("b");
    f.push("c");  // the reader resumes here after the gap
    f.push("c");
    auto gap = f.next();
    ASSERT_TRUE(std::holds_alternative<OutputGap>(gap));
    EXPECT_FALSE(needle.observe_item(gap));  // the lost stretch is "b" alone
    EXPECT_FALSE(needle.observe_item(f.next()));
    EXPECT_TRUE(needle.observe_item(f.next()));
}

}  // namespace
}  // namespace zenk::server
