#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "render_test_support.hpp"
#include "vterm_client.hpp"
#include "zenk/core/screen/screen.hpp"
#include "zenk/render/renderer/pane_delta.hpp"
#include "zenk/render/renderer/pane_render_feed.hpp"
#include "zenk/render/renderer/pane_screen.hpp"

namespace zenk::render {
namespace {

using testing::PaneRect;
using testing::session_with_panes;
using testing::set_option;

// A followed pane as the attach task follows it: the snapshot drawn last,
// the revision it was drawn at, the update it reads the pane into each time,
// and what the client's cursor is known to be.
struct FollowedPane {
    core::Session session;
    core::options::OptionStore options;
    core::TerminalScreen pane;
    std::uint32_t index = 0;
    PaneRenderSnapshot shown;
    PaneScreenUpdate update;
    std::optional<std::uint64_t> drawn;
    std::uint32_t drawn_width = 0;
    std::uint32_t drawn_height = 0;
    bool drawn_alternate = false;

    FollowedPane(std::uint16_t cols, std::uint16_t rows, std::vector<PaneRect> rects, std::uint32_t followed = 0)
        : session(session_with_panes(cols, rows, rects, followed)),
          pane(rects[followed].width, rects[followed].height, 50),
          index(followed),
          shown(*PaneRenderSnapshot::capture(session, options, placement(), pane.screen())) {}

    const core::Pane& placement() const { return session.window().panes[index]; }

    // The whole pane as a full frame draws it, and the cursor.
    std::string full_frame() const {
        return render_pane_screen(session, options, placement(), pane.screen()) +
               render_pane_cursor(session, options, placement(), pane.screen());
    }

