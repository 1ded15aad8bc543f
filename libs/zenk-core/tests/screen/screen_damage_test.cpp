// What a renderer learns from a screen: which rows each feed changed, the
// rows changed since a revision, and copies that are made only on request.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "zenk/core/input/terminal_screen.hpp"

namespace zenk::core {
namespace {

using Rows = std::vector<std::uint32_t>;

static_assert(!std::is_copy_constructible_v<Screen>, "a screen holds its history: copy it with copy()");
static_assert(!std::is_copy_constructible_v<Grid>);
static_assert(!std::is_copy_constructible_v<TerminalScreen>);
// With copying ruled out, moving is how a screen changes hands, and noexcept means a container
// that moves its elements while growing cannot be stopped halfway.
static_assert(std::is_nothrow_move_constructible_v<Screen>);

TEST(ScreenDamage, FeedReportsTheRowsItChanged) {
    // One terminal runs through all the cases in order, so each starts from the cursor, region and
    // contents the last one left. A new case in the middle can change the rows that later ones
    // report.
    TerminalScreen t(10, 4, 100);
    // Expected rows count from 0 while the escape sequences count from 1, so "\x1b[3;5H" writes to
    // row 2. The region case ends with "\x1b[r" to give the following cases the full screen back.
    const struct {
        const char* input;
        Rows rows;
        const char* why;
    } cases[] = {
        {"abc", {0}, "a write"},
        {"\x1b[3;5Hx", {2}, "a write elsewhere"},
        {"\x1b[H\x1b[2B\x1b[C", {}, "cursor movement changes no row"},
        {"\x1b[2;1H\x1b[K", {1}, "an erase, even of a blank row"},
        {"\x1b[4H\n", {0, 1, 2, 3}, "a scroll moves every row"},
        {"\x1b[2;3r\x1b[3H\n\x1b[r", {1, 2}, "a scroll inside a region"},
        {"\x1b[?1049h", {0, 1, 2, 3}, "the alternate screen"},
        {"\x1b]0;title\a", {}, "a title"},
    };
    for (const auto& c : cases) EXPECT_EQ(t.feed(c.input).rows, c.rows) << c.why;
}

TEST(ScreenDamage, FeedReportsTitleAndBells) {
    TerminalScreen t(10, 2, 0);
    // The first \a ends the title sequence and is not a bell; the two after it are, which gives 2.
    FeedSummary s = t.feed("\x1b]0;one\a\a\a");
    EXPECT_TRUE(s.title_changed);
    EXPECT_EQ(s.bells, 2u);
    s = t.feed("\x1b]2;one\x1b\\x");
    EXPECT_FALSE(s.title_changed) << "the same title again";
    EXPECT_EQ(s.bells, 0u);
    // The current title "one" is pushed before "two" is set, so the pop in the next feed has
    // something to restore.
    EXPECT_TRUE(t.feed("\x1b[22;0t\x1b]0;two\a").title_changed);
    EXPECT_TRUE(t.feed("\x1b[23;0t").title_changed) << "popped back to one";
    EXPECT_EQ(t.screen().title(), "one");
    // The \a that ended the "two" title is no bell either, so the total is still the 2 from the
    // first feed.
    EXPECT_EQ(t.screen().take_bell_count(), 2u) << "the owner's count is not consumed by the summary";
}

TEST(ScreenDamage, VisibleRowsSinceCopiesOnlyChangedRows) {
    TerminalScreen t(10, 3, 100);
    t.feed("one\r\ntwo\r\nthree");
    // Asking since revision 0 returns the whole screen, which is how a renderer that has drawn
    // nothing yet starts.
    const VisibleRowsUpdate all = t.screen().visible_rows_since(0);
    ASSERT_EQ(all.rows.size(), 3u);
    EXPECT_EQ(all.width, 10u);
    EXPECT_EQ(all.height, 3u);

    // The revision in one update is the starting point for the next request. Nothing has changed
    // since, so the first such request is empty.
    const std::uint64_t drawn = all.revision;
    EXPECT_TRUE(t.screen().visible_rows_since(drawn).rows.empty());
    // Overwrites the first two letters of "two", so the row holds "TWo": three stored cells on a
    // screen ten columns wide, the last one untouched.
    t.feed("\x1b[2;1H\x1b[1;32mTW");
    const VisibleRowsUpdate update = t.screen().visible_rows_since(drawn);
    ASSERT_EQ(update.rows.size(), 1u);
    const ChangedRow& row = update.rows[0];
    EXPECT_EQ(row.y, 1u);
    EXPECT_GT(row.revision, drawn);
    ASSERT_EQ(row.cells.size(), 3u) << "only the stored cells";
    EXPECT_EQ(row.cells[0].text(), "T");
    EXPECT_EQ(row.cells[0].fg, colour::green);
    EXPECT_EQ(row.cells[2].text(), "o");
    EXPECT_EQ(update.revision, t.screen().revision());

    t.resize(12, 3);
    EXPECT_EQ(t.screen().visible_rows_since(update.revision).rows.size(), 3u) << "a resize redraws every row";
}

TEST(ScreenCopies, CopyIsDeepAndComplete) {
    TerminalScreen t(12, 3, 50);
    // Gives each compared part some content: on three rows the third line break pushes h0 into the
    // history, then come a coloured word, a pushed title, a link and the alternate screen with its
    // own text.
    t.feed("h0\r\nh1\r\nh2\r\n\x1b[31mred\x1b]0;t\a\x1b[22;0t\x1b]8;;http://e\x1b\\link\x1b[?1049halt");
    const Screen copy = t.screen().copy();
    CaptureRange all;
    all.start_at_top = true;
    const RenderOptions options{RenderOptions::kEscapeSequences};
    EXPECT_EQ(copy.capture_transcript(all, options), t.screen().capture_transcript(all, options));
    EXPECT_EQ(copy.capture_saved_transcript(all, options), t.screen().capture_saved_transcript(all, options));
    EXPECT_EQ(copy.title_stack(), t.screen().title_stack());
    EXPECT_EQ(copy.cursor_x(), t.screen().cursor_x());
    EXPECT_EQ(copy.hyperlinks().size(), 1u);

    // Leaves the alternate screen and clears the history in the original alone. A copy sharing
    // storage with it would lose its history line here.
    t.feed("\x1b[?1049l\x1b[3J");
    EXPECT_TRUE(copy.alternate_active()) << "the copy does not follow the original";
    EXPECT_EQ(copy.grid().history_size(), 1u);
}

TEST(ScreenCopies, ViewportCopyTakesTitleStackAndLinksOnlyWhenAsked) {
    TerminalScreen t(10, 2, 10);
    std::string links;
    // These 20 links are opened one after another with no text between them, so no cell carries
    // them. Together with the one under the "k" they make the 21 counted below.
    for (int i = 0; i < 20; ++i) links += "\x1b]8;;http://e/" + std::to_string(i) + "\x1b\\";
    t.feed(links + "\x1b]8;;http://e/kept\x1b\\k\x1b]8;;\x1b\\\r\n\x1b]0;t\a\x1b[22;0t\x1b[22;0t");
    ASSERT_EQ(t.screen().hyperlinks().size(), 21u);

    const Screen plain = t.screen().clone_viewport(0, 0, 0);
    EXPECT_TRUE(plain.title_stack().empty());
    EXPECT_EQ(plain.hyperlinks().size(), 0u);
    EXPECT_EQ(plain.title(), "t");

    const Screen full = t.screen().clone_viewport(0, 0, 0, {.title_stack = true, .hyperlinks = true});
    EXPECT_EQ(full.title_stack().size(), 2u);
    ASSERT_EQ(full.hyperlinks().size(), 1u) << "only the link a copied cell carries";
    // The link number is read from the copy's own cell and looked up in the copy's own table, so
    // it need not equal the number used in the original.
    const std::uint32_t link = full.grid().cell(0, 0).link;
    EXPECT_EQ(full.hyperlink_uri(link), "http://e/kept");
    const RenderOptions options{RenderOptions::kEscapeSequences};
    EXPECT_EQ(full.capture_transcript({}, options), "\x1b]8;;http://e/kept\x1b\\k\x1b]8;;\x1b\\\n\n");
    EXPECT_EQ(plain.capture_transcript({}, options), "k\n\n") << "a link the copy does not know is no link";
}

TEST(ScreenCopies, TerminalScreenTakesAClock) {
    std::int64_t now = 1000;
    // The clock captures now by reference, so assigning to now moves the terminal's time on
    // between feeds.
    TerminalScreen t(10, 2, 10, [&] { return now; });
    t.feed("a\r\n");
    now = 2000;
    t.feed("b\r\n");
    EXPECT_EQ(t.screen().grid().line_info(0)->time, 2000) << "pushed into the history at 2000";
    EXPECT_EQ(t.screen().absolute_line_view(1)->time, 2000);
    EXPECT_EQ(t.screen().grid().line_info(2)->time, 2000);
}

}  // namespace
}  // namespace zenk::core

