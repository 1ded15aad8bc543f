/*
 * Checks the parsers for key bindings, sent keys, copy-mode and clock-mode, using tables that pair
 * a word list with either the expected request or the expected error. Two helpers run the tables
 * and label failures with the row's description. The cases centre on what happens to a word that
 * is not purely known flags: bind-key and send-keys take it as a key, while send-prefix, copy-mode
 * and clock-mode refuse it. They also fix which of two competing flags wins.
 */
#include "queue/key_parsers.hpp"
#include "queue/mode_parsers.hpp"

#include "queue_parser_test_support.hpp"

namespace zenk::server::queue {
namespace {

using namespace parser_testing;
using proto::Request;

void expect_key_requests(const std::vector<RequestCase>& cases) {
    for (const auto& c : cases) {
        auto result = c.parser(CommandTokens(c.words));
        // A failed ASSERT returns from this helper only. The remaining rows of the table are
        // skipped, while the calling test goes on to its next statement.
        ASSERT_TRUE(result) << c.why << ": " << result.error();
        EXPECT_EQ(*result, c.expected) << c.why;
    }
}

void expect_key_errors(const std::vector<ErrorCase>& cases) {
    for (const auto& c : cases) EXPECT_EQ(error_text(c.parser(CommandTokens(c.words))), server_error(c.error)) << c.why;
}

// The command comes before the note here because more rows need it; the request itself takes note
// and repeat first and the command last. Without -n or -T the rows expect the table "prefix".
Request bound(std::string table, std::string key, std::optional<proto::TextList> command = std::nullopt,
              std::optional<std::string> note = std::nullopt, bool repeat = false) {
    return Request::from(proto::BindKeyRequest{std::move(table), std::move(key), std::move(note), repeat, std::move(command)});
}

TEST(QueueKeyParsers, BindKeyTakesTheFirstOtherWordAsTheKey) {
    // The later of -n and -T decides the table, so "-T copy-mode-vi -n" ends in root. A word
    // counts as flags only if all its letters do: "-nr" sets both, but in "-nx" the x is unknown,
    // so the whole word is the key and the table stays prefix. Everything after the key belongs to
    // the command, dashes included.
    expect_key_requests({
        {"the prefix table and a command", parse_bind_key, {"x", "display", "hi"},
         bound("prefix", "x", proto::TextList{"display", "hi"})},
        {"-n then -T: -T", parse_bind_key, {"-n", "-T", "copy-mode-vi", "x"}, bound("copy-mode-vi", "x")},
        {"-T then -n: root", parse_bind_key, {"-T", "copy-mode-vi", "-n", "x"}, bound("root", "x")},
        {"-r and -N, no command", parse_bind_key, {"-r", "-N", "a note", "x"}, bound("prefix", "x", std::nullopt, "a note", true)},
        {"flags share a word", parse_bind_key, {"-nr", "F1", "cmd"}, bound("root", "F1", proto::TextList{"cmd"}, std::nullopt, true)},
        {"a table glued to its letter", parse_bind_key, {"-Tcopy-mode-vi", "v", "send", "-X", "begin-selection"},
         bound("copy-mode-vi", "v", proto::TextList{"send", "-X", "begin-selection"})},
        {"a word with a letter of no flag is the key", parse_bind_key, {"-nx", "cmd"},
         bound("prefix", "-nx", proto::TextList{"cmd"})},
        {"an unknown flag word is the key", parse_bind_key, {"-x"}, bound("prefix", "-x")},
        {"-- ends the flags", parse_bind_key, {"--", "-n", "a", "-b"}, bound("prefix", "-n", proto::TextList{"a", "-b"})},
    });
    // A value flag at the end reports its own missing value, before the missing key is noticed.
    expect_key_errors({
        {"only flags", parse_bind_key, {"-n"}, "missing key"},
        {"nothing", parse_bind_key, {}, "missing key"},
        {"-T without a table", parse_bind_key, {"-T"}, "missing -T key-table"},
        {"-N without a note", parse_bind_key, {"-N"}, "missing -N note"},
    });
}

TEST(QueueKeyParsers, ListAndUnbindKeys) {
    // The text values repeat the letters of their flags (-T t, -F f, -O o, -P p), so a value
    // stored in the wrong field shows up in the comparison.
    proto::ListKeysRequest every_flag{"t", true, true, true, true, "f", "o", "p", "k"};
    // With -a no key is needed: the key stays empty and the table is still prefix. The last field
    // is set by -q.
    proto::UnbindKeyRequest all{"prefix", true, std::nullopt, false};
    proto::UnbindKeyRequest root{"root", false, "x", true};
    // The row uses "-n -T t": the later flag replaces root with t, the same rule as for bind-key.
    proto::UnbindKeyRequest table{"t", false, "x", false};
    expect_key_requests({
        {"list-keys: nothing", parse_list_keys, {}, Request::from(proto::ListKeysRequest{})},
        {"list-keys: every flag", parse_list_keys,
         {"-1", "-a", "-N", "-r", "-F", "f", "-O", "o", "-P", "p", "-T", "t", "k"}, Request::from(every_flag)},
        {"unbind-key -a without a key", parse_unbind_key, {"-a"}, Request::from(all)},
        {"unbind-key -n -q", parse_unbind_key, {"-n", "-q", "x"}, Request::from(root)},
        {"unbind-key -n then -T", parse_unbind_key, {"-n", "-T", "t", "x"}, Request::from(table)},
    });
    expect_key_errors({
        {"list-keys -T alone", parse_list_keys, {"-T"}, "missing -T key-table"},
        {"list-keys -F alone", parse_list_keys, {"-F"}, "missing -F format"},
        {"list-keys -O alone", parse_list_keys, {"-O"}, "missing -O sort-order"},
        {"list-keys -P alone", parse_list_keys, {"-P"}, "missing -P prefix"},
        {"list-keys: two keys", parse_list_keys, {"a", "b"}, "unexpected argument 'b' for list-keys"},
        {"unbind-key: two keys", parse_unbind_key, {"-q", "a", "b"}, "unexpected argument 'b' for unbind-key"},
        {"unbind-key -T alone", parse_unbind_key, {"-T"}, "missing -T key-table"},
    });
}

TEST(QueueKeyParsers, SendPrefixTakesFlagsOnly) {
    // Targets are widened to a full pane: "s:1" becomes window 1, pane 0, and "s" becomes window
    // 0, pane 0.
    expect_key_requests({
        {"nothing", parse_send_prefix, {}, Request::from(proto::SendPrefixRequest{std::nullopt, false})},
        {"-2 and a window target", parse_send_prefix, {"-2", "-t", "s:1"},
         Request::from(proto::SendPrefixRequest{pane("s", 1, 0), true})},
        {"a session target, -- last", parse_send_prefix, {"-t", "s", "--"},
         Request::from(proto::SendPrefixRequest{pane("s", 0, 0), false})},
    });
    // After "--" the text "-2" is an ordinary word, and since send-prefix takes no words it is
    // refused.
    expect_key_errors({
        {"an unknown flag", parse_send_prefix, {"-x"}, "unexpected argument '-x' for send-prefix"},
        {"a word", parse_send_prefix, {"x"}, "unexpected argument 'x' for send-prefix"},
        {"a word after --", parse_send_prefix, {"--", "-2"}, "unexpected argument '-2' for send-prefix"},
        {"-t alone", parse_send_prefix, {"-t"}, "missing -t target"},
    });
}

TEST(QueueKeyParsers, SendKeysChoosesItsRequest) {
    // The plain request needs a target and holds only that and the keys. If the target is missing
    // or any switch or count is given, the rows expect the extended request.
    auto plain = [](proto::PaneTarget target, proto::TextList keys) {
        return Request::from(proto::SendKeysRequest{std::move(target), std::move(keys)});
    };
    auto extended = [](std::optional<proto::PaneTarget> target, proto::TextList keys) {
        proto::SendKeysExtRequest request;
        request.target = std::move(target);
        request.keys = std::move(keys);
        return request;
    };
    auto literal = extended(pane("s", 1, 0), {"a"});
    literal.literal = true;
    auto counted = extended(pane("s", 0, 0), {"x"});
    counted.repeat_count = 5;
    auto every_flag = extended(std::nullopt, {});
    // Six fields for the six switches -F, -H, -K, -M, -R and -X. The same value is expected
    // whether they come as separate words or as "-FHKMRX".
    every_flag.expand_formats = every_flag.hex = every_flag.key_table = every_flag.mouse = every_flag.reset_terminal =
        every_flag.copy_mode = true;
    // In "-lts:1" the l is a switch and t takes the rest, giving the target s:1. In "-lx" the x is
    // no flag, so the whole word is a key and literal stays off. The first key ends the flags,
    // which is why the "-l" after "-x" or "-" is sent as a key too.
    expect_key_requests({
        {"a target and keys: the plain request", parse_send_keys, {"-t", "s:1", "a", "b"}, plain(pane("s", 1, 0), {"a", "b"})},
        {"a target alone", parse_send_keys, {"-t", "s"}, plain(pane("s", 0, 0), {})},
        {"-l: the extended request", parse_send_keys, {"-t", "s:1", "-l", "a"}, Request::from(literal)},
        {"no target: the extended request", parse_send_keys, {"a"}, Request::from(extended(std::nullopt, {"a"}))},
        {"a glued count", parse_send_keys, {"-N5", "-t", "s", "x"}, Request::from(counted)},
        {"a count word", parse_send_keys, {"-N", "5", "-t", "s", "x"}, Request::from(counted)},
        {"every switch", parse_send_keys, {"-F", "-H", "-K", "-M", "-R", "-X"}, Request::from(every_flag)},
        {"...in one word", parse_send_keys, {"-FHKMRX"}, Request::from(every_flag)},
        {"a switch and a glued target", parse_send_keys, {"-lts:1", "a"}, Request::from(literal)},
        {"-- ends the flags", parse_send_keys, {"-t", "s", "--", "-l"}, plain(pane("s", 0, 0), {"-l"})},
        {"an unknown two-character word is a key", parse_send_keys, {"-t", "s", "-x", "-l"},
         plain(pane("s", 0, 0), {"-x", "-l"})},
        {"a word with a letter of no flag is a key", parse_send_keys, {"-t", "s", "-lx"}, plain(pane("s", 0, 0), {"-lx"})},
        {"a one-character word is a key", parse_send_keys, {"-t", "s", "-", "-l"}, plain(pane("s", 0, 0), {"-", "-l"})},
    });
    // -N takes the rest of its word as the count. "-Nx" is therefore a bad number, not a key made
    // of unknown letters, and gives the same error as "-N abc".
    expect_key_errors({
        {"a count of letters", parse_send_keys, {"-N", "abc"},
         "send-keys -N expects an unsigned integer: invalid digit found in string"},
        {"a glued count of letters", parse_send_keys, {"-Nx"},
         "send-keys -N expects an unsigned integer: invalid digit found in string"},
        {"-N alone", parse_send_keys, {"-N"}, "missing -N count"},
        {"-t alone", parse_send_keys, {"-l", "-t"}, "missing -t target"},
    });
}

TEST(QueueModeParsers, CopyModeAndClockModeTakeFlagsOnly) {
    // The first pane comes from -t and the second from -s. They name different windows, so
    // swapping the two would fail the comparison.
    proto::CopyModeRequest every_flag{pane("s", 0, 0), true, true, true, true, true, true, pane("s", 1, 0), true};
    // A repeated -t overwrites the earlier one: "-t a -t s:2.1" leaves window 2, pane 1 of s.
    expect_key_requests({
        {"copy-mode: nothing", parse_copy_mode, {}, Request::from(proto::CopyModeRequest{})},
        {"copy-mode: every flag", parse_copy_mode,
         {"-d", "-e", "-H", "-M", "-q", "-S", "-u", "-s", "s:1", "-t", "s"}, Request::from(every_flag)},
        {"copy-mode: -- last", parse_copy_mode, {"--"}, Request::from(proto::CopyModeRequest{})},
        {"clock-mode: nothing", parse_clock_mode, {"--"}, Request::from(proto::ClockModeRequest{})},
        {"clock-mode: the later target", parse_clock_mode, {"-t", "a", "-t", "s:2.1"},
         Request::from(proto::ClockModeRequest{pane("s", 2, 1)})},
    });
    // Neither mode takes plain words, so a word that is not entirely flags has nowhere to go and
    // is refused whole, as with "-ex". Flags are also kept per command: -d is valid for copy-mode
    // but not for clock-mode.
    expect_key_errors({
        {"a word with a letter of no flag", parse_copy_mode, {"-ex"}, "unexpected argument '-ex' for copy-mode"},
        {"-s last", parse_copy_mode, {"-d", "-s"}, "missing -s src-pane"},
        {"-t last", parse_copy_mode, {"-t"}, "missing -t target"},
        {"a word", parse_copy_mode, {"x"}, "unexpected argument 'x' for copy-mode"},
        {"a word after --", parse_copy_mode, {"--", "-d"}, "unexpected argument '-d' for copy-mode"},
        {"clock-mode: a word", parse_clock_mode, {"x"}, "unexpected argument 'x' for clock-mode"},
        {"clock-mode: a copy-mode flag", parse_clock_mode, {"-d"}, "unexpected argument '-d' for clock-mode"},
    });
}

}  // namespace
}  // namespace zenk::server::queue