    std::optional<PaneDelta> delta(ClientCursor client) {
        const core::Screen& screen = pane.screen();
        const bool whole = !drawn || drawn_width != screen.grid().width() || drawn_height != screen.grid().height() ||
                           drawn_alternate != screen.alternate_active();
        const auto settings = PaneDrawSettings::of(session, options, placement());
        if (!settings) return std::nullopt;
        update.read(screen, whole ? std::nullopt : drawn, &*settings);
        auto delta = shown.apply(*settings, update, client);
        if (delta) {
            drawn = screen.revision();
            drawn_width = screen.grid().width();
            drawn_height = screen.grid().height();
            drawn_alternate = screen.alternate_active();
        }
        return delta;
    }
};

// What our own emulator shows in a rectangle: each cell's text and style,
// then the cursor.
std::string zenk_picture(const core::TerminalScreen& client, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                         std::uint32_t height) {
    std::string out;
    for (std::uint32_t row = y; row < y + height; ++row) {
        const auto line = client.screen().absolute_line_view(client.screen().grid().history_size() + row);
        for (std::uint32_t column = x; column < x + width; ++column) {
            if (!line || column >= line->cells.size()) {
                out += "[ ]";
                continue;
            }
            const core::ScreenCellView& cell = line->cells[column];
            if (cell.padding) {
                out += "[+]";
                continue;
            }
            out += "[" + cell.text + " " + std::to_string(cell.fg) + "/" + std::to_string(cell.bg) + "/" +
                   std::to_string(cell.us) + "/" + std::to_string(cell.attributes) + (cell.link != 0 ? "/link" : "") +
                   "]";
        }
        out += '\n';
    }
    return out + "cursor " + std::to_string(client.screen().cursor_y()) + "," +
           std::to_string(client.screen().cursor_x());
}

TEST(PaneDelta, AnEchoedCharacterCostsTheCharacter) {
    for (const std::uint16_t width : {80, 200}) {
        SCOPED_TRACE(width);
        FollowedPane f(width, 24, {{0, 0, width, 23}});
        f.pane.feed("$ ");
        ASSERT_TRUE(f.delta(ClientCursor::Unknown));
        f.pane.feed("x");
        const auto echoed = f.delta(ClientCursor::AtSnapshot);
        ASSERT_TRUE(echoed);
        EXPECT_EQ(echoed->bytes, "x");
        EXPECT_EQ(echoed->rows_drawn, 1u);
        EXPECT_EQ(echoed->after, ClientCursor::AtSnapshot);

        // A client that drew something else meanwhile is put back in place.
        f.pane.feed("y");
        const auto placed = f.delta(ClientCursor::Unknown);
        EXPECT_EQ(placed->bytes, "\x1b[1;4H\x1b[0my");
        EXPECT_EQ(placed->after, ClientCursor::AtSnapshot);
    }
}

TEST(PaneDelta, OnlyTheChangedCellsOfARowAreDrawn) {
    FollowedPane f(30, 12, {{10, 0, 8, 6}});
    set_option(f.options, testing::session_scope("s"), "status-position", "top");
    f.shown = *PaneRenderSnapshot::capture(f.session, f.options, f.placement(), f.pane.screen());
    f.pane.feed("0\r\n1\r\n2\r\n3");
    ASSERT_TRUE(f.delta(ClientCursor::Unknown));
    EXPECT_EQ(f.shown.top, 1);
    // A styled character in the middle of the fourth row, the cursor left after it.
    f.pane.feed("\x1b[4;4H\x1b[31mX\x1b[0m\x1b[4;2H");
    const auto delta = f.delta(ClientCursor::AtSnapshot);
    ASSERT_TRUE(delta);
    EXPECT_EQ(delta->bytes, "\x1b[5;14H\x1b[31mX\x1b[0m\x1b[5;12H");
    // A cursor move alone: the position alone.
    f.pane.feed("\x1b[2;3H");
    EXPECT_EQ(f.delta(ClientCursor::AtSnapshot)->bytes, "\x1b[3;13H");
    // A wide character over the right half of another is drawn from its
    // first column on, both halves.
    f.pane.feed("\x1b[1;1H\xe4\xb8\xad\xe6\x96\x87");
    ASSERT_TRUE(f.delta(ClientCursor::AtSnapshot));
    f.pane.feed("\x1b[1;4Hz");
    EXPECT_EQ(f.delta(ClientCursor::AtSnapshot)->bytes, "\x1b[2;13H z") << "the cursor ends where the pane's is";
}

// A row that changed in some columns is drawn from those columns alone: the
// links of every one of them go with the delta, after a plain cell and
// between cells of one link alike.
TEST(PaneDelta, TheLinksOfARowsChangedColumnsAreSent) {
    FollowedPane f(20, 6, {{0, 0, 20, 5}});
    f.pane.feed("abcdefghijklmnop");
    ASSERT_TRUE(f.delta(ClientCursor::Unknown));
    f.pane.feed("\x1b[1;3HX\x1b]8;;http://a\x07YY\x1b]8;;http://b\x07ZZ\x1b]8;;\x07");
    const auto delta = f.delta(ClientCursor::AtSnapshot);
    ASSERT_TRUE(delta);
    EXPECT_EQ(delta->rows_drawn, 1u);
    EXPECT_NE(delta->bytes.find("http://a"), std::string::npos) << ::testing::PrintToString(delta->bytes);
    EXPECT_NE(delta->bytes.find("http://b"), std::string::npos) << ::testing::PrintToString(delta->bytes);
}

TEST(PaneDelta, NothingVisibleAndCursorStyleChanges) {
    FollowedPane f(20, 6, {{0, 0, 20, 5}});
    ASSERT_TRUE(f.delta(ClientCursor::Unknown));
    const auto same = f.delta(ClientCursor::AtSnapshot);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->bytes, "");
    EXPECT_FALSE(same->cursor_style_changed);

    f.pane.feed("\x1b[5 q");
    const auto styled = f.delta(ClientCursor::AtSnapshot);
    EXPECT_EQ(styled->bytes, "");
    EXPECT_TRUE(styled->cursor_style_changed);
    EXPECT_EQ(styled->cursor_style, 5u);

