/*
 * Follows reads through the option store, from a value set at some scope to the text a caller gets
 * back. The fixture holds a fresh store per test; tests write through must_set and then read by
 * typed lookup, by format lookup or as show-options lines. These paths search the scopes in
 * different orders, and the tests fix where they disagree as well as the table defaults they fall
 * back to. The last test builds a Utf8Config from the same store through StoreOptionReader.
 */
#include <gtest/gtest.h>

#include "zenk/core/options/option_show.hpp"
#include "zenk/core/options/option_store.hpp"
#include "zenk/core/options/store_option_reader.hpp"
#include "zenk/core/utf8/utf8_config.hpp"

namespace zenk::core::options {
namespace {

using proto::OptionName;
using proto::OptionScopeSelector;
using M = proto::SetOptionMode;

// Dereferences the result unchecked, so the text must be a valid session name.
proto::SessionName sn(std::string_view text) { return *proto::SessionName::make(text); }
OptionScopeSelector server() { return {OptionScopeSelector::ServerGlobal{}}; }
OptionScopeSelector session_global() { return {OptionScopeSelector::SessionGlobal{}}; }
OptionScopeSelector window_global() { return {OptionScopeSelector::WindowGlobal{}}; }
OptionScopeSelector session(std::string_view s) { return {sn(s)}; }
OptionScopeSelector window(std::string_view s, std::uint32_t w) { return {proto::WindowTarget{sn(s), w}}; }
OptionScopeSelector pane(std::string_view s, std::uint32_t w, std::uint32_t p) {
    return {proto::PaneTarget{sn(s), w, p}};
}

class OptionsResolutionTest : public ::testing::Test {
protected:
    // The three trailing false arguments are only-if-unset, unset and unset-pane-overrides. A
    // failing ASSERT returns from this helper alone; the calling test goes on.
    void must_set(const OptionScopeSelector& scope, std::string_view name, std::optional<std::string_view> value,
                  M mode = M::Replace) {
        auto result = store.set_by_name(scope, name, value, mode, false, false, false);
        ASSERT_TRUE(result) << name << ": " << result.error();
    }
    // Uses EXPECT because ASSERT macros need a function returning void. After an error the caller
    // gets an empty list, so its own comparison normally fails too.
    std::vector<std::string> show(const OptionScopeSelector& scope, std::optional<std::string_view> name,
                                  bool value_only = false) {
        auto lines = show_options_lines_filtered(store, scope, name, value_only);
        EXPECT_TRUE(lines) << (lines ? "" : lines.error().message());
        return lines ? *lines : std::vector<std::string>{};
    }

