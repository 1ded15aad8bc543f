// send-keys and send-prefix over raw frames: what a pane's program reads,
// checked by a program that records its input on a raw terminal.
#include <thread>

#include "e2e/pane_requests.hpp"

namespace zenk::e2e {
namespace {

using namespace panes;
using PaneInput = ZenkTest;

// The plain request form, without flags, for the pane that run_input_cases watches.
Request send_keys(std::vector<std::string> keys) {
    return Request::from(proto::SendKeysRequest{pane_at("rec", 0, 0), std::move(keys)});
}

// Gives the bare request instead of a wrapped one, so that a test can set flags on it before
// Request::from.
proto::SendKeysExtRequest send_ext(std::vector<std::string> keys) {
    proto::SendKeysExtRequest request;
    request.target = pane_at("rec", 0, 0);
    request.keys = std::move(keys);
    return request;
}

// Gives the largest 64-bit value for a failed request or an answer of another kind. Zero would not
// do, since a send without keys succeeds with a count of 0.
std::uint64_t key_count_of(const std::expected<Response, std::string>& answer) {
    if (!answer || answer->get_if<ResponseKind::SendKeys>() == nullptr) return ~0ull;
    return answer->get_if<ResponseKind::SendKeys>()->key_count;
}

struct InputCase {
    // Not copied, so it must outlive the case; the tests pass string literals.
    const char* what;
    Request request;
    std::string error;   // empty: the send succeeds
    // Not checked when an error is expected.
    std::uint64_t keys;  // the answer's key count
    // The bytes of this case alone; the runner adds up those of the earlier cases.
    std::string bytes;   // what the program reads
};

// Each case's bytes follow the previous ones in the record.
void run_input_cases(ZenkTest& test, RawClient& client, const std::string& record, std::vector<InputCase> cases) {
    std::string expected;
    for (InputCase& c : cases) {
        auto answer = client.request(c.request);
        if (!c.error.empty()) {
            EXPECT_EQ(answer_text(answer), "error: " + c.error) << c.what;
        } else {
            EXPECT_EQ(key_count_of(answer), c.keys) << c.what << ": " << answer_text(answer);
        }
        expected += c.bytes;
        // Waits for the length, not for the right text, so wrong or surplus bytes end in a
        // comparison that shows them and not in a timeout. A case that sends nothing adds nothing
        // to expected, and the record must still equal the earlier bytes.
        auto seen = wait_for_file(record, [&](const std::string& text) { return text.size() >= expected.size(); });
        // On a failure this leaves the function, so the later cases do not run against a record
        // that is already out of step.
        ASSERT_TRUE(seen) << c.what;
        EXPECT_EQ(*seen, expected) << c.what;
    }
    (void)test;
}

TEST_F(PaneInput, KeysTextHexRepeatsAndFlagsReachTheProgram) {
    start_server();
    RawClient client = connect(default_socket());
    const std::string ready = dir() + "/ready", record = dir() + "/record";
    ASSERT_TRUE(answered(client.request(new_session_running("rec", recorder(ready, record))), ResponseKind::NewSession));
    ASSERT_TRUE(wait_for_file(ready));

    auto literal = send_ext({"Enter"});
    literal.literal = true;
    // The prefix is optional: 41 is "A" and 0x42 is "B".
    auto hex = send_ext({"41", "0x42"});
    hex.hex = true;
    hex.literal = true;  // -H wins over -l
    // The first byte is valid on purpose: the whole list has to be read before anything is
    // written, or a "C" would reach the record.
    auto bad_hex = send_ext({"43", "zz"});
    bad_hex.hex = true;
    auto thrice = send_ext({"ab"});
    thrice.repeat_count = 3;
    auto zero = send_ext({"x"});
    zero.repeat_count = 0;
    auto reset = send_ext({"x"});
    reset.reset_terminal = true;
    reset.repeat_count = 2;
    // The first word expands to "00", and "Tab" is still taken as a key name after the expansion.
    auto expanded = send_ext({"#{window_index}#{pane_index}", "Tab"});
    expanded.expand_formats = true;
    auto nothing = send_ext({});

    std::vector<InputCase> cases;
    cases.push_back({"words are text, key names are keys", send_keys({"hello", "Enter", "C-c"}), "", 3, "hello\r\x03"});
    cases.push_back({"-l sends names as text", Request::from(literal), "", 1, "Enter"});
    cases.push_back({"-H sends bytes", Request::from(hex), "", 2, "AB"});
    cases.push_back({"a bad hex byte sends nothing", Request::from(bad_hex), "server error: invalid hex byte: zz", 0, ""});
    // The count is that of the keys in the request, not of the repeats, so it stays 1 although the
    // text arrives three times.
    cases.push_back({"-N repeats", Request::from(thrice), "", 1, "ababab"});
    cases.push_back({"-N 0 sends once", Request::from(zero), "", 1, "x"});
    // The literal is split after \x1b because c is a hex digit and would otherwise become part of
    // the escape. The same holds for the "a" after M-a below.
    cases.push_back({"-R resets before every repeat", Request::from(reset), "", 1, "\x1b" "cx\x1b" "cx"});
    cases.push_back({"-F expands before keys are read", Request::from(expanded), "", 2, "00\t"});
    cases.push_back({"cursor keys in normal mode", send_keys({"Up", "F5", "M-a"}), "", 3, "\x1b[A\x1b[15~\x1b" "a"});
    cases.push_back({"no keys still answers", Request::from(nothing), "", 0, ""});
    cases.push_back({"a key without a pane encoding", send_keys({"MouseDown1Pane"}),
                     "server error: key MouseDown1Pane cannot be sent to a pane", 0, ""});
    cases.push_back({"a missing pane", Request::from(proto::SendKeysRequest{pane_at("rec", 0, 7), {"a"}}),
                     "invalid target 'rec:0.7': pane index does not exist in session", 0, ""});
    run_input_cases(*this, client, record, std::move(cases));
}

TEST_F(PaneInput, KeysFollowThePaneModes) {
    start_server();
    RawClient client = connect(default_socket());
    const std::string ready = dir() + "/ready", record = dir() + "/record";
    // Application cursor keys and keypad, extended keys, and last bracketed
    // paste, which a format shows once the pane's screen has taken them all.
    const std::string modes = "printf '\\033[?1h\\033=\\033[>4;1m\\033[?2004h'; ";
    ASSERT_TRUE(answered(client.request(new_session_running("rec", recorder(ready, record, modes))), ResponseKind::NewSession));
    ASSERT_TRUE(wait_for_file(ready));
    // Declared outside the lambda so that a failed wait can print the last answer.
    std::string flags;
    // The ready file tells only that the program has run, not that the server has taken in what it
    // printed, so the flag is polled before any key is sent.
    ASSERT_TRUE(wait_until([&] {
        flags = answer_text(client.request(display_print(proto::Target{pane_at("rec", 0, 0)},
                                                         "#{bracket_paste_flag}")));
        return flags == "1\n";
    })) << flags;
    std::vector<InputCase> cases;
    // With application mode on, Up is ESC O A; the test above expects ESC [ A for the same key.
    cases.push_back({"application cursor keys", send_keys({"Up", "Left"}), "", 2, "\x1bOA\x1bOD"});
    // A key with a modifier keeps the bracket form even in application mode. The 5 is 1 plus 4 for
    // Ctrl.
    cases.push_back({"modified cursor keys", send_keys({"C-Up"}), "", 1, "\x1b[1;5A"});
    cases.push_back({"application keypad", send_keys({"KP5", "KPEnter"}), "", 2, "\x1bOu\x1bOM"});
    // Ctrl with Enter has no control byte of its own, so it goes as modifier 5 and code 13. C-a
    // has one, and stays the single byte 1.
    cases.push_back({"extended keys", send_keys({"C-Enter", "C-a"}), "", 2, "\x1b[27;5;13~\x01"});
    run_input_cases(*this, client, record, std::move(cases));
}

TEST_F(PaneInput, SendPrefixSendsThePrefixKey) {
    start_server();
    RawClient client = connect(default_socket());
    const std::string ready = dir() + "/ready", record = dir() + "/record";
    ASSERT_TRUE(answered(client.request(new_session_running("rec", recorder(ready, record))), ResponseKind::NewSession));
    ASSERT_TRUE(wait_for_file(ready));

    auto sent = client.request(Request::from(proto::SendPrefixRequest{pane_at("rec", 0, 0), false}));
    ASSERT_TRUE(sent && sent->get_if<ResponseKind::SendPrefix>()) << answer_text(sent);
    const auto& prefix = *sent->get_if<ResponseKind::SendPrefix>();
    // The answer names the key, while the pane reads its byte: b is the second letter, so C-b is
    // 0x02.
    EXPECT_EQ(prefix.key, "C-b");
    EXPECT_EQ(prefix.key_count, 1u);
    EXPECT_EQ(prefix.target, std::optional(pane_at("rec", 0, 0)));
    EXPECT_TRUE(wait_for_file(record, [](const std::string& text) { return text == "\x02"; }));

    // Without a target and without an attached client: the only session's
    // active pane.
    proto::SendKeysExtRequest untargeted;
    untargeted.keys = {"z"};
    EXPECT_EQ(key_count_of(client.request(Request::from(untargeted))), 1u);
    EXPECT_TRUE(wait_for_file(record, [](const std::string& text) { return text == "\x02z"; }));

    // A copy of the request that just succeeded, so the flag alone causes the error: this
    // connection is not attached.
    proto::SendKeysExtRequest key_table = untargeted;
    key_table.key_table = true;
    EXPECT_EQ(answer_text(client.request(Request::from(key_table))),
              "error: server error: send-keys requires an attached client");
}

// Two clients write large inputs to one pane at once: every request's bytes
// arrive whole, never cut by another request's bytes.
TEST_F(PaneInput, WritesToOnePaneNeverInterleave) {
    start_server();
    RawClient setup = connect(default_socket());
    const std::string ready = dir() + "/ready", record = dir() + "/record";
    ASSERT_TRUE(answered(setup.request(new_session_running("rec", recorder(ready, record))), ResponseKind::NewSession));
    ASSERT_TRUE(wait_for_file(ready));

    constexpr std::size_t kChunk = 16384;
    constexpr int kRequests = 8;
    // Runs on its own thread with its own connection and its own failure list, so the two writers
    // share nothing that needs a lock.
    auto writer = [&](char letter, std::vector<std::string>* failures) {
        auto client = RawClient::connect(default_socket());
        if (!client) {
            failures->push_back(client.error());
            return;
        }
        auto request = send_ext({std::string(kChunk, letter)});
        // The text is sent as it stands and never looked up as a key name. However long, it counts
        // as one key.
        request.literal = true;
        for (int i = 0; i < kRequests; ++i) {
            auto answer = client->request(Request::from(request));
            if (key_count_of(answer) != 1) failures->push_back(answer_text(answer));
        }
    };
    std::vector<std::string> failures_a, failures_b;
    std::thread a(writer, 'a', &failures_a);
    std::thread b(writer, 'b', &failures_b);
    // Both threads must have ended before their lists are read.
    a.join();
    b.join();
    // front() is evaluated only when the check fails, so it is not called on an empty list.
    EXPECT_TRUE(failures_a.empty()) << failures_a.front();
    EXPECT_TRUE(failures_b.empty()) << failures_b.front();

    const std::size_t total = 2 * kRequests * kChunk;
    auto seen = wait_for_file(record, [&](const std::string& text) { return text.size() >= total; });
    ASSERT_TRUE(seen);
    // The wait accepts a longer record; this check does not. The total is 2 * 8 * 16384 = 262144
    // bytes.
    ASSERT_EQ(seen->size(), total);
    std::size_t run = 0;
    for (std::size_t i = 0; i < seen->size(); ++i) {
        ++run;
        // The end of the record is tested first, so that the next byte is not read past it. Whole
        // requests of one letter may follow each other, so a run may be 16384 or 32768 bytes long,
        // but a request cut after 5000 bytes would leave a run that is no multiple of 16384.
        if (i + 1 == seen->size() || (*seen)[i + 1] != (*seen)[i]) {
            EXPECT_EQ(run % kChunk, 0u) << "a run of " << run << " '" << (*seen)[i] << "' ends at " << i;
            run = 0;
        }
    }
}

}  // namespace
}  // namespace zenk::e2e