namespace zenk::core {
namespace {

// A pane program that opens links with huge URIs must not make the screen
// (or a copy of its viewport) hold them all.
TEST(ScreenHyperlinks, HugeLinksStayBounded) {
    TerminalScreen t(80, 24, 2000);
    // Links of 1 MB of 0xFF bytes (each would take 4 MB encoded), and links
    // just under the length limit, many more than the table may hold.
    const std::string huge = "\x1b]8;;" + std::string(InputParser::kStringLimit - 3, '\xFF') + "\x1b\\x";
    for (int i = 0; i < 5; ++i) t.feed(huge);
    EXPECT_EQ(t.screen().hyperlinks().size(), 0u) << "too long: refused";
    EXPECT_EQ(t.screen().grid().cell(0, 0).link, 0u);
    const std::string uri(60'000, 'u');
    // The number at the end makes each URI distinct, so no two can share an entry. Together the
    // 100 links offer about 6 MB of text.
    for (int i = 0; i < 100; ++i) t.feed("\x1b]8;;" + uri + std::to_string(i) + "\x1b\\y\x1b]8;;\x1b\\");
    EXPECT_LE(t.screen().hyperlinks().bytes(), Hyperlinks::max_bytes);
    // Five x and 100 y make 105 characters; on 80 columns the last one, index 104, falls on row 1,
    // column 24. Column 25 was never written.
    EXPECT_NE(t.screen().grid().cell(1, 24).link, 0u) << "the newest link (the 105th character) is kept";
    EXPECT_EQ(t.screen().grid().cell(1, 25).link, 0u);
    const Screen copy = t.screen().clone_viewport(0, 0, 0, {.hyperlinks = true});
    EXPECT_LE(copy.hyperlinks().bytes(), t.screen().hyperlinks().bytes());
}

}  // namespace
}  // namespace zenk::core