    // A client whose cursor is not known gets it back, and a known style.
    const auto unknown = f.delta(ClientCursor::Unknown);
    EXPECT_EQ(unknown->bytes, "\x1b[0m\x1b[1;1H");
    EXPECT_EQ(unknown->after, ClientCursor::AtSnapshot);
}

TEST(PaneDelta, AMovedOrResizedPaneGivesNoDeltaAndKeepsTheSnapshot) {
    FollowedPane f(20, 6, {{0, 0, 4, 3}});
    f.pane.feed("ab\r\ncd");
    ASSERT_TRUE(f.delta(ClientCursor::Unknown));
    const auto rows = f.shown.rows;
    f.session.window_mut().panes[0].width = 5;
    f.pane.feed("x");
    EXPECT_FALSE(f.delta(ClientCursor::AtSnapshot));
    EXPECT_EQ(f.shown.rows, rows);
    f.session.window_mut().panes[0].width = 4;
    f.session.window_mut().panes[0].x = 1;
    EXPECT_FALSE(f.delta(ClientCursor::AtSnapshot));
    // Back in place, the row that changed meanwhile is drawn.
    f.session.window_mut().panes[0].x = 0;
    const auto delta = f.delta(ClientCursor::AtSnapshot);
    ASSERT_TRUE(delta);
    EXPECT_EQ(delta->bytes, "x");
}

// A client of our emulator drawn whole, then with deltas only.
struct DeltaClient {
    FollowedPane& f;
    core::TerminalScreen client;
    ClientCursor cursor = ClientCursor::Unknown;

    std::uint16_t columns;
    std::uint16_t rows;

    DeltaClient(FollowedPane& followed, std::uint16_t client_columns, std::uint16_t client_rows)
        : f(followed), client(client_columns, client_rows, 0), columns(client_columns), rows(client_rows) {
        client.feed(f.full_frame());
    }

    std::string picture(const core::TerminalScreen& screen) const {
        const core::Pane& pane = f.placement();
        return zenk_picture(screen, pane.x, pane.y, pane.width, pane.height);
    }

    // Feeds `bytes` to the pane and draws the delta; the client must show
    // what a full frame shows.
    void step(const std::string& bytes) {
        f.pane.feed(bytes);
        const auto delta = f.delta(cursor);
        ASSERT_TRUE(delta);
        client.feed(delta->bytes);
        cursor = delta->after;
        core::TerminalScreen full(columns, rows, 0);
        full.feed(f.full_frame());
        ASSERT_EQ(picture(client), picture(full)) << "after " << ::testing::PrintToString(bytes);
    }
};

// Rows whose revision moves on with the same cells (the same line scrolled
// in, a row written over with its own text) are not read again; rows that
// only look the same as stored, their style numbers meaning other styles
// since the screen's tables were compacted, are drawn.
TEST(PaneDelta, RowsWithTheSameCellsAreLeftOutUnlessTheirStylesChangedMeaning) {
    FollowedPane f(20, 6, {{0, 0, 20, 5}});
    DeltaClient scrolled(f, 20, 6);
    scrolled.step("same line\r\nsame line\r\nsame line\r\nsame line\r\nsame line");
    scrolled.step("\x1b[2;1Hsame line");
    EXPECT_EQ(f.update.rows.size(), 0u) << "a row written over with its own text";
    scrolled.step("\x1b[5;1H\r\nsame line");
    EXPECT_EQ(f.update.rows.size(), 0u) << "the same line scrolled in";
    scrolled.step("\x1b[3;1Hother");
    EXPECT_EQ(f.update.rows.size(), 1u);

    // Red, green; then red goes, and styles are written over one cell until
    // the tables are compacted: green and the last of them are renumbered.
    FollowedPane g(20, 6, {{0, 0, 20, 5}});
    DeltaClient renumbered(g, 20, 6);
    renumbered.step("\x1b[31mA\r\n\x1b[32mB");
    renumbered.step("\x1b[H\x1b[0mA");
    const core::Grid& grid = g.pane.screen().grid();
    const std::uint32_t green = grid.line(1).cells[0].style;
    const std::uint64_t tables = grid.tables();
    std::string last;
    for (int i = 0; grid.tables() == tables && i < 100000; ++i) {
        const std::string style = "\x1b[38;2;" + std::to_string(i % 256) + ";" + std::to_string(i / 256) + ";7m";
        g.pane.feed("\x1b[4;1H" + style + "X");
        if (grid.tables() == tables) last = style;
    }
    ASSERT_NE(grid.tables(), tables);
    // B again, in the style that now has green's old number.
    g.pane.feed("\x1b[2;1H" + last + "B");
    ASSERT_EQ(grid.line(1).cells[0].style, green) << "the row stores what was read before";
    renumbered.step("");
}

// Random output of styled text (basic, 256 and direct colours, bold and the
// other attributes), wide characters, combining marks, links, erasing,
// scrolling and the alternate screen.
struct RandomOutput {
    bool joined_clusters;  // emoji sequences and jamo, which terminals split differently

