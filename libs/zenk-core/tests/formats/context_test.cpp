// FormatContext answers and the known variable names.
#include "zenk/core/formats/context.hpp"

#include <gtest/gtest.h>

#include "zenk/core/formats/expand.hpp"
#include "zenk/types/broken_invariant.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/core/window/window.hpp"

namespace zenk::core {
namespace {

// Lookup by name asks the named values before the built-in fields, and a later pair beats an
// earlier one with the same name. Lookup by enumerator goes to the field directly, so it still
// gives "main" after the name has been hidden. Names are compared with regard to case.
TEST(FormatsContext, NamedValuesLastWinsAndHideBuiltIns) {
    FormatContext context;
    context.session_name = "main";
    // with_named_value is called on an rvalue context and returns one, so the result has to be
    // assigned back; add_named_value below changes the context in place.
    context = std::move(context).with_named_value("a", "1").with_named_value("a", "2");
    EXPECT_EQ(context.format_value_by_name("a"), "2");
    EXPECT_EQ(context.format_value_by_name("session_name"), "main");
    context.add_named_value("session_name", "hidden");
    EXPECT_EQ(context.format_value_by_name("session_name"), "hidden");
    EXPECT_EQ(context.format_value(FormatVariable::SessionName), "main");
    EXPECT_EQ(context.format_value_by_name("Session_Name"), std::nullopt);
}

TEST(FormatsContext, BuiltInVariables) {
    FormatContext context;
    // Relies on the enumerators running without gaps from 0 to PaneHeight. One added after
    // PaneHeight would not be visited until this bound is changed.
    for (int i = 0; i <= static_cast<int>(FormatVariable::PaneHeight); ++i) {
        EXPECT_EQ(context.format_value(static_cast<FormatVariable>(i)), std::nullopt)
            << "unset field: " << format_variable_name(static_cast<FormatVariable>(i));
    }
    context.session_name = "s";
    context.session_windows = 3;
    // Zero is a set value and must expand to "0", unlike an unset field, which gives nullopt. The
    // empty layout and the false flags below make the same distinction.
    context.session_attached = 0;
    context.session_size = TerminalSize{80, 24};
    context.window_index = 2;
    context.window_id = proto::WindowId{7};
    context.window_name = "vim";
    context.window_panes = 4;
    context.window_size = TerminalSize{100, 30};
    context.window_layout = "";
    context.window_active = true;
    context.window_last = false;
    context.pane_index = 1;
    context.pane_id = proto::PaneId{12};
    context.pane_size = TerminalSize{50, 29};
    context.pane_active = false;
    // Ids carry their prefix, "@" for windows and "%" for panes. Sizes are split into width and
    // height, booleans become "1" or "0", and window_raw_flags has no field of its own: it is
    // worked out from window_active and window_last.
    const std::pair<const char*, const char*> expected[] = {
        {"session_name", "s"},     {"session_windows", "3"}, {"session_attached", "0"}, {"session_width", "80"},
        {"session_height", "24"},  {"window_index", "2"},    {"window_id", "@7"},       {"window_name", "vim"},
        {"window_raw_flags", "*"}, {"window_panes", "4"},    {"window_width", "100"},   {"window_height", "30"},
        {"window_layout", ""},     {"window_active", "1"},   {"window_last_flag", "0"}, {"pane_index", "1"},
        {"pane_id", "%12"},        {"pane_active", "0"},     {"pane_width", "50"},      {"pane_height", "29"},
    };
    for (const auto& [name, value] : expected) {
        EXPECT_EQ(context.format_value_by_name(name), value) << name;
    }
    EXPECT_EQ(formats::format_expand("#{session_name}:#{window_index}.#{pane_index}", context), "s:2.1");
}

// The active flag beats the last flag, so a window with both shows only "*". One known flag is
// enough for an answer; nullopt is left for the case where neither is set, which is different from
// the empty text of a window that is known to be neither.
TEST(FormatsContext, WindowRawFlags) {
    struct Case {
        std::optional<bool> active;
        std::optional<bool> last;
        std::optional<std::string> flags;
    };
    const Case cases[] = {
        {true, true, "*"},
        {true, false, "*"},
        {false, true, "-"},
        {false, false, ""},
        {std::nullopt, true, "-"},
        {true, std::nullopt, "*"},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    // A new context for each case, so that no flag is carried over from the one before.
    for (const Case& c : cases) {
        FormatContext context;
        context.window_active = c.active;
        context.window_last = c.last;
        EXPECT_EQ(context.format_value(FormatVariable::WindowRawFlags), c.flags);
    }
}

// The context offers no name tests and no session list. "N/s" therefore gives empty text, and
// "S:x" does not loop but ends up giving the value of x.
TEST(FormatsContext, NameTestsAndLoopsAreNotServed) {
    FormatContext context;
    context.named_values.emplace_back("x", "value");
    EXPECT_EQ(formats::format_expand("#{N/s:main}", context), "");
    EXPECT_EQ(formats::format_expand("#{S:x}", context), "value");
}

// Asks whether a name is known at all, without any context or value. The match is on the whole
// name: one extra letter in pane_current_paths makes it unknown.
TEST(FormatsContext, KnownNames) {
    EXPECT_TRUE(formats::is_known_format_variable_name("pane_current_path"));
    EXPECT_TRUE(formats::is_known_format_variable_name("loop_last_flag"));
    EXPECT_TRUE(formats::is_known_format_variable_name("active_window_index"));
    EXPECT_TRUE(formats::is_known_format_variable_name("wrap_flag"));
    EXPECT_TRUE(formats::is_known_format_variable_name("window_raw_flags"));
    EXPECT_FALSE(formats::is_known_format_variable_name("pane_current_paths"));
    EXPECT_FALSE(formats::is_known_format_variable_name(""));
}

// A plain list of pairs follows the same rule as named values, but has no built-in fields behind
// it, so lookup by enumerator gives nothing.
TEST(FormatsValueList, LastPairWins) {
    FormatValueList list({{"a", "1"}, {"b", "2"}});
    list.add("a", "3");
    EXPECT_EQ(list.format_value_by_name("a"), "3");
    EXPECT_EQ(list.format_value_by_name("b"), "2");
    EXPECT_EQ(list.format_value_by_name("session_name"), std::nullopt);
    EXPECT_EQ(list.format_value(FormatVariable::SessionName), std::nullopt);
    // The trailing space in the result is the one between the two items; the name test after it
    // adds nothing.
    EXPECT_EQ(formats::format_expand("#{?a,yes,no} #{N:a}", list), "yes ");
}

}  // namespace
}  // namespace zenk::core

namespace zenk::core {
namespace {

// A session "work" of 80x24 with one window, id 3, and one pane, id 5. The expected texts below
// are built from these values.
Session sample_session() {
    return Session::new_with_initial_window(proto::SessionName::make("work").value(), TerminalSize{80, 24}, 1,
                                            proto::PaneId{5}, proto::WindowId{3});
}

TEST(FormatsContextModel, FromSessionAndWindow) {
    Session session = sample_session();
    const Window& window = session.window();
    // Each step adds its own part to the context. The window index and the active and last flags
    // are passed in beside the window.
    FormatContext context =
        FormatContext::from_session(session).with_window(1, window, true, false).with_named_value("extra", "x");
    EXPECT_EQ(formats::format_expand("#{session_name} #{session_windows} #{session_width}x#{session_height} "
                                     "#{window_index} #{window_id} #{window_panes} #{window_width}x#{window_height} "
                                     "#{window_raw_flags} #{extra}",
                                     context),
              "work 1 80x24 1 @3 1 80x24 * x");
    EXPECT_EQ(context.window_layout, window.layout_dump());
    EXPECT_EQ(context.window_name, window.name);
    EXPECT_EQ(context.pane_index, std::nullopt) << "pane fields are filled by the caller";
}

// The two missing parts are treated differently: without a layout tree the layout is empty text,
// while a missing name stays without a value.
TEST(FormatsContextModel, WindowWithoutLayoutTreeHasEmptyLayout) {
    Session session = sample_session();
    // A copy, so the resets below leave the session's own window as it was.
    Window window = session.window();
    window.layout.reset();
    window.name.reset();
    FormatContext context = FormatContext().with_window(1, window, false, true);
    EXPECT_EQ(context.format_value(FormatVariable::WindowLayout), "");
    EXPECT_EQ(context.format_value(FormatVariable::WindowName), std::nullopt);
    EXPECT_EQ(context.format_value(FormatVariable::WindowRawFlags), "-");
}

TEST(FormatsContextModel, MissingActiveWindowIsABrokenInvariant) {
    Session session = sample_session();
    // The sample session has no window with index 7, so its active window cannot be found.
    session.active_window = 7;
    // Written out as try and catch because the text of the exception is checked too. FAIL is
    // reached only if nothing was thrown.
    try {
        (void)FormatContext::from_session(session);
        FAIL() << "expected BrokenInvariant";
    } catch (const BrokenInvariant& e) {
        EXPECT_STREQ(e.what(), "active session window must exist");
    }
}

}  // namespace
}  // namespace zenk::core
