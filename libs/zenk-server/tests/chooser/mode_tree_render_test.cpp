// Drawing a chooser: the overlay's geometry, the shortcut column, the row
// texts with their tree guides and marks, the preview title, and the preview
// of panes and of windows laid out as columns.
#include "chooser/mode_tree_render.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "chooser/mode_tree_preview.hpp"
#include "mode_tree/mode_tree_state.hpp"
#include "state/server_state.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/core/utf8/utf8_config.hpp"
#include "zenk/core/window/window.hpp"
#include "zenk/render/renderer/format_draw.hpp"

namespace zenk::server {
namespace {

namespace render_ns = mode_tree_render;
namespace preview_ns = mode_tree_preview;

// Draws choosers and previews from hand-made rows and small server states, then checks geometry,
// row texts and cells. The row tests skip the real builder: helpers fill the items and pass them
// to finalize, which works out the visible rows from the chooser's expanded keys. The preview
// tests feed bytes to a pane's terminal, ask for the preview lines and draw them into cells,
// because those lines are markup and not plain text. All helpers use session "a", so the state and
// the chooser must agree on that name.
proto::SessionName render_session_name(std::string_view text) { return *proto::SessionName::make(text); }

// A state with session "a" whose current window is width x height.
ServerState render_state_with_window(std::uint16_t width, std::uint16_t height, bool status) {
    ServerState state;
    const proto::SessionName name = render_session_name("a");
    EXPECT_TRUE(state.sessions.create_session_with_base_index(name, {80, 24}, 0));
    core::Window* window = state.sessions.session_mut(name)->window_at_mut(0);
    // The size is written straight onto the window after the session was created at 80x24. That
    // lets a width or height of 0 reach the geometry code without asking session creation for it.
    window->width = width;
    window->height = height;
    // The status line is on unless it is turned off, so only the cases without one need the
    // option.
    if (!status) {
        EXPECT_TRUE(state.options.set_by_name(proto::OptionScopeSelector{name}, "status", "off",
                                              proto::SetOptionMode::Replace, false, false, false));
    }
    return state;
}

ModeTreeBuild render_flat_build(std::size_t rows) {
    std::map<std::string, ModeTreeItem> items;
    std::vector<std::string> roots;
    for (std::size_t i = 0; i < rows; ++i) {
        ModeTreeItem item;
        item.key = "r" + std::to_string(i);
        item.line = "row " + std::to_string(i);
        // The key is copied to the roots before the item is moved into the map, as the moved
        // item's strings can no longer be relied on.
        roots.push_back(item.key);
        items.emplace(item.key, std::move(item));
    }
    // The default chooser has no filter, and the rows have no children, so each row ends up
    // visible in the order of the roots.
    return mode_tree::finalize(std::move(items), std::move(roots), ModeTreeClientState{});
}

ModeTreeClientState render_chooser(ModeTreePreview preview) {
    ModeTreeClientState chooser = mode_tree::state_for_launch(ModeTreeLaunch{}, render_session_name("a"));
    chooser.preview = preview;
    return chooser;
}

// The window's height is its panes' rows: the status line is not part of it.
TEST(ModeTreeRender, Geometry) {
    struct Case {
        const char* reason;
        std::uint16_t width;
        std::uint16_t height;
        bool status;
        ModeTreePreview preview;
        std::size_t rows;
        std::optional<render_ns::OverlayGeometry> expect;
        // Cases that leave this out keep the status line where it is by default.
        bool status_on_top = false;
    };
    using G = render_ns::OverlayGeometry;
    // In the first case the 23 rows split into 14 for the list and 9 for the preview. The frame's
    // lines are rows 14 and 22, which leaves 7 between them, and 80 columns less 2 on each side
    // leave 76. Frame rows count from the top of the area: they stay 14 and 22 when the area
    // starts at row 1. With four columns 4 - 4 leaves no content column, and a preview of two rows
    // is used up by the frame.
    const Case cases[] = {
        {"80x23 under a status line, normal preview, 30 rows", 80, 23, true, ModeTreePreview::Normal, 30,
         G{80, 0, 23, 14, 9, 14, 22, 7, 76, 2}},
        {"the status line on top: the area starts below it", 80, 23, true, ModeTreePreview::Normal, 30,
         G{80, 1, 23, 14, 9, 14, 22, 7, 76, 2}, true},
        {"10 rows, big preview", 80, 10, true, ModeTreePreview::Big, 30, G{80, 0, 10, 2, 8, 2, 9, 6, 76, 2}},
        {"no preview takes the whole area", 80, 24, false, ModeTreePreview::Off, 3,
         G{80, 0, 24, 24, 0, std::nullopt, std::nullopt, 0, 0, 2}},
        {"status on top but off: no row above", 80, 24, false, ModeTreePreview::Off, 3,
         G{80, 0, 24, 24, 0, std::nullopt, std::nullopt, 0, 0, 2}, true},
        {"two preview rows: frame only", 80, 4, true, ModeTreePreview::Big, 30, G{80, 0, 4, 2, 2, 2, 3, 0, 0, 2}},
        {"four columns: frame without content columns", 4, 23, true, ModeTreePreview::Normal, 30,
         G{4, 0, 23, 14, 9, 14, 22, 7, 0, 2}},
        {"one column: no frame", 1, 23, true, ModeTreePreview::Normal, 30,
         G{1, 0, 23, 14, 9, std::nullopt, std::nullopt, 0, 0, 2}},
        {"no column: nothing", 0, 23, true, ModeTreePreview::Normal, 30, std::nullopt},
        {"no row: nothing", 80, 0, true, ModeTreePreview::Normal, 30, std::nullopt},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh state, so a size or an option set for one case cannot carry over
        // to the next.
        ServerState state = render_state_with_window(c.width, c.height, c.status);
        if (c.status_on_top) {
            ASSERT_TRUE(state.options.set_by_name(proto::OptionScopeSelector{render_session_name("a")},
                                                  "status-position", "top", proto::SetOptionMode::Replace, false,
                                                  false, false));
        }
        EXPECT_EQ(render_ns::overlay_geometry(state, render_chooser(c.preview), render_flat_build(c.rows)), c.expect)
            << c.reason;
    }
    // This state has no session "a", although the chooser names it.
    ServerState empty;
    EXPECT_EQ(render_ns::render_mode_tree_overlay(empty, render_chooser(ModeTreePreview::Normal), render_flat_build(3)),
              "")
        << "a chooser whose session is gone draws nothing";
}

TEST(ModeTreeRender, ShortcutColumn) {
    const ServerState state = render_state_with_window(80, 24, true);
    const ModeTreeClientState chooser = render_chooser(ModeTreePreview::Normal);
    const core::Utf8Config& utf8 = core::Utf8Config::defaults();
    // Rows 0 to 9 need "(0) ", which is 4 columns. The eleventh row brings the first "(M-a) " and
    // widens the column to 6 for every row; an empty list needs no column.
    EXPECT_EQ(render_ns::shortcut_column_width(state, chooser, render_flat_build(10), utf8), 4u);
    EXPECT_EQ(render_ns::shortcut_column_width(state, chooser, render_flat_build(11), utf8), 6u);
    EXPECT_EQ(render_ns::shortcut_column_width(state, chooser, render_flat_build(0), utf8), 0u);
    const ModeTreeBuild build = render_flat_build(50);
    // The short label is padded to the full column of 6, so the texts line up with those after
    // "(M-c) ".
    EXPECT_EQ(render_ns::row_text(state, chooser, build, 3, 6, utf8), "(3)   row 3");
    EXPECT_EQ(render_ns::row_text(state, chooser, build, 12, 6, utf8), "(M-c) row 12");
    EXPECT_EQ(render_ns::row_text(state, chooser, build, 40, 6, utf8), "row 40") << "no shortcut, no indent";
    EXPECT_EQ(render_ns::row_text(state, chooser, build, 50, 6, utf8), "") << "past the end";
}

// s: windows 0 (panes 0, 1) and 1 (pane 0); t: window 0 without panes.
ModeTreeBuild render_tree_build(const ModeTreeClientState& chooser) {
    std::map<std::string, ModeTreeItem> items;
    // The line is set to the key, so the expected texts show which row was drawn. Nothing works
    // out the depth or the links: parent, children and depth given here must agree with each
    // other.
    auto add = [&](std::string key, std::optional<std::string> parent, std::vector<std::string> children,
                   std::size_t depth) {
        ModeTreeItem item;
        item.key = key;
        item.line = key;
        item.parent = std::move(parent);
        item.children = std::move(children);
        item.depth = depth;
        items.emplace(key, std::move(item));
    };
    add("s", std::nullopt, {"s0", "s1"}, 0);
    add("s0", "s", {"s0p0", "s0p1"}, 1);
    add("s0p0", "s0", {}, 2);
    add("s0p1", "s0", {}, 2);
    add("s1", "s", {"s1p0"}, 1);
    add("s1p0", "s1", {}, 2);
    add("t", std::nullopt, {"t0"}, 0);
    add("t0", "t", {}, 1);
    add("u", std::nullopt, {}, 0);
    // The chooser passed in decides which rows are visible, so a test that changes the expanded
    // keys must call this helper again.
    return mode_tree::finalize(std::move(items), {"s", "t", "u"}, chooser);
}

TEST(ModeTreeRender, GuidesAndExpandMarks) {
    const ServerState state = render_state_with_window(80, 24, true);
    ModeTreeClientState chooser = render_chooser(ModeTreePreview::Normal);
    // An empty key format gives the rows no shortcuts, so the texts begin with the guides. The
    // column width passed below is 0 to match.
    chooser.key_format = "";
    chooser.expanded = {"s", "s0", "s1", "t"};
    chooser.tree_level = ModeTreeLevel::Windows;
    const ModeTreeBuild build = render_tree_build(chooser);
    // The expected texts are looked up by row number, so a wrong order stops the test here instead
    // of failing in every row.
    ASSERT_EQ(build.visible, (std::vector<std::string>{"s", "s0", "s0p0", "s0p1", "s1", "s1p0", "t", "t0", "u"}));
    const core::Utf8Config& utf8 = core::Utf8Config::defaults();
    // A "-" marks an open row and a "+" a closed one. A row without a mark gets two spaces when a
    // sibling has children, as "u" does, and nothing when none has. s0 has two panes and shows its
    // mark, while s1 has one pane and shows spaces.
    const std::vector<std::string> expect = {
        "- s",          "├─> - s0", "│   ├─> s0p0", "│   └─> s0p1",
        "└─>   s1",      // at the chooser's level with one child: no mark
        "│   └─> s1p0",  // s is not the last root
        "- t",
        "└─> t0",  // no sibling has children: no mark at all
        "  u",     // a childless root among roots with children
    };
    for (std::size_t row = 0; row < expect.size(); ++row) {
        EXPECT_EQ(render_ns::row_text(state, chooser, build, row, 0, utf8), expect[row]) << "row " << row;
    }
    chooser.expanded.erase("s");
    EXPECT_EQ(render_ns::row_text(state, chooser, render_tree_build(chooser), 0, 0, utf8), "+ s");
    // A top-level row with one child keeps its mark at the sessions level.
    chooser.tree_level = ModeTreeLevel::Sessions;
    // With s and t both closed the visible rows are s, t and u, so row 1 is t.
    chooser.expanded.erase("t");
    EXPECT_EQ(render_ns::row_text(state, chooser, render_tree_build(chooser), 1, 0, utf8), "+ t");
}

TEST(ModeTreeRender, ControlCharactersInRowsShowAsSpaces) {
    const ServerState state = render_state_with_window(80, 24, true);
    ModeTreeClientState chooser = render_chooser(ModeTreePreview::Normal);
    chooser.key_format = "";
    std::map<std::string, ModeTreeItem> items;
    ModeTreeItem item;
    item.key = "x";
    // The literal is split because "\x85e" would be read as one longer hex escape. The bytes C2 85
    // are a single control character in UTF-8, so it becomes one space and not two.
    item.line =
        "a\rb\x1b[31mc\td\xc2\x85"
        "e";
    items.emplace("x", item);
    const ModeTreeBuild build = mode_tree::finalize(std::move(items), {"x"}, chooser);
    // The carriage return, the escape and the C2 85 character each turn into a space. The tab is
    // kept, and the rest of the colour sequence stays as harmless text.
    EXPECT_EQ(render_ns::row_text(state, chooser, build, 0, 0, core::Utf8Config::defaults()), "a b [31mc\td e");
    // Drawn, the escape byte never reaches the terminal.
    const std::string overlay = render_ns::render_mode_tree_overlay(state, chooser, build);
    EXPECT_EQ(overlay.find("b\x1b"), std::string::npos);
    // The overlay saves the cursor and hides it before drawing, then resets the style and restores
    // the cursor position, so what is drawn afterwards starts from the old state.
    EXPECT_TRUE(overlay.starts_with("\x1b[s\x1b[?25l"));
    EXPECT_TRUE(overlay.ends_with("\x1b[0m\x1b[u"));
}

TEST(ModeTreeRender, PreviewTitle) {
    ModeTreeClientState chooser = render_chooser(ModeTreePreview::Normal);
    std::map<std::string, ModeTreeItem> items;
    ModeTreeItem item;
    item.key = "session:a";
    item.line = "a: 2 windows: (attached)";
    items.emplace(item.key, item);
    ModeTreeBuild build = mode_tree::finalize(std::move(items), {"session:a"}, chooser);
    // No row is selected yet, so a general word takes the place of a name.
    EXPECT_EQ(render_ns::preview_title(chooser, build), " Preview (sort: index) ");
    chooser.selected = "session:a";
    chooser.sort_key = ModeTreeSortKey::Name;
    chooser.reversed = true;
    // The title uses the short name "a" and not the whole line with its window count.
    EXPECT_EQ(render_ns::preview_title(chooser, build), " a (sort: name, reversed) ");
    chooser.sort_key = ModeTreeSortKey::None;
    // Without a sort key the whole bracket goes, even though the chooser is still reversed.
    EXPECT_EQ(render_ns::preview_title(chooser, build), " a ");
    // The flag is set on the build directly; it takes the place of the name although a row is
    // selected.
    build.no_matches = true;
    EXPECT_EQ(render_ns::preview_title(chooser, build), " no matches ");
}

TEST(ModeTreePreview, ColumnLayout) {
    struct Case {
        const char* reason;
        std::size_t n, w, c;
        preview_ns::PreviewColumnLayout expect;
        std::vector<std::size_t> widths;
    };
    // The range is half open: 4 to 7 means windows 4, 5 and 6. Two arrows take 3 columns each,
    // leaving 70 of 76, and 70 / 3 is 23 with 1 over. Each column but the last gives one cell to
    // its separator, so the widths are 22, 22 and 23 + 1 = 24. With one arrow 73 columns are left,
    // which gives 23, 23 and 25. At width 6 two arrows would use up everything, so one window is
    // shown without them.
    const Case cases[] = {
        {"10 windows in 76 columns around the 6th", 10, 76, 5, {4, 7, 23, 1, true, true, true}, {22, 22, 24}},
        {"2 windows fit side by side", 2, 76, 0, {0, 2, 38, 0, false, false, true}, {37, 38}},
        {"the first windows, arrow right only", 10, 76, 1, {0, 3, 24, 1, false, true, true}, {23, 23, 25}},
        {"the last windows, arrow left only", 10, 76, 9, {7, 10, 24, 1, true, false, true}, {23, 23, 25}},
        {"too narrow for arrows on both sides", 10, 6, 5, {0, 1, 6, 0, false, false, true}, {6}},
    };
    for (const Case& c : cases) {
        const auto layout = preview_ns::preview_column_layout(c.n, c.w, c.c);
        EXPECT_EQ(layout, c.expect) << c.reason;
        std::vector<std::size_t> widths;
        // Widths are asked for by window number, not by position on the screen, so the loop runs
        // from start to end.
        for (std::size_t k = layout.start; k < layout.end; ++k) widths.push_back(layout.content_width(k));
        EXPECT_EQ(widths, c.widths) << c.reason;
    }
}

TEST(ModeTreePreview, ColumnsWithArrowsAndLabels) {
    std::vector<preview_ns::PreviewColumn> columns;
    for (int i = 0; i < 10; ++i) columns.push_back({" " + std::to_string(i) + ":w ", {}, 0});
    std::vector<std::string> out;
    const core::Utf8Config& utf8 = core::Utf8Config::defaults();
    // Ten windows, 76 columns and window 5 are the first case of the layout test, so arrows appear
    // on both sides.
    preview_ns::render_tree_columns_preview(out, columns, 5, 76, 7, core::Style{}, core::Style{}, utf8);
    ASSERT_EQ(out.size(), 7u);
    for (std::size_t y = 0; y < out.size(); ++y) {
        const std::string drawn = render::format_draw_line(out[y], core::Style{}, 76, utf8).text();
        // The arrows stand only on the middle row, 7 / 2 = 3. The other rows keep the same 3 cells
        // blank with the border, so the content stays aligned.
        EXPECT_TRUE(drawn.starts_with(y == 3 ? "< │" : "  │")) << y << ": " << drawn;
        EXPECT_TRUE(drawn.ends_with(y == 3 ? "│ >" : "│  ")) << y << ": " << drawn;
    }
    // The label row (7 - 3 = 4) of the middle column, in its box.
    const std::string label_row = render::format_draw_line(out[4], core::Style{}, 76, utf8).text();
    EXPECT_NE(label_row.find("│ 5:w │"), std::string::npos) << label_row;
}

TEST(ModeTreePreview, LabelsCutToTheirColumn) {
    const core::Utf8Config& utf8 = core::Utf8Config::defaults();
    std::vector<std::string> out;
    // The label is 7 cells wide and the column only 4, so it is cut to " 3". The 2 free cells are
    // shared, one on each side, which gives "  3 ".
    preview_ns::render_tree_columns_preview(out, {{" 3:vim ", {}, 0}}, 0, 4, 2, core::Style{}, core::Style{}, utf8);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(render::format_draw_line(out[1], core::Style{}, 4, utf8).text(), "  3 ") << "the part before the colon";
    preview_ns::render_tree_columns_preview(out, {{" 12 ", {}, 0}}, 0, 2, 2, core::Style{}, core::Style{}, utf8);
    EXPECT_EQ(render::format_draw_line(out[1], core::Style{}, 2, utf8).text(), " 1") << "cut to the column";
    // The text covers 3 cells from column 2, replacing "cde". Its "#" is doubled so that it is
    // drawn as a character and does not open a style.
    EXPECT_EQ(preview_ns::overlay_coloured_text("abcdef", 2, core::Style{}, "#[x"), "ab#[default]##[x#[default]f");
}

// Session "a" whose pane 0.0 has a transcript fed with `bytes`.
ServerState preview_state_with_pane(std::string_view bytes, std::uint16_t columns = 80, std::uint16_t rows = 24) {
    ServerState state = render_state_with_window(80, 24, true);
    const proto::SessionName name = render_session_name("a");
    const auto pane = state.sessions.session(name)->pane_id_in_window(0, 0);
    EXPECT_TRUE(pane);
    auto transcript = make_shared_pane_transcript(100, columns, rows);
    // The bytes go through the real terminal, so escape sequences move or hide the cursor as they
    // would for a running program.
    transcript->with([&](PaneTranscript& t) { t.terminal.feed(bytes); });
    // The preview finds a transcript by session name and pane id, not by pane index, which is why
    // the id was looked up first.
    state.pane_transcripts[name][*pane] = std::move(transcript);
    return state;
}

std::vector<render::FormattedLine> preview_drawn(const ServerState& state, std::size_t height, std::size_t width) {
    std::vector<render::FormattedLine> drawn;
    const auto lines = preview_ns::preview_lines_for_target(state, {render_session_name("a"), 0, 0}, height, width,
                                                            core::Utf8Config::defaults());
    for (const std::string& line : lines) {
        // Each line is drawn to the full width, so short lines come back padded with spaces and
        // the tests can compare whole rows.
        drawn.push_back(render::format_draw_line(line, core::Style{}, width, core::Utf8Config::defaults()));
    }
    return drawn;
}

TEST(ModeTreePreview, PaneScreenWithCursorAndEscapedMarkup) {
    // The cursor ends on the "x" of "next".
    const ServerState state = preview_state_with_pane("a#[b\r\nnext\x1b[2;3H");
    const auto drawn = preview_drawn(state, 3, 12);
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].text(), "a#[b        ") << "pane text never opens a style";
    EXPECT_EQ(drawn[1].text(), "next        ");
    EXPECT_EQ(drawn[2].text(), "            ");
    const auto& cells = drawn[1].cells;
    // The cursor shows as reversed colours on its own cell, index 2 for the third column; the cell
    // before it must stay plain.
    EXPECT_TRUE(cells[2].cell.style.attributes & core::attr::reverse);
    EXPECT_FALSE(cells[1].cell.style.attributes & core::attr::reverse);
    // A preview without height or without width gives no lines at all, not empty ones.
    EXPECT_TRUE(preview_drawn(state, 0, 10).empty());
    EXPECT_TRUE(preview_drawn(state, 3, 0).empty());
}