    OptionStore store;
    const proto::SessionName s = sn("s");
};

TEST_F(OptionsResolutionTest, TypedLookupsFollowTheOptionsScopes) {
    EXPECT_EQ(store.resolve(&s, OptionName::StatusLeft), "[#{session_name}] ");
    // The default is a list, which has no single text to return here.
    EXPECT_EQ(store.resolve(&s, OptionName::StatusFormat), std::nullopt);  // list default

    must_set(session_global(), "status-left", "abc");
    EXPECT_EQ(store.resolve(&s, OptionName::StatusLeft), "abc");
    // A null session does not mean the session-global level: the "abc" set above is not seen and
    // the table default comes back.
    EXPECT_EQ(store.resolve(nullptr, OptionName::StatusLeft), "[#{session_name}] ");  // server node only
    EXPECT_EQ(store.resolve_global(OptionName::StatusLeft), "abc");                 // its own global level

    // A window option set on s:2 answers for every pane of that window.
    must_set(window("s", 2), "mode-keys", "vi");
    // Set after the window's own value on purpose of the check: the nearer scope wins, not the
    // later write. Window 3 has no value of its own and gets "emacs".
    must_set(window_global(), "mode-keys", "emacs");
    EXPECT_EQ(store.resolve_for_pane(s, 2, 0, OptionName::ModeKeys), "vi");
    EXPECT_EQ(store.resolve_for_pane(s, 2, 5, OptionName::ModeKeys), "vi");
    EXPECT_EQ(store.resolve_for_window(s, 3, OptionName::ModeKeys), "emacs");

    // A window-and-pane option consults the pane first.
    must_set(pane("s", 1, 0), "cursor-colour", "red");
    must_set(window("s", 1), "cursor-colour", "blue");
    // Pane 0 has its own "red"; pane 1 has none and falls back to the window's "blue".
    EXPECT_EQ(store.resolve_for_pane(s, 1, 0, OptionName::CursorColour), "red");
    EXPECT_EQ(store.resolve_for_pane(s, 1, 1, OptionName::CursorColour), "blue");

    // A session option resolved for a pane skips window and pane nodes, even
    // a stray entry stored there under its name.
    must_set(session("s"), "status-left", "mine");
    EXPECT_EQ(store.resolve_for_pane(s, 1, 0, OptionName::StatusLeft), "mine");
}

TEST_F(OptionsResolutionTest, LookupsReturnViewsIntoTheStore) {
    must_set(pane("s", 1, 0), "cursor-colour", "red");
    auto first = store.resolve_for_pane(s, 1, 0, OptionName::CursorColour);
    auto second = store.resolve_for_pane(s, 1, 0, OptionName::CursorColour);
    ASSERT_TRUE(first && second);
    // Equal data pointers show that no copy is made. The view therefore depends on the stored
    // text, and a caller must not hold it across a change to that option.
    EXPECT_EQ(first->data(), second->data());
    auto fallback = store.resolve(&s, OptionName::StatusLeft);
    // With nothing set, the view points into the option table itself.
    EXPECT_EQ(fallback->data(), option_metadata(OptionName::StatusLeft).default_value.text_value.data());
}

TEST_F(OptionsResolutionTest, ArrayValuesAndIndexedInheritance) {
    auto env = store.resolve_array_values(nullptr, OptionName::UpdateEnvironment);
    ASSERT_EQ(env.size(), 9u);
    EXPECT_EQ(env.front(), "DISPLAY");
    // A scalar option yields no items rather than a one-item list.
    EXPECT_TRUE(store.resolve_array_values(&s, OptionName::Status).empty());
    EXPECT_EQ(store.resolve_array_values(&s, OptionName::StatusFormat).size(), 3u);

    // Puts an array holding just item 0 at the session. The next checks ask for one index that is
    // there, one that is not, and the whole array.
    must_set(session("s"), "status-format[0]", "x");
    EXPECT_EQ(show(session("s"), "status-format[0]"), (std::vector<std::string>{"status-format[0] x"}));
    // An index missing at the session falls through to the default, and the default answers with
    // its whole text, not with its item 1.
    const auto whole_default = option_metadata(OptionName::StatusFormat).default_text();
    EXPECT_EQ(show(session("s"), "status-format[1]"),
              (std::vector<std::string>{"status-format[1] " + render_show_value(whole_default)}));
    // Asking for the whole array stops at the session's own entry. Inherited items are not merged
    // in, so one line comes back.
    EXPECT_EQ(show(session("s"), "status-format"), (std::vector<std::string>{"status-format[0] x"}));
}

TEST_F(OptionsResolutionTest, FormatLookupsSearchTheServerFirst) {
    // Formats see flags as "0" and "1", not as the "off" and "on" used when setting them.
    EXPECT_EQ(store.resolve_name_for_format(&s, "mouse"), "0");
    must_set(session("s"), "mouse", "on");
    EXPECT_EQ(store.resolve_name_for_format(&s, "mouse"), "1");
    EXPECT_EQ(store.resolve_name_for_format(&s, "@undefined"), std::nullopt);
    // Format lookup reports an ambiguous name as no value instead of an error.
    EXPECT_EQ(store.resolve_name_for_format(&s, "stat"), std::nullopt);  // ambiguous

    must_set(server(), "@x", "a");
    must_set(session("s"), "@x", "b");
    // Opposite answers for one name: a format takes the server's "a" before the session's "b",
    // while the show path lets the nearer "b" hide "a" and lists the name once.
    EXPECT_EQ(store.resolve_name_for_format(&s, "@x"), "a");
    auto visible = resolved_user_values_for_show_scope(store, session("s"));
    EXPECT_EQ(visible, (std::vector<std::pair<std::string, std::string>>{{"@x", "b"}}));

    // Without a session the global levels answer before the defaults: what a
    // configuration set with -g is what a format of that configuration sees.
    EXPECT_EQ(store.resolve_name_for_format(nullptr, "@x"), "a");
    must_set(session_global(), "@g", "session-wide");
    must_set(session_global(), "base-index", "1");
    must_set(window_global(), "mode-keys", "vi");
    EXPECT_EQ(store.resolve_name_for_format(nullptr, "@g"), "session-wide");
    EXPECT_EQ(store.resolve_name_for_format(nullptr, "base-index"), "1");
    EXPECT_EQ(store.resolve_name_for_format(nullptr, "mode-keys"), "vi");
    // Nothing set this one, so after the global levels the table default answers.
    EXPECT_EQ(store.resolve_name_for_format(nullptr, "status-position"), "bottom");
    EXPECT_EQ(store.resolve_name_for_format(nullptr, "@undefined"), std::nullopt);

    // Formats ignore the option's scopes: a window node is searched for any name.
    must_set(window("s", 1), "@w", "win");
    EXPECT_EQ(store.resolve_name_for_pane_format(s, 1, 0, "@w"), "win");
    // The index is accepted, but an unset array gives its whole default text here too.
    EXPECT_EQ(store.resolve_name_for_window_format(s, 1, "status-format[1]"),
              option_metadata(OptionName::StatusFormat).default_text());
}

// Values with blanks, quotes, '#', braces or backslashes are put in double quotes, and inside them
// a backslash goes before each quote and backslash; a tab stays raw. An empty value leaves the
// bare name with no trailing space. With value_only the text is returned unquoted.
TEST_F(OptionsResolutionTest, ShowLineQuoting) {
    const std::tuple<std::string_view, bool, std::string_view> cases[] = {
        {"a b", false, "n \"a b\""},
        {"say \"hi\"", false, "n \"say \\\"hi\\\"\""},
        {"#{x}", false, "n \"#{x}\""},
        {"back\\slash", false, "n \"back\\\\slash\""},
        {"tab\there", false, "n \"tab\there\""},
        {"nbsp\xC2\xA0here", false, "n \"nbsp\xC2\xA0here\""},
        {"plain", false, "n plain"},
        {"", false, "n"},
        {"a b", true, "a b"},
        {"", true, ""},
    };
    for (const auto& [value, value_only, line] : cases) {
        EXPECT_EQ(render_show_line("n", value, value_only), line) << value;
    }
}

TEST_F(OptionsResolutionTest, ShowOptionsByName) {
    EXPECT_EQ(show(session("s"), "status-left"), (std::vector<std::string>{"status-left \"[#{session_name}] \""}));
    EXPECT_EQ(show(session("s"), "status-left", true), (std::vector<std::string>{"[#{session_name}] "}));
    EXPECT_EQ(show(window("s", 1), "window-status-separator"),
              (std::vector<std::string>{"window-status-separator \" \""}));
    EXPECT_EQ(show(server(), "copy-command"), (std::vector<std::string>{"copy-command"}));
    // A session option shown at a window scope shows its session-global value.
    must_set(session_global(), "status", "off");
    EXPECT_EQ(show(window("s", 1), "status"), (std::vector<std::string>{"status off"}));

    // An empty assignment leaves an array without items. The full form still prints the name,
    // whereas the value-only form has no item to print and returns no lines.
    must_set(server(), "command-alias", "");
    EXPECT_EQ(show(server(), "command-alias"), (std::vector<std::string>{"command-alias"}));
    EXPECT_EQ(show(server(), "command-alias", true), (std::vector<std::string>{}));

    // A missing user option and an unknown built-in name fail with different wording, and callers
    // can see which it was.
    auto missing = show_options_lines_filtered(store, session("s"), "@nosuch", false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), proto::ZenkError::Kind::Message);
    EXPECT_EQ(missing.error().text(), "invalid option: @nosuch");
    auto unknown = show_options_lines_filtered(store, session("s"), "nosuch", false);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().text(), "unknown option: nosuch");
}