    std::string operator()(std::mt19937& rng) const {
        static const std::vector<std::string> portable = {
            "a", "b", " ", "xyz", "\xe4\xb8\xad", "\xe6\x96\x87", "e\xcc\x81", "\xcc\x81", "\xcc\x82",
            "\xc3\xa9", "\xea\xb0\x80", "0123456789", "\t",
        };
        static const std::vector<std::string> joined = {
            "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9", "\xe2\x9d\xa4\xef\xb8\x8f", "\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab",
            "\xf0\x9f\x98\x80",
        };
        static const std::vector<std::string> styles = {
            "\x1b[1m", "\x1b[22m", "\x1b[0m", "\x1b[m", "\x1b[4m", "\x1b[4:3m", "\x1b[7m", "\x1b[3m", "\x1b[2m",
            "\x1b[24m", "\x1b[27m", "\x1b[39m", "\x1b[49m", "\x1b[38;2;10;20;30m", "\x1b[93m", "\x1b[1;38;5;11m",
            "\x1b[31;44m", "\x1b[9m", "\x1b[53m", "\x1b]8;;http://a\x07", "\x1b]8;;\x07",
        };
        static const std::vector<std::string> controls = {
            "\r\n", "\r", "\n", "\x1b[K", "\x1b[1K", "\x1b[2K", "\x1b[H", "\x1b[@", "\x1b[2P", "\x1b[L", "\x1b[M",
            "\x1b[3X", "\x1b[2D", "\x1b[3C", "\b", "\x1b[1S", "\x1b[1T", "\x1b[J", "\x1b[2J", "\x1b[?1049h",
            "\x1b[?1049l", "\x1b[2;5r", "\x1b[r", "\x1b[?25l", "\x1b[?25h",
        };
        std::uniform_int_distribution<int> count(1, 10), kind(0, 9), number(0, 255);
        std::string out;
        for (int i = count(rng); i > 0; --i) {
            switch (kind(rng)) {
                case 0: out += "\x1b[38;5;" + std::to_string(number(rng)) + "m"; break;
                case 1: out += "\x1b[48;5;" + std::to_string(number(rng)) + "m"; break;
                case 2: out += styles[number(rng) % styles.size()]; break;
                case 3: out += controls[number(rng) % controls.size()]; break;
                case 4:
                    out += "\x1b[" + std::to_string(1 + number(rng) % 12) + ";" + std::to_string(1 + number(rng) % 22) +
                           "H";
                    break;
                default:
                    for (int n = 1 + number(rng) % 8; n > 0; --n) {
                        if (joined_clusters && number(rng) % 4 == 0) {
                            out += joined[number(rng) % joined.size()];
                        } else {
                            out += portable[number(rng) % portable.size()];
                        }
                    }
            }
        }
        return out;
    }
};

// After any output the client, drawn first whole and then with deltas only,
// shows what a full frame of the pane shows, cell by cell with every style,
// and the cursor where a full frame puts it: in our emulator and in libvterm,
// in panes on either side of a window and under a window style. Now and
// then something else is drawn on the client (as a status line or a message
// would be), and the next delta must not count on the cursor or the style
// it left.
TEST(PaneDelta, RandomOutputDrawnAsDeltasShowsWhatFullFramesShow) {
    const struct {
        const char* why;
        std::vector<PaneRect> panes;
        std::uint32_t followed;
        const char* window_style;
    } layouts[] = {
        {"one pane inside the window", {{3, 1, 17, 8}}, 0, nullptr},
        {"the left of two panes", {{0, 0, 20, 11}, {21, 0, 20, 11}}, 0, nullptr},
        {"the right of two panes, at the terminal's edge", {{0, 0, 20, 11}, {21, 0, 20, 11}}, 1, nullptr},
        {"under a window style", {{0, 0, 20, 11}, {21, 0, 20, 11}}, 0, "bg=blue,fg=colour200"},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.why);
        const PaneRect& rect = layout.panes[layout.followed];
        for (const bool vterm : {false, true}) {
            SCOPED_TRACE(vterm ? "libvterm" : "our emulator");
            const RandomOutput output{!vterm};
            std::mt19937 rng(20261214);
            for (int round = 0; round < 12; ++round) {
                FollowedPane f(41, 12, layout.panes, layout.followed);
                if (layout.window_style) {
                    set_option(f.options, testing::window_scope("s", 0), "window-active-style", layout.window_style);
                }
                core::TerminalScreen ours(41, 12, 0);
                testing::VtermClient theirs(41, 12);
                auto draw = [&](std::string_view bytes) {
                    if (vterm) {
                        theirs.feed(bytes);
                    } else {
                        ours.feed(bytes);
                    }
                };
                auto picture = [&]() {
                    return vterm ? theirs.picture(rect.x, rect.y, rect.width, rect.height)
                                 : zenk_picture(ours, rect.x, rect.y, rect.width, rect.height);
                };
                draw(f.full_frame());
                ClientCursor client = ClientCursor::Unknown;
                for (int step = 0; step < 50; ++step) {
                    if (rng() % 8 == 0) {
                        // Drawn by someone else: the status row, a cursor and a style left behind.
                        draw("\x1b[12;1H\x1b[1;35mstatus\x1b[3;30H");
                        client = ClientCursor::Unknown;
                    }
                    const std::string bytes = output(rng);
                    f.pane.feed(bytes);
                    const auto delta = f.delta(client);
                    ASSERT_TRUE(delta);
                    draw(delta->bytes);
                    client = delta->after;

                    core::TerminalScreen full_ours(41, 12, 0);
                    testing::VtermClient full_theirs(41, 12);
                    const std::string frame = f.full_frame();
                    std::string expected;
                    if (vterm) {
                        full_theirs.feed(frame);
                        expected = full_theirs.picture(rect.x, rect.y, rect.width, rect.height);
                    } else {
                        full_ours.feed(frame);
                        expected = zenk_picture(full_ours, rect.x, rect.y, rect.width, rect.height);
                    }
                    ASSERT_EQ(picture(), expected) << "round " << round << " step " << step << " output "
                                                   << ::testing::PrintToString(bytes) << " delta "
                                                   << ::testing::PrintToString(delta->bytes);
                }
            }
        }
    }
}