TEST(ModeTreePreview, HorizontalOffsetFollowsAVisibleCursor) {
    std::string line;
    // Each column holds the last digit of its own number, so the digits in the drawn text show
    // which columns are visible.
    for (int i = 0; i < 80; ++i) line += static_cast<char>('0' + i % 10);
    // The cursor goes back to column 70 of the first row.
    const std::string bytes = line + "\x1b[1;71H";
    // 76 / 3 is 25, so the cursor alone would ask for column 45. Only 4 of the 80 columns do not
    // fit, so the view starts at column 4.
    EXPECT_TRUE(preview_drawn(preview_state_with_pane(bytes), 1, 76)[0].text().starts_with("456789"))
        << "70 - 76 / 3 = 45, held at 80 - 76 = 4";
    const auto hidden = preview_drawn(preview_state_with_pane(bytes + "\x1b[?25l"), 1, 76)[0].text();
    EXPECT_TRUE(hidden.starts_with("0123")) << "a hidden cursor shows from column 0";
    // From column 0 the last visible column is 75, so the row ends with the digits of columns 72
    // to 75.
    EXPECT_TRUE(hidden.ends_with("2345")) << "and cuts the last 4 columns";
}

TEST(ModeTreePreview, WideCharacterAtTheEdgeEndsTheLine) {
    // The literal is split so that the "d" is not read as part of the hex escape before it. The
    // three bytes form one character that is two cells wide.
    const auto drawn = preview_drawn(preview_state_with_pane("abc\xe4\xb8\xad"
                                                             "d\x1b[?25l"),
                                     1, 4);
    // One cell is left after "abc", too few for the wide character. It is drawn blank, and the "d"
    // behind it does not move forward into the gap.
    EXPECT_EQ(drawn[0].text(), "abc ");
}

}  // namespace
}  // namespace zenk::server