TEST_F(OptionsResolutionTest, ShowAllOptionsOfAWindowScope) {
    must_set(window("s", 1), "@mine", "1");
    must_set(session("s"), "@session-wide", "2");
    const auto lines = show(window("s", 1), std::nullopt);
    // Counted from the table so that the expected size follows when rows are added or removed.
    std::size_t window_rows = 0;
    for (const auto& row : option_table()) window_rows += (row.scopes & kScopeWindow) ? 1 : 0;
    // pane-colours has no items by default and contributes no line.
    ASSERT_EQ(lines.size(), window_rows - 1 + 2);
    EXPECT_EQ(lines.front(), "cursor-colour none");  // table order, not name order
    // The last table row; the user options come after all built-in ones, including the one
    // inherited from the session.
    EXPECT_EQ(lines[lines.size() - 3], "xterm-keys on");
    EXPECT_EQ(lines[lines.size() - 2], "@mine 1");
    EXPECT_EQ(lines.back(), "@session-wide 2");
    // The trailing space limits the match to the option named exactly "status", a session option
    // that has no place in this list.
    for (const auto& line : lines) EXPECT_FALSE(line.starts_with("status ")) << line;
}

TEST_F(OptionsResolutionTest, WidthSettingsReadTheRealStore) {
    // On an untouched store the table defaults and the defaults built into Utf8Config must agree.
    // Changing one without the other breaks this line.
    EXPECT_EQ(Utf8Config::from_options(StoreOptionReader(store)), Utf8Config());
    must_set(server(), "codepoint-widths", "U+1F600=1");
    must_set(server(), "variation-selector-always-wide", "off");
    // Read again after the changes; the entry for U+1F600 forces its width to 1.
    const auto config = Utf8Config::from_options(StoreOptionReader(store));
    EXPECT_EQ(config.width(U'\U0001F600'), 1);
    EXPECT_FALSE(config.variation_selector_always_wide());
}

}  // namespace
}  // namespace zenk::core::options
