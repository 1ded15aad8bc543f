// The queue forms of display-menu and display-popup: words in, the record or
// the exact error text out.
#include "queue/overlay_parsers.hpp"

#include <gtest/gtest.h>

#include "session_names.hpp"

namespace zenk::server::queue {
namespace {

using session_names::sname;

// Gives the message of a failed result, or "<parsed>" for a successful one, so a case that should
// fail shows up as a readable text mismatch and error() is not read from a result that holds a
// value.
template <class Record>
std::string overlay_error(const proto::Result<Record>& result) {
    return result ? "<parsed>" : result.error().message();
}

// Comparing the whole record means that a flag writing to the wrong field fails the test, and so
// does a field that changes without its flag.
TEST(QueueOverlayParsers, MenuRecord) {
    // Both ways of giving a value appear here: "-x" takes the next word, while "-yS" carries its
    // value in the same word. The seven trailing words make three items, 3 + 1 + 3, because the
    // empty label uses up one word only. The starting choice "+3" is read as index 3, so a leading
    // plus is allowed.
    auto menu = parse_display_menu({"-T", "Menu", "-c", "42", "-t", "work:1.2", "-x", "W", "-yS", "-s", "fg=red",
                                    "-H", "bg=blue", "-S", "fg=green", "-M", "-O", "-b", "double", "-C", "+3",
                                    "New window", "w", "new-window", "", "Kill", "X", "kill-window"});
    // ASSERT rather than EXPECT, because the comparison below dereferences the result.
    ASSERT_TRUE(menu) << menu.error();
    ParsedDisplayMenuCommand expected;
    expected.starting_choice = {MenuStartingChoice::Kind::Index, 3};
    expected.title = "Menu";
    expected.items = {{"New window", "w", "new-window"}, {"", "", ""}, {"Kill", "X", "kill-window"}};
    expected.target_client = "42";
    expected.target = proto::PaneTarget{sname("work"), 1, 2};
    expected.x = "W";
    expected.y = "S";
    expected.style = "fg=red";
    expected.selected_style = "bg=blue";
    expected.border_style = "fg=green";
    expected.mouse = true;
    expected.stay_open = true;
    expected.border_lines = core::BoxLines::Double;
    EXPECT_EQ(*menu, expected);

    // No words at all is valid and leaves each field at its default; the lack of items is not an
    // error.
    EXPECT_EQ(*parse_display_menu({}), ParsedDisplayMenuCommand{});
    // A value flag takes the next word whatever it is; a repeated flag keeps
    // its last value; "-" as a starting choice selects nothing.
    auto taken = parse_display_menu({"-T", "-x", "-C", "-", "-C", "-", "-T", "-O"});
    // The eight words pair up as four flags with their values. The first title is "-x", later
    // replaced by "-O", so neither word is ever read as a flag and x stays unset.
    ASSERT_TRUE(taken) << taken.error();
    EXPECT_EQ(taken->title, "-O");
    EXPECT_FALSE(taken->x);
    EXPECT_EQ(taken->starting_choice.kind, MenuStartingChoice::Kind::NoSelection);
    // After "--" a label may begin with "-"; an empty word or "-" ends the flags.
    EXPECT_EQ(parse_display_menu({"--", "-Sep", "", ""})->items.front().label, "-Sep");
    // Unlike "--", which is dropped, the lone "-" both ends the flags and stays as the first
    // label.
    EXPECT_EQ(parse_display_menu({"-", "k", "c"})->items.front().label, "-");
    // An empty label word alone is a separator: no shortcut or command follows.
    EXPECT_EQ(parse_display_menu({"", "label", "k", "c"})->items,
              (std::vector<ParsedMenuItem>{{"", "", ""}, {"label", "k", "c"}}));
    // An unknown border-lines name is single, without an error.
    EXPECT_EQ(parse_display_menu({"-b", "wavy"})->border_lines, core::BoxLines::Single);
}

TEST(QueueOverlayParsers, PopupRecord) {
    // Repeated -e values add up in order, where a repeated -T in a menu replaces the earlier one.
    // Flag parsing stops at "ls", so the "-l" after it belongs to the command and is not refused
    // as an unknown flag.
    auto popup = parse_display_popup({"-T", "t", "-e", "A=1", "-e", "B=2", "-c", "7", "-t", "w:0.1", "-x", "C", "-y",
                                      "M", "-s", "bg=red", "-S", "fg=red", "-d", "/tmp", "-w", "50%", "-h", "10",
                                      "-E", "-EE", "-k", "-b", "heavy", "ls", "-l"});
    ASSERT_TRUE(popup) << popup.error();
    ParsedDisplayPopupCommand expected;
    expected.title = "t";
    expected.environment = {"A=1", "B=2"};
    expected.target_client = "7";
    expected.target = proto::PaneTarget{sname("w"), 0, 1};
    expected.x = "C";
    expected.y = "M";
    expected.style = "bg=red";
    expected.border_style = "fg=red";
    expected.start_directory = "/tmp";
    // Several words are quoted one by one and joined with spaces, so that a shell splits them back
    // into the same arguments.
    expected.shell_command = "'ls' '-l'";
    expected.width = PopupSizeSpec::percent(50);
    expected.height = PopupSizeSpec::cells(10);
    expected.close_on_exit = true;
    expected.close_on_success = true;
    expected.close_on_key = true;
    // This comes from -k, which sets close_on_key as well; -N is not among the words.
    expected.without_job = true;
    expected.border_lines = core::BoxLines::Heavy;
    EXPECT_EQ(*popup, expected);

    // One word is passed on unquoted, so "ls -l" can still be split by a shell, while two or more
    // are quoted. A quote inside a word closes the quoting, adds an escaped quote and reopens it.
    // "--" is dropped, leaving the single unquoted word "-E", but "-" is kept and so counts as the
    // first of two words.
    const struct {
        const char* why;
        std::vector<std::string> words;
        std::optional<std::string> command;
    } commands[] = {
        {"no words", {}, std::nullopt},
        {"one word as it stands", {"ls -l"}, "ls -l"},
        {"a quote in several words", {"echo", "it's"}, "'echo' 'it'\\''s'"},
        {"a lone hyphen ends the flags", {"-", "x"}, "'-' 'x'"},
        {"after --", {"--", "-E"}, "-E"},
    };
    for (const auto& c : commands) EXPECT_EQ(parse_display_popup(c.words)->shell_command, c.command) << c.why;

    // -B and -b write one field: the later wins.
    EXPECT_EQ(parse_display_popup({"-B", "-b", "double"})->border_lines, core::BoxLines::Double);
    EXPECT_EQ(parse_display_popup({"-b", "double", "-B"})->border_lines, core::BoxLines::None);
    // -EE and any longer word beginning with it; -E twice is still -E.
    EXPECT_TRUE(parse_display_popup({"-EEx"})->close_on_success);
    auto twice = parse_display_popup({"-E", "-E"});
    EXPECT_TRUE(twice->close_on_exit);
    EXPECT_FALSE(twice->close_on_success);
    // -k keeps the command text but starts no job; -N starts none either.
    auto key = parse_display_popup({"-k", "top"});
    EXPECT_EQ(key->shell_command, "top");
    EXPECT_TRUE(key->without_job);
    EXPECT_TRUE(parse_display_popup({"-N"})->without_job);
    EXPECT_FALSE(parse_display_popup({"-N"})->close_on_key);
    // In a popup -C stands alone, whereas in a menu it takes a starting choice as its value.
    EXPECT_TRUE(parse_display_popup({"-C"})->close_all);
}

// Whatever follows the flag letter in the same word is the value, so "-T#[align=centre]x" gives
// the title "#[align=centre]x" with its punctuation untouched.
TEST(QueueOverlayParsers, TheDefaultBindingsGlueValuesToTheirFlags) {
    auto menu = parse_display_menu({"-xW", "-yW", "-T#[align=centre]x", "-C0"});
    ASSERT_TRUE(menu) << menu.error();
    EXPECT_EQ(menu->x, "W");
    EXPECT_EQ(menu->y, "W");
    EXPECT_EQ(menu->title, "#[align=centre]x");
    EXPECT_EQ(menu->starting_choice.index, 0u);
    EXPECT_EQ(parse_display_popup({"-w80%", "-eA=1"})->width, PopupSizeSpec::percent(80));
}

// A trailing "%" decides which kind of size is read and which error is worded: "-5" is a bad size,
// "-5%" a bad percentage. Zero is raised to 1 in both kinds. Cells stop at 65535. Percentages are
// clamped to 100, but the number is range-checked first: 250% becomes 100, while 256% is refused.
TEST(QueueOverlayParsers, SizeValues) {
    const struct {
        const char* text;
        // An empty size marks a row that must fail; error is compared only for those rows.
        std::optional<PopupSizeSpec> size;
        const char* error;
    } cases[] = {
        {"0", PopupSizeSpec::cells(1), ""},
        {"+12", PopupSizeSpec::cells(12), ""},
        {"65535", PopupSizeSpec::cells(65535), ""},
        {"65536", std::nullopt, "invalid popup size '65536'"},
        {"-5", std::nullopt, "invalid popup size '-5'"},
        {"", std::nullopt, "invalid popup size ''"},
        {"+", std::nullopt, "invalid popup size '+'"},
        {"1x", std::nullopt, "invalid popup size '1x'"},
        {"0%", PopupSizeSpec::percent(1), ""},
        {"+40%", PopupSizeSpec::percent(40), ""},
        {"250%", PopupSizeSpec::percent(100), ""},
        {"256%", std::nullopt, "invalid popup percentage '256%'"},
        {"-5%", std::nullopt, "invalid popup percentage '-5%'"},
        {"%", std::nullopt, "invalid popup percentage '%'"},
        {"+%", std::nullopt, "invalid popup percentage '+%'"},
        {"5.5%", std::nullopt, "invalid popup percentage '5.5%'"},
    };
    for (const auto& c : cases) {
        auto size = parse_popup_size_spec(c.text);
        if (c.size) {
            ASSERT_TRUE(size) << c.text << ": " << size.error();
            EXPECT_EQ(*size, *c.size) << c.text;
        } else {
            // The parser's message already carries the "server error: " prefix, so the table holds
            // just the part that differs.
            EXPECT_EQ(overlay_error(size), std::string("server error: ") + c.error) << c.text;
        }
    }
}

// These cases go through the dispatcher by command name, so they cover the choice of parser too.
// In "a b c d" the first three words complete one item and "d" opens a second that lacks its
// shortcut. 18446744073709551616 is 2^64, one more than 64 bits can hold. "-w -5" fails as a size,
// not as a flag, because -w takes the next word whatever it looks like.
TEST(QueueOverlayParsers, BadInput) {
    const struct {
        std::string_view command;
        std::vector<std::string> words;
        const char* error;
    } cases[] = {
        {"display-menu", {"-T"}, "missing -T title"},
        {"display-menu", {"-x"}, "missing -x position"},
        {"display-menu", {"-b"}, "missing -b border-lines"},
        {"display-menu", {"-OZ"}, "unsupported flag '-OZ' for display-menu"},
        {"display-menu", {"-Z"}, "unsupported flag '-Z' for display-menu"},
        {"display-menu", {"-C", "+"}, "invalid display-menu starting choice '+'"},
        {"display-menu", {"-C", ""}, "invalid display-menu starting choice ''"},
        {"display-menu", {"-C", "-1"}, "invalid display-menu starting choice '-1'"},
        {"display-menu", {"-C", "18446744073709551616"},
         "invalid display-menu starting choice '18446744073709551616'"},
        {"display-menu", {"-T", "x", "label"}, "missing display-menu item shortcut"},
        {"display-menu", {"label", "k"}, "missing display-menu item command"},
        {"display-menu", {"a", "b", "c", "d"}, "missing display-menu item shortcut"},
        {"display-menu", {"-t", "work"}, "display-menu target must match 'session:window.pane'"},
        {"display-menu", {"-t", "work:1.x"},
         "invalid display-menu target 'work:1.x': invalid target 'work:1.x': pane index must be an unsigned integer"},
        {"display-popup", {"-t", "work:1"}, "display-popup target must match 'session:window.pane'"},
        {"display-popup", {"-w", "-5"}, "invalid popup size '-5'"},
        {"display-popup", {"-h", "256%"}, "invalid popup percentage '256%'"},
        {"display-popup", {"-e"}, "missing -e name=value"},
        {"display-popup", {"-d"}, "missing -d start-directory"},
        {"display-popup", {"-Eq"}, "unsupported flag '-Eq' for display-popup"},
        {"display-popup", {"-Q"}, "unsupported flag '-Q' for display-popup"},
    };
    for (const auto& c : cases) {
        // The result has two layers: the outer one tells whether the name belongs to an overlay
        // command, the inner one holds the record or the parse error. The assertion checks only
        // the outer layer, which must be present even for bad words.
        auto parsed = parse_overlay_queue_command(c.command, c.words);
        ASSERT_TRUE(parsed) << c.command;
        EXPECT_EQ(parsed->has_value() ? "<parsed>" : parsed->error().message(), std::string("server error: ") + c.error)
            << c.command << " " << (c.words.empty() ? "" : c.words.front());
    }
}

TEST(QueueOverlayParsers, NamesClaimed) {
    // The first dereference opens the claimed layer, the second the parsed value, which is a
    // variant of the two records. Both commands accept an empty word list, so neither layer is
    // empty here.
    EXPECT_TRUE(std::holds_alternative<ParsedDisplayMenuCommand>(**parse_overlay_queue_command("menu", {})));
    EXPECT_TRUE(std::holds_alternative<ParsedDisplayPopupCommand>(**parse_overlay_queue_command("popup", {})));
    // An unclaimed name gives an empty outer layer, not an error. "men" shows that a prefix of a
    // known name is not completed here.
    EXPECT_FALSE(parse_overlay_queue_command("display-message", {}));
    EXPECT_FALSE(parse_overlay_queue_command("men", {}));
}

}  // namespace
}  // namespace zenk::server::queue