// A feed and clients that follow it: each client is our emulator, drawn
// whole first and then only with what the feed gives it.
struct FedClients {
    FollowedPane f;
    std::optional<PaneRenderFeed> feed;
    struct Client {
        core::TerminalScreen screen;
        std::shared_ptr<PaneFeedPosition> position;
        ClientCursor cursor = ClientCursor::Unknown;
    };
    std::deque<Client> clients;  // references to its clients stay valid

    FedClients(std::uint16_t cols, std::uint16_t rows, std::vector<PaneRect> rects) : f(cols, rows, std::move(rects)) {
        feed.emplace(*PaneDrawSettings::of(f.session, f.options, f.placement()), f.pane.screen());
    }

    Client& join() {
        Client& client = clients.emplace_back(Client{core::TerminalScreen(f.session.window().width,
                                                                          f.session.window().height, 0),
                                                     nullptr, ClientCursor::Unknown});
        EXPECT_TRUE(feed->advance(f.pane.screen()));
        client.screen.feed(f.full_frame());
        client.position = feed->follow();
        return client;
    }

    PaneCatchUp catch_up(Client& client) {
        EXPECT_TRUE(feed->advance(f.pane.screen()));
        PaneCatchUp caught = feed->catch_up(*client.position, client.cursor, &f.pane.screen().hyperlinks());
        client.screen.feed(caught.delta.bytes);
        client.cursor = caught.delta.after;
        return caught;
    }

    std::string picture(const core::TerminalScreen& screen) const {
        const core::Pane& pane = f.placement();
        return zenk_picture(screen, pane.x, pane.y, pane.width, pane.height);
    }
    std::string expected() const {
        core::TerminalScreen full(f.session.window().width, f.session.window().height, 0);
        full.feed(f.full_frame());
        return picture(full);
    }
};

