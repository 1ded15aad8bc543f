// Keys sent with the zenk binary's send-keys reach a pane's program as the
// bytes its terminal modes ask for: a program on a raw terminal copies its
// input byte by byte to a file.
#include <gtest/gtest.h>

#include "e2e/pane_requests.hpp"

namespace zenk::e2e {
namespace {

class KeyEncoding : public ZenkTest {
protected:
    // A session whose program first writes `modes` to its terminal, then a
    // marker, then records its input. Returns the record's path once the
    // pane's cursor stands after the marker (so the modes before it are in
    // force).
    std::string recording_session(const std::string& name, const std::string& modes) {
        const std::string record = dir() + "/" + name + ".keys";
        const std::string program = "stty raw -echo; printf '" + modes + "ready'; exec dd bs=1 of=" + record +
                                    " 2>/dev/null";
        auto made = run({"new-session", "-d", "-s", name, program});
        EXPECT_EQ(made.exit_code, 0) << made.err;
        RawClient client = connect(default_socket());
        const proto::Target pane{panes::pane_at(name, 0, 0)};
        EXPECT_TRUE(wait_until([&] { return panes::answer_text(client.request(panes::display_print(pane, "#{cursor_x}"))) == "5\n"; }));
        return record;
    }

    // Sends `args` to the session's pane and expects the record to grow by
    // exactly `bytes`.
    void expect_sent(const std::string& session, const std::string& record, std::string& seen,
                     const std::vector<std::string>& args, const std::string& bytes) {
        std::vector<std::string> command{"send-keys", "-t", session};
        command.insert(command.end(), args.begin(), args.end());
        auto sent = run(command);
        EXPECT_EQ(sent.exit_code, 0) << ::testing::PrintToString(args) << sent.err;
        seen += bytes;
        auto got = wait_for_file(record, [&](const std::string& text) { return text.size() >= seen.size(); });
        ASSERT_TRUE(got) << ::testing::PrintToString(args);
        EXPECT_EQ(*got, seen) << ::testing::PrintToString(args);
    }
};

TEST_F(KeyEncoding, KeysReachTheProgramInTheFormsItsModesAskFor) {
    start_server();
    const std::string plain = recording_session("plain", "");
    std::string seen;
    expect_sent("plain", plain, seen, {"Up"}, "\x1b[A");
    expect_sent("plain", plain, seen, {"C-a"}, "\x01");
    expect_sent("plain", plain, seen, {"M-a"}, "\x1b" "a");
    expect_sent("plain", plain, seen, {"M-Up"}, "\x1b\x1b[A");
    expect_sent("plain", plain, seen, {"BTab"}, "\x1b[Z");
    // Shift and Tab is BTab, as a terminal sends it.
    expect_sent("plain", plain, seen, {"S-Tab"}, "\x1b[Z");
    expect_sent("plain", plain, seen, {"F1"}, "\x1bOP");
    expect_sent("plain", plain, seen, {"C-Left", "S-F5"}, "\x1b[1;5D\x1b[15;2~");
    expect_sent("plain", plain, seen, {"-H", "41", "+7"}, "A\x07");
    // C-Space is the byte a terminal sends for it.
    expect_sent("plain", plain, seen, {"C-Space"}, std::string(1, '\0'));
    // Backspace with Alt or Ctrl is still the DEL byte (Alt as ESC before it).
    expect_sent("plain", plain, seen, {"M-BSpace", "C-BSpace"}, "\x1b\x7f\x7f");
    // A key with no bytes for a pane is refused and writes nothing.
    auto refused = run({"send-keys", "-t", "plain", "C-8"});
    EXPECT_NE(refused.exit_code, 0);
    EXPECT_EQ(refused.err, "server error: key C-8 cannot be sent to a pane\n");
    expect_sent("plain", plain, seen, {"x"}, "x");

    const std::string cursor = recording_session("cursor", "\\033[?1h");
    std::string cursor_seen;
    expect_sent("cursor", cursor, cursor_seen, {"Up"}, "\x1bOA");

    const std::string extended = recording_session("extended", "\\033[>4;1m");
    std::string extended_seen;
    expect_sent("extended", extended, extended_seen, {"C-1"}, "\x1b[27;5;49~");
    expect_sent("extended", extended, extended_seen, {"C-a", "C-Up"}, "\x01\x1b[1;5A");
    expect_sent("extended", extended, extended_seen, {"C-BSpace", "M-BSpace"}, "\x1b[27;5;127~\x1b\x7f");
}

}  // namespace
}  // namespace zenk::e2e
