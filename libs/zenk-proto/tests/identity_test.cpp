/*
 * Pins down how free text becomes a session name, how ids and targets print and parse, and how a
 * process command is read from an argument list. Most tests run a table of inputs against expected
 * values, with the failing input printed. Target parsing builds on the session name rules, so a
 * change to sanitising shows up in both groups. The tests share no state and need no order.
 */
#include "zenk/proto/identity.hpp"

#include <gtest/gtest.h>

namespace zenk::proto {
namespace {

// The result is dereferenced unchecked, so pass only text that make accepts; the empty string is
// an error there.
SessionName name(std::string_view text) { return *SessionName::make(text); }

TEST(ProtoIdentity, SanitizeSessionName) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Bytes 0x07 to 0x0d have letter escapes; other control bytes, DEL and non-ASCII bytes take
    // three octal digits, so 0x1f becomes \037 (3 * 8 + 7 = 31). The NUL case passes its length
    // because a string built from the bare literal would end at the zero byte.
    const std::vector<Case> cases = {
        {"work", "work"},
        {"my.session:x", "my_session_x"},
        {"with blank", "with blank"},
        {"a\tb", "a\\tb"},
        {"a\\b", "a\\\\b"},
        {std::string("\x07\x08\x09\x0a\x0b\x0c\x0d"), "\\a\\b\\t\\n\\v\\f\\r"},
        {std::string("a\0b", 3), "a\\000b"},
        {"\x01\x1f\x7f", "\\001\\037\\177"},
        {"\xc3\xa9", "\\303\\251"},  // é: one octal escape per byte
        {"~ !", "~ !"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_session_name(c.in), c.out) << c.in;
}

TEST(ProtoIdentity, SessionNameMake) {
    EXPECT_EQ(SessionName::make("").error(), ZenkError::empty_session_name());
    // Dot and colon separate the parts of a target, so neither may survive inside a name.
    EXPECT_EQ(name("my.session:x").str(), "my_session_x");
    // Free text is always sanitised: a backslash given by a user doubles.
    EXPECT_EQ(name("a\\b").str(), "a\\\\b");
}

TEST(ProtoIdentity, SanitizedSessionNameInvariant) {
    struct Case {
        std::string text;
        bool ok;
    };
    // Literals are escaped once more by C++: the second row is the four characters a, backslash,
    // backslash, b. Each octal row that fails has a form sanitising would not write.
    const std::vector<Case> cases = {
        {"work", true},
        {"a\\\\b", true},
        {"\\t\\000\\377\\001", true},
        {"", false},
        {"a.b", false},
        {"a:b", false},
        {"a\tb", false},
        {"a\\", false},       // lone trailing backslash
        {"a\\q", false},      // not an escape we write
        {"\\141", false},     // 'a' is never octal-escaped
        {"\\011", false},     // tab is written as \t, not octal
        {"\\12", false},      // short octal escape
        {"\xc3\xa9", false},  // raw non-ASCII
    };
    for (const auto& c : cases) EXPECT_EQ(is_sanitized_session_name(c.text), c.ok) << c.text;
    // Everything sanitising produces satisfies the invariant.
    for (std::string text : {"a\\b", "x\x01y", "\xff\xfe", "é.:\\\t"}) {
        EXPECT_TRUE(is_sanitized_session_name(sanitize_session_name(text))) << text;
    }
}

TEST(ProtoIdentity, SessionNameFromWireKeepsValidNames) {
    // A name that already holds escapes is kept, so a backslash does not
    // double on every hop.
    auto once = name("a\\b\tc");
    // The five characters a, backslash, b, tab, c became seven in the first pass. They already
    // form a valid name, so from_wire returns them as they are, where make would double both
    // backslashes again.
    auto again = SessionName::from_wire(once.str());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, once);
    // Text that is not a valid name is sanitised.
    EXPECT_EQ(SessionName::from_wire("a.b")->str(), "a_b");
    // One unknown escape makes the whole text count as free text, so its backslash doubles.
    EXPECT_EQ(SessionName::from_wire("a\\q")->str(), "a\\\\q");
    EXPECT_EQ(SessionName::from_wire("").error(), ZenkError::empty_session_name());
}

TEST(ProtoIdentity, IdsPrint) {
    EXPECT_EQ(to_string(PaneId{7}), "%7");
    EXPECT_EQ(to_string(WindowId{12}), "@12");
    EXPECT_EQ(to_string(SessionId{0}), "$0");
    // The largest 32-bit id has to print unsigned; a signed conversion would give -1.
    EXPECT_EQ(to_string(SessionId{4294967295u}), "$4294967295");
}

TEST(ProtoIdentity, TargetParse) {
    struct Case {
        std::string text;
        // Holding a Result lets one table compare parsed targets and exact errors alike.
        Result<Target> want;
    };
    const std::string forms = "targets must match 'session', 'session:window', or 'session:window.pane'";
    const std::string window_reason = "window index must be an unsigned integer";
    const std::string pane_reason = "pane index must be an unsigned integer";
    auto bad = [](std::string text, std::string reason) { return fail(ZenkError::invalid_target(text, reason)); };
    // The colon is looked for before the dot: without a colon, "a.b" is all session name and
    // becomes a_b. After it, the first dot splits window from pane, so "1.2.3" fails on pane
    // "2.3". With no dot, a non-number reports the accepted forms, but digits past 4294967295
    // report the window index.
    const std::vector<Case> cases = {
        {"work", Target{name("work")}},
        {"work:3", Target{WindowTarget{name("work"), 3}}},
        {"work:3.1", Target{PaneTarget{name("work"), 3, 1}}},
        {"a.b:1", Target{WindowTarget{name("a_b"), 1}}},
        {"a.b", Target{name("a_b")}},
        {"work:007", Target{WindowTarget{name("work"), 7}}},
        {"work:+2.+3", Target{PaneTarget{name("work"), 2, 3}}},
        {"work:4294967295", Target{WindowTarget{name("work"), 4294967295u}}},
        // Ids mean nothing here: they are plain session names.
        {"$3", Target{name("$3")}},
        {"%7", Target{name("%7")}},
        {"@1:2", Target{WindowTarget{name("@1"), 2}}},
        {"", fail(ZenkError::empty_session_name())},
        {":1", fail(ZenkError::empty_session_name())},
        {"work:", bad("work:", forms)},
        {"work:1:2", bad("work:1:2", forms)},
        {"work:x", bad("work:x", forms)},
        {"work:1.", bad("work:1.", pane_reason)},
        {"work:1.x", bad("work:1.x", pane_reason)},
        {"work:1.2.3", bad("work:1.2.3", pane_reason)},
        {"work:1.-2", bad("work:1.-2", pane_reason)},
        {"work:1.4294967296", bad("work:1.4294967296", pane_reason)},
        {"work:.1", bad("work:.1", window_reason)},
        {"work:x.1", bad("work:x.1", window_reason)},
        {"work:+.1", bad("work:+.1", window_reason)},
        {"work:4294967296", bad("work:4294967296", window_reason)},
        // The value of an error is the whole input, unsanitised.
        {"a.b:c", bad("a.b:c", forms)},
    };
    for (const auto& c : cases) EXPECT_EQ(Target::parse(c.text), c.want) << c.text;
}

TEST(ProtoIdentity, TargetPrintsBackToItsText) {
    // Only texts already in printed form belong here; "work:007" parses to window 7 and loses its
    // zeros. The backslash before b reads as a valid escape, so the session part is kept as
    // from_wire would keep it.
    for (std::string text : {"work", "work:3", "work:3.1", "a b:0.0", "a\\b:1", "x\\000:2.0"}) {
        auto target = Target::parse(text);
        ASSERT_TRUE(target) << text;
        EXPECT_EQ(to_string(*target), text);
        EXPECT_EQ(Target::parse(to_string(*target)), target);
    }
}

// A session part that needs sanitising is sanitised once; its printed form
// then parses back to the same target instead of doubling its backslashes.
TEST(ProtoIdentity, SanitisedTargetParsesBackToItself) {
    const std::string nul_name = std::string("{") + std::string(3, '\0') + "!last}:1";
    // In the last text the tab becomes an escape and the dot before x an underscore, while the dot
    // after the colon still separates window 0 from pane 1.
    for (const std::string& text : {nul_name, std::string("a\\b"), std::string("tab\there.x:0.1")}) {
        auto target = Target::parse(text);
        ASSERT_TRUE(target) << text;
        auto again = Target::parse(to_string(*target));
        ASSERT_TRUE(again) << to_string(*target);
        EXPECT_EQ(*again, *target) << to_string(*target);
    }
    // Each NUL byte grows to four characters, and the other punctuation passes through unchanged.
    EXPECT_EQ(to_string(*Target::parse(nul_name)), "{\\000\\000\\000!last}:1");
}

TEST(ProtoIdentity, ParseWindowIndex) {
    // The first argument is the target text quoted in an error; only the second is parsed.
    EXPECT_EQ(parse_window_index("t", "+0"), 0u);
    EXPECT_EQ(parse_window_index("t", "12"), 12u);
    // The last two values overflow 32 and 64 bits, so neither a narrowing nor a wrapped result can
    // pass as an index.
    for (std::string bad : {"", "+", "-", "-1", " 1", "1 ", "0x1", "4294967296", "99999999999999999999"}) {
        EXPECT_EQ(parse_window_index("t", bad),
                  fail(ZenkError::invalid_target("t", "window index must be an unsigned integer")))
            << bad;
    }
}

TEST(ProtoIdentity, ProcessCommandLegacyAndDisplay) {
    using V = std::vector<std::string>;
    EXPECT_EQ(ProcessCommand::from_legacy_command(std::nullopt), std::nullopt);
    EXPECT_EQ(ProcessCommand::from_legacy_command(V{}), std::nullopt);
    // A single element is a shell line and stays whole, blanks included; two or more elements are
    // an argument vector.
    EXPECT_EQ(ProcessCommand::from_legacy_command(V{"top -d 1"}), ProcessCommand{ProcessCommand::Shell{"top -d 1"}});
    EXPECT_EQ(ProcessCommand::from_legacy_command(V{"ls", "-l"}), (ProcessCommand{ProcessCommand::Argv{{"ls", "-l"}}}));
    EXPECT_EQ(ProcessCommand{ProcessCommand::Shell{"echo hi"}}.display_command(), V{"echo hi"});
    EXPECT_EQ((ProcessCommand{ProcessCommand::Argv{{"a", "b"}}}.display_command()), (V{"a", "b"}));
}

}  // namespace
}  // namespace zenk::proto