// One feed draws the pane for clients that catch up at different times
// (after every step, after several, after more than the feed keeps, with
// something else drawn on them meanwhile): each shows what a full frame
// shows once it has caught up.
TEST(PaneRenderFeed, FollowersThatCatchUpAtDifferentTimesShowWhatFullFramesShow) {
    const RandomOutput output{true};
    std::mt19937 rng(20261228);
    for (int round = 0; round < 6; ++round) {
        FedClients fed(41, 12, {{3, 1, 17, 8}});
        for (int i = 0; i < 4; ++i) fed.join();
        for (int step = 0; step < 80; ++step) {
            fed.f.pane.feed(output(rng));
            // Client 0 catches up every step, the others now and then;
            // client 3 seldom, so that the feed has let its steps go.
            for (std::size_t c = 0; c < fed.clients.size(); ++c) {
                const int every[] = {1, 3, 7, 40};
                if (step % every[c] != 0 && rng() % 5 != 0) continue;
                auto& client = fed.clients[c];
                if (rng() % 9 == 0) {
                    client.screen.feed("\x1b[12;1H\x1b[1;35mstatus\x1b[3;30H");
                    client.cursor = ClientCursor::Unknown;
                }
                fed.catch_up(client);
                ASSERT_EQ(fed.picture(client.screen), fed.expected()) << "round " << round << " step " << step
                                                                      << " client " << c;
            }
        }
    }
}

// A client at the current version is sent an echoed character as it is;
// the steps go once every follower has them, and a follower that is
// dropped holds none back.
TEST(PaneRenderFeed, StepsAreSentOnceAndKeptOnlyWhileSomeoneNeedsThem) {
    FedClients fed(80, 24, {{0, 0, 80, 23}});
    fed.f.pane.feed("$ ");
    auto& first = fed.join();
    fed.catch_up(first);
    fed.f.pane.feed("x");
    EXPECT_EQ(fed.catch_up(first).delta.bytes, "x");
    EXPECT_EQ(fed.feed->kept_bytes(), 0u) << "the only follower has the step";

    auto& second = fed.join();
    fed.f.pane.feed("y");
    EXPECT_EQ(fed.catch_up(fed.clients[0]).delta.bytes, "y");
    EXPECT_EQ(fed.feed->kept_bytes(), 1u) << "kept for the second follower";
    fed.f.pane.feed("z");
    const PaneCatchUp both = fed.catch_up(fed.clients[1]);
    EXPECT_EQ(both.delta.bytes, "\x1b[0m\x1b[1;4Hyz") << "two steps joined, from where the first one starts";
    EXPECT_EQ(fed.picture(second.screen), fed.expected());
    EXPECT_EQ(fed.feed->kept_bytes(), 1u) << "the first follower still needs the last step";
    fed.clients[0].position.reset();
    fed.f.pane.feed("w");
    fed.catch_up(fed.clients[1]);
    EXPECT_EQ(fed.feed->kept_bytes(), 0u) << "a dropped follower needs nothing";
}

// A follower left further behind than the feed keeps steps for (its
// terminal slow while the pane printed screenfuls) is drawn the whole pane,
// and what the feed keeps stays bounded meanwhile.
TEST(PaneRenderFeed, AFollowerLeftFarBehindIsDrawnThePaneWhole) {
    FedClients fed(20, 6, {{0, 0, 20, 5}});
    auto& quick = fed.join();
    fed.join();
    for (int i = 0; i < 200; ++i) {
        fed.f.pane.feed("\x1b[3" + std::to_string(i % 8) + "mline " + std::to_string(i) + " of output\r\n");
        fed.catch_up(quick);
        EXPECT_LE(fed.feed->kept_bytes(), 4u * 5 * 20 + 4096);
    }
    fed.clients[1].screen.feed("\x1b[2;3Hstale");
    const PaneCatchUp whole = fed.catch_up(fed.clients[1]);
    EXPECT_EQ(whole.delta.rows_drawn, 5u);
    EXPECT_EQ(fed.picture(fed.clients[1].screen), fed.expected());
}

// A pane as large as the largest window that shows a prompt holds the cells
// it shows, not a cell per column.
TEST(PaneRenderFeed, ALargePaneThatShowsLittleHoldsLittle) {
    FedClients fed(2000, 1000, {{0, 0, 2000, 999}});
    fed.f.pane.feed("$ ls\r\nfile\r\n$ ");
    auto& client = fed.join();
    fed.catch_up(client);
    fed.f.pane.feed("x");
    EXPECT_EQ(fed.catch_up(client).delta.bytes, "x");
    std::size_t cells = 0;
    for (const auto& row : fed.feed->snapshot().rows) cells += row.capacity();
    EXPECT_LT(cells, 1000u);
}
}  // namespace
}  // namespace zenk::render
