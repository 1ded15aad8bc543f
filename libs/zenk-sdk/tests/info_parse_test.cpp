/*
 * Checks the parsers that turn the server's tab- and colon-separated lines into records, and the
 * values computed from those records. The details tests start from a valid line of eighteen
 * fields, change some of them, join the fields again and compare the parsed record as a whole.
 * Failing input is compared by its full message, so a change of wording in a parser shows up here
 * as well as a change of behaviour. No server takes part: the tests pass text or records straight
 * to the functions.
 */
#include <functional>
#include <gtest/gtest.h>

#include "zenk/sdk/info.hpp"
#include "zenk/text/siphash.hpp"

namespace zenk::sdk::info {
namespace {

// Ends the message of a Protocol error, after a line break, so expected texts have to carry it
// too.
const std::string kProtocolHintLine = "\nhint: " + std::string(kProtocolHint);

// The text a parse failure shows: a server error inside a Protocol error.
std::string server_failure(std::string_view text) {
    // For the text "window id `3` omitted `@` prefix" this gives "zenk protocol error: server
    // error: window id `3` omitted `@` prefix" and then the hint line.
    return "zenk protocol error: server error: " + std::string(text) + kProtocolHintLine;
}

// A success gives a marker text instead of touching the absent error, so a case that should have
// failed shows up as a readable mismatch.
template <typename T>
std::string failure_of(const Result<T>& result) {
    return result ? "(parsed)" : result.error().message();
}

// A full details line from its eighteen fields.
std::string join_fields(const std::vector<std::string>& fields) {
    std::string line;
    // The tab goes before each field but the first, so eighteen empty strings still give seventeen
    // tabs and keep the shape of a full line.
    for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + fields[i];
    return line;
}

// Positions matter, since the tests change fields by index: 0 pane id, 1 pid, 2 dead, 3 dead
// status, 4 dead signal, 5 and 6 width and height, 7 and 8 cursor, 9 cursor visible, 10 cursor
// shape, 11 and 12 history bytes and size, 13 start command, 14 generation, 15 revision, 16 output
// sequence, 17 start path.
std::vector<std::string> plain_fields() {
    return {"%7", "4242", "0",   "",        "",     "80", "24",
            "3",  "5",    "1",   "2",       "1000", "20", "sh\x1F-c\x1Fprintf%20%25s",
            "4",  "9",    "123", "/home/me"};
}

TEST(SdkInfoParse, DetailsLineReadsEveryField) {
    auto details = parse_details_line(join_fields(plain_fields()) + "\nsecond line ignored\n");
    ASSERT_TRUE(details) << failure_of(details);
    LiveDetails want;
    want.pane_id = 7;
    want.pid = 4242;
    want.width = 80;
    want.height = 24;
    want.cursor_x = 3;
    want.cursor_y = 5;
    want.cursor_visible = true;
    want.cursor_shape = 2;
    want.history_bytes = 1000;
    want.history_size = 20;
    // The command field separates its arguments with the byte 0x1F and percent-encodes them:
    // `printf%20%25s` becomes `printf %s`.
    want.start_command = std::vector<std::string>{"sh", "-c", "printf %s"};
    want.lifecycle_generation = 4;
    want.lifecycle_revision = 9;
    want.output_sequence = 123;
    want.start_path = "/home/me";
    // Comparing the whole record also checks that dead, its status and its signal kept their
    // defaults.
    EXPECT_EQ(*details, want);
}

TEST(SdkInfoParse, DetailsLineCases) {
    struct Case {
        std::string name;
        // `change` edits the raw fields and `expect` makes the matching edit on the expected
        // record, so a case states just its difference from the plain line.
        std::function<void(std::vector<std::string>&)> change;
        std::function<void(LiveDetails&)> expect;
    };
    // Bad numbers do not fail the line. Width 65536 is one past the 16-bit range and reads as 0,
    // history bytes "-1" read as 0, and "+9" is a valid signal 9. The start path is the last field
    // and takes the rest of the line, so tabs in it add no fields.
    const Case cases[] = {
        {"empty fields are absent or zero", [](auto& f) { f = std::vector<std::string>(18); },
         [](auto& d) { d.cursor_visible = true; }},
        {"a tab inside the start path stays", [](auto& f) { f[17] = "/a\tb\tc"; },
         [](auto& d) { d.start_path = "/a\tb\tc"; }},
        {"dead with signal 0", [](auto& f) { f[2] = "1", f[3] = "3", f[4] = "0"; },
         [](auto& d) { d.dead = true, d.dead_status = 3, d.dead_signal = 0; }},
        {"numbers that do not parse read as zero or absent",
         [](auto& f) { f[1] = "x", f[3] = "-", f[4] = "+9", f[5] = "65536", f[11] = "-1"; },
         [](auto& d) { d.pid.reset(), d.dead_signal = 9, d.width = 0, d.history_bytes = 0; }},
        {"only 0 hides the cursor", [](auto& f) { f[9] = "0"; }, [](auto& d) { d.cursor_visible = false; }},
        {"an empty pane id is absent", [](auto& f) { f[0] = ""; }, [](auto& d) { d.pane_id.reset(); }},
        {"a carriage return before the line feed is dropped", [](auto& f) { f[17] = "/p\r\n"; },
         [](auto& d) { d.start_path = "/p"; }},
    };
    auto base = parse_details_line(join_fields(plain_fields()));
    ASSERT_TRUE(base);
    for (const auto& c : cases) {
        auto fields = plain_fields();
        c.change(fields);
        // The starting record is picked by the case's name, so renaming the all-empty case in the
        // table alone would compare it with the plain record.
        LiveDetails want = c.name == "empty fields are absent or zero" ? LiveDetails{} : *base;
        c.expect(want);
        auto details = parse_details_line(join_fields(fields));
        ASSERT_TRUE(details) << c.name << ": " << failure_of(details);
        EXPECT_EQ(*details, want) << c.name;
    }
}

TEST(SdkInfoParse, DetailsLineOfTheWrongShapeReadsAsDefault) {
    auto seventeen = plain_fields();
    seventeen.pop_back();
    // The shape is checked before the pane id: "%x" alone has one field and gives the default
    // record, while the same text as field 0 of a full line is an error.
    for (const std::string& output : {join_fields(seventeen), std::string(), std::string("\n"), std::string("%x")}) {
        auto details = parse_details_line(output);
        ASSERT_TRUE(details) << failure_of(details);
        EXPECT_EQ(*details, LiveDetails{}) << output;
    }
}

TEST(SdkInfoParse, DetailsLineFailures) {
    struct Case {
        std::size_t field;
        std::string value;
        std::string text;
    };
    // Unlike the numeric fields, a malformed pane id or command escape fails the whole line.
    const Case cases[] = {
        {0, "7", "pane id `7` omitted `%` prefix"},
        {0, "%x", "invalid pane id `x`: invalid digit found in string"},
        {13, "sh\x1F%4", "truncated percent escape in pane command"},
    };
    for (const auto& c : cases) {
        auto fields = plain_fields();
        fields[c.field] = c.value;
        EXPECT_EQ(failure_of(parse_details_line(join_fields(fields))), server_failure(c.text)) << c.value;
    }
}

TEST(SdkInfoParse, PaneListLines) {
    struct Case {
        std::string line;
        // Holds window index, pane index and pane id in that order; when it is absent the line has
        // to fail with `text`.
        std::optional<PaneEntry> entry;
        std::string text;
    };
    // 4294967295 is the largest 32-bit pane id and parses, and one more is reported as too large.
    // A leading plus is accepted, as in "+2".
    const Case cases[] = {
        {"0:1:%5", PaneEntry{0, 1, 5}, ""},
        {"+2:0:%4294967295", PaneEntry{2, 0, 4294967295u}, ""},
        {"0", std::nullopt, "pane list line omitted pane index"},
        {"0:1", std::nullopt, "pane list line omitted pane id"},
        {"0:1:%5:extra", std::nullopt, "pane list line had trailing fields"},
        // The shape is checked before any number.
        {"x:y:z:w", std::nullopt, "pane list line had trailing fields"},
        {"x:1:%5", std::nullopt, "invalid pane list window index `x`: invalid digit found in string"},
        {"0::%5", std::nullopt, "invalid pane index ``: cannot parse integer from empty string"},
        {"0:1:5", std::nullopt, "pane id `5` omitted `%` prefix"},
        {"0:1:%4294967296", std::nullopt, "invalid pane id `4294967296`: number too large to fit in target type"},
    };
    for (const auto& c : cases) {
        auto entry = parse_pane_list_line(c.line);
        if (c.entry) {
            ASSERT_TRUE(entry) << c.line << ": " << failure_of(entry);
            EXPECT_EQ(*entry, *c.entry) << c.line;
        } else {
            EXPECT_EQ(failure_of(entry), server_failure(c.text)) << c.line;
        }
    }
}

TEST(SdkInfoParse, SessionLines) {
    auto ok = parse_session_line("work\t$12");
    ASSERT_TRUE(ok) << failure_of(ok);
    EXPECT_EQ(*ok, (SessionInfo{"work", 12}));
    // These pairs hold whole messages, because a bad session name is reported without the "server
    // error:" part that the other failures have.
    const std::pair<std::string, std::string> failures[] = {
        {"work", server_failure("session info line omitted id")},
        {"work\t$1\textra", server_failure("session info line had trailing fields")},
        {"work\t12", server_failure("session id `12` omitted `$` prefix")},
        {"work\t$", server_failure("invalid session id ``: cannot parse integer from empty string")},
        {"\t$1", "zenk protocol error: invalid session name: session names must be non-empty" + kProtocolHintLine},
        {"a.b\t$1",
         "zenk protocol error: invalid session name: session names must not contain ':' or '.'" + kProtocolHintLine},
    };
    for (const auto& [line, text] : failures) EXPECT_EQ(failure_of(parse_session_line(line)), text) << line;
}

TEST(SdkInfoParse, WindowIds) {
    EXPECT_EQ(parse_window_id("@3").value_or(0), 3u);
    EXPECT_EQ(failure_of(parse_window_id("3")), server_failure("window id `3` omitted `@` prefix"));
    // Ids are unsigned, so the minus sign itself is the invalid digit.
    EXPECT_EQ(failure_of(parse_window_id("@-1")),
              server_failure("invalid window id `-1`: invalid digit found in string"));
}

TEST(SdkInfoParse, NumbersAndTheirReasons) {
    EXPECT_EQ(parse_u32("+17", "n").value_or(0), 17u);
    // A lone "+" counts as an invalid digit, not as an empty string, and spaces are not skipped.
    const std::pair<std::string, std::string> failures[] = {
        {"", "cannot parse integer from empty string"}, {"+", "invalid digit found in string"},
        {"-", "invalid digit found in string"},         {"-1", "invalid digit found in string"},
        {" 1", "invalid digit found in string"},        {"4294967296", "number too large to fit in target type"},
    };
    for (const auto& [text, reason] : failures) {
        EXPECT_EQ(failure_of(parse_u32(text, "thing")), server_failure("invalid thing `" + text + "`: " + reason));
    }
    EXPECT_EQ(parse_optional_i32("-5"), -5);
    EXPECT_EQ(parse_optional_i32("+5"), 5);
    // Here bad text is simply absent instead of an error. 2147483648 is one past the largest
    // signed 32-bit value, so overflow is absent too.
    for (const char* absent : {"", "-", "x", "2147483648", "1.0"}) EXPECT_EQ(parse_optional_i32(absent), std::nullopt);
}

TEST(SdkInfoParse, PercentDecoding) {
    // Hex digits may be of either case, and a decoded percent sign does not start a new escape:
    // `%25%2f%2F` gives `%//`.
    const std::pair<std::string, std::string> decoded[] = {
        {"plain", "plain"}, {"a%20b", "a b"}, {"%25%2f%2F", "%//"}, {"%C3%A9", "\xC3\xA9"}, {"", ""}};
    for (const auto& [text, want] : decoded) EXPECT_EQ(percent_decode_string(text).value_or("(failed)"), want);
    // A bad digit is reported as a whole UTF-8 character, not as its first byte. E2 opens a
    // three-byte sequence, so with just 82 after it the text is incomplete from index 2, behind
    // "ok".
    const std::pair<std::string, std::string> failures[] = {
        {"abc%4", "truncated percent escape in pane command"},
        {"%", "truncated percent escape in pane command"},
        {"%G1", "invalid percent escape digit `G` in pane command"},
        {"%1\xC3\xA9", "invalid percent escape digit `\xC3\xA9` in pane command"},
        {"%FF", "pane command was not utf-8: invalid utf-8 sequence of 1 bytes from index 0"},
        {"ok%E2%82", "pane command was not utf-8: incomplete utf-8 byte sequence from index 2"},
    };
    for (const auto& [text, want] : failures) EXPECT_EQ(failure_of(percent_decode_string(text)), server_failure(want));
}

TEST(SdkInfoParse, ExitStateOfADeadPane) {
    LiveDetails details;
    details.dead_status = 3;
    // A status alone is no exit: the dead flag decides.
    EXPECT_EQ(derive_exit_state(details), std::nullopt);
    details.dead = true;
    // Signal 0 means that no signal ended the pane, so the exit keeps status 3 alone.
    details.dead_signal = 0;
    EXPECT_EQ(derive_exit_state(details), (PaneExit{3, std::nullopt}));
    details.dead_status.reset();
    details.dead_signal = 15;
    EXPECT_EQ(derive_exit_state(details), (PaneExit{std::nullopt, 15}));
}

// The hash input written out by hand, field by field.
TEST(SdkInfoParse, RevisionHashesTheListedFieldsInOrder) {
    LiveDetails d;
    d.pane_id = 7;
    d.pid = 99;  // not hashed
    d.dead = true;
    d.dead_signal = -2;
    d.history_bytes = 5;
    d.start_command = std::vector<std::string>{"sh"};
    d.output_sequence = 1;
    d.width = 80;
    d.cursor_y = 2;
    d.start_path = "/x";  // not hashed
    // Integers are little-endian. An optional value is an eight-byte 1 followed by the value, or
    // an eight-byte 0 alone, so -2 appears as FE FF FF FF after its tag. The command adds an
    // eight-byte argument count, and the argument's bytes end with FF.
    const std::vector<std::uint8_t> bytes = {
        1,  0, 0, 0, 0, 0, 0, 0, 7,    0,    0,    0,                                 // pane id
        1,                                                                            // dead
        0,  0, 0, 0, 0, 0, 0, 0,                                                      // dead status absent
        1,  0, 0, 0, 0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF,                              // dead signal -2
        5,  0, 0, 0, 0, 0, 0, 0, 0,    0,    0,    0,    0, 0, 0, 0,                  // history bytes, size
        1,  0, 0, 0, 0, 0, 0, 0, 1,    0,    0,    0,    0, 0, 0, 0, 's', 'h', 0xFF,  // start command
        0,  0, 0, 0, 0, 0, 0, 0, 0,    0,    0,    0,    0, 0, 0, 0,                  // generation, revision
        1,  0, 0, 0, 0, 0, 0, 0,                                                      // output sequence
        80, 0, 0, 0, 0, 0, 2, 0,                                                      // width, height, cursor x, y
    };
    EXPECT_EQ(revision_from_details(d), text::siphash13(0, 0, bytes));
    LiveDetails moved = d;
    // Changing the pid, the cursor shape or the start path leaves the revision alone, while moving
    // the cursor from column 0 to 1 changes it.
    moved.pid = 100;
    moved.cursor_shape = 4;
    moved.start_path.reset();
    EXPECT_EQ(revision_from_details(moved), revision_from_details(d));
    moved.cursor_x = 1;
    EXPECT_NE(revision_from_details(moved), revision_from_details(d));
    // Even an empty record gets a revision of at least 1.
    EXPECT_GE(revision_from_details(LiveDetails{}), 1u);
}

TEST(SdkInfoParse, OutputLines) {
    // A carriage return is dropped just before a line feed, so "b\rc" stays whole. The final line
    // feed adds no empty line, and the invalid byte FF becomes the replacement character EF BF BD.
    const std::string text = "a\r\nb\rc\n\nd\xFF\n";
    auto lines = output_lines(proto::CommandOutput{{text.begin(), text.end()}});
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b\rc", "", "d\xEF\xBF\xBD"}));
    // Empty output has no lines, rather than one empty line.
    EXPECT_TRUE(output_lines(proto::CommandOutput{}).empty());
}

}  // namespace
}  // namespace zenk::sdk::info
