/*
 * Pins the exact text a user reads for each kind of SDK error, together with the helpers that
 * build feature ids and hints. Most tests are tables that construct an error directly and compare
 * its message, so no daemon or socket is involved. Aggregate errors are checked both as plain
 * structs and wrapped in Error, and the wrapper must add nothing to the text. A change of wording
 * in the library therefore has to be matched here.
 */
#include "zenk/sdk/error.hpp"

#include <gtest/gtest.h>

namespace zenk::sdk {
namespace {

using namespace std::chrono_literals;

// Dereferences the result unchecked, so pass only valid names: not empty, and without ':' or '.'.
proto::SessionName session_named(std::string_view text) { return *proto::SessionName::make(text); }

TEST(SdkErrorText, FeatureIdOfCommand) {
    struct Case {
        std::string_view command;
        std::string_view id;
    };
    // Letters, digits, '_', '-' and '.' pass through and the other characters here become '_'. In
    // the last case the two bytes of the accented letter give one '_' and the '!' gives the
    // second, hence "caf__".
    const Case cases[] = {
        {"select pane", "command.select_pane"},
        {"", "command.<empty>"},
        {"pane-snapshot", "command.pane-snapshot"},
        {"a.b_C9", "command.a.b_C9"},
        {"x/y:z", "command.x_y_z"},
        // One '_' per character, however many bytes it takes.
        {"caf\xc3\xa9!", "command.caf__"},
    };
    for (const auto& c : cases) EXPECT_EQ(command_feature_id(c.command), c.id) << c.command;
}

TEST(SdkErrorText, CapabilityHintNamesTheListOnlyWhenThereIsOne) {
    EXPECT_EQ(unsupported_capability_hint("sdk.waits", {"a", "b"}),
              "connect to a zenk daemon that advertises capability `sdk.waits`; supported capabilities: a, b");
    EXPECT_EQ(unsupported_capability_hint("sdk.waits", {}),
              "connect to a zenk daemon that advertises capability `sdk.waits`");
}

// What each protocol error becomes, as the user reads it.
TEST(SdkErrorText, ProtocolErrorMapping) {
    struct Case {
        proto::ZenkError source;
        Error::Kind kind;
        std::string text;
    };
    // Errors with a kind of their own lose the general "zenk protocol error" prefix and its hint.
    // Those without one, here session_not_found and server, fall through to Protocol and keep
    // both.
    const Case cases[] = {
        {proto::ZenkError::unknown_command("pane-snapshot"), Error::Kind::Unsupported,
         "unsupported feature `command.pane-snapshot`\nhint: upgrade the zenk daemon or use a command advertised by "
         "the negotiated command inventory before sending `pane-snapshot`"},
        {proto::ZenkError::unsupported_wire_version(2, 1, 1), Error::Kind::Unsupported,
         "unsupported feature `protocol.wire_version`\nhint: upgrade the zenk daemon or use an SDK that supports wire "
         "version 2 (supported range 1..=1)"},
        {proto::ZenkError::unsupported_capability("sdk.waits", {"protocol.capabilities"}), Error::Kind::Unsupported,
         "unsupported feature `sdk.waits`\nhint: connect to a zenk daemon that advertises capability `sdk.waits`; "
         "supported capabilities: protocol.capabilities"},
        {proto::ZenkError::pane_not_found(session_named("w"), proto::PaneId{7}), Error::Kind::PaneNotFound,
         "pane id %7 was not found in session w"},
        {proto::ZenkError::process_still_running(), Error::Kind::ProcessStillRunning,
         "pane process still running: pane still active; use -k to force respawn"},
        {proto::ZenkError::spawn_failed("no such file"), Error::Kind::SpawnFailed, "pane spawn failed: no such file"},
        {proto::ZenkError::owned_session_lease_lost(session_named("w")), Error::Kind::OwnedSessionLeaseLost,
         "owned session lease lost: owned session lease lost for w"},
        {proto::ZenkError::session_not_found("w"), Error::Kind::Protocol,
         "zenk protocol error: session not found: w\nhint: check the request and daemon state, then retry after "
         "correcting the request"},
        {proto::ZenkError::server("boom"), Error::Kind::Protocol,
         "zenk protocol error: server error: boom\nhint: check the request and daemon state, then retry after "
         "correcting the request"},
    };
    for (const auto& c : cases) {
        Error error = Error::protocol(c.source);
        EXPECT_EQ(error.kind(), c.kind) << c.source;
        EXPECT_EQ(error.message(), c.text) << c.source;
    }
    // The fallback kind keeps the original error as its source, so a caller can examine it without
    // parsing the message.
    Error kept = Error::protocol(proto::ZenkError::session_not_found("w"));
    const auto* protocol = kept.get_if<Error::Protocol>();
    ASSERT_NE(protocol, nullptr);
    EXPECT_EQ(protocol->source, proto::ZenkError::session_not_found("w"));
}

TEST(SdkErrorText, OwnKinds) {
    EXPECT_EQ(Error::transport("connect to zenk daemon",
                               ipc::IoError::custom(ipc::IoErrorKind::TimedOut, "timed out after 5s while x"))
                  .message(),
              "zenk transport error while connect to zenk daemon: timed out after 5s while x\nhint: verify the zenk "
              "daemon is running and the endpoint is reachable");
    EXPECT_EQ(Error(Error::InvalidRegex{"(", "missing )"}).message(), "invalid regex `(`: missing )");
    EXPECT_EQ(Error::unsupported("transport.windows_pipe", "use a Unix socket endpoint on Unix SDK builds").message(),
              "unsupported feature `transport.windows_pipe`\nhint: use a Unix socket endpoint on Unix SDK builds");
}

TEST(SdkErrorText, CollectNumbersAndIndents) {
    struct Case {
        std::vector<Error> errors;
        std::string text;
    };
    // The "\r\n" inside the hint must count as one line break. In the collected text the
    // continuation lines are indented by three spaces, the width of "1. ", and no '\r' is left.
    Error three_lines = Error::unsupported("x", "a\r\nb");
    // Covers the three forms of the heading: none, the singular for 1, and the plural for 2. An
    // empty SpawnFailed still gets its number, with nothing after the colon.
    const Case cases[] = {
        {{}, "no SDK diagnostics were collected"},
        {{three_lines}, "1 SDK diagnostic collected:\n1. unsupported feature `x`\n   hint: a\n   b"},
        {{Error(Error::SpawnFailed{""}), Error(Error::SpawnFailed{"late"})},
         "2 SDK diagnostics collected:\n1. pane spawn failed: \n2. pane spawn failed: late"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CollectError{c.errors}.message(), c.text);
        // Wrapping the collection in Error must not add a prefix or number the entries again.
        EXPECT_EQ(Error::collect(CollectError{c.errors}).message(), c.text);
    }
}

TEST(SdkErrorText, CollectOfAnErrorWithoutText) {
    // A nested empty collection has a text of its own, so it counts as one diagnostic although it
    // holds none.
    EXPECT_EQ(CollectError{{Error::collect(CollectError{})}}.message(),
              "1 SDK diagnostic collected:\n1. no SDK diagnostics were collected");
    // A Collect error can hold a null pointer. Its message must not follow that pointer, and the
    // numbered list shows a placeholder for it.
    EXPECT_EQ(CollectError{{Error(Error::Collect{nullptr})}}.message(),
              "1 SDK diagnostic collected:\n1. <empty SDK diagnostic>");
}

TEST(SdkErrorText, PartialBroadcast) {
    PaneRef first{session_named("w"), 0, 1};
    PaneRef second{session_named("w"), 2, 0};
    // One pane that succeeded and two that failed, which gives "2 of 3" in the heading. Only the
    // first failure knows its pane id, so only that line carries "(%4)".
    PartialBroadcastFailure failure{
        {PaneRef{session_named("w"), 0, 0}},
        {BroadcastPaneFailure{first, proto::PaneId{4}, Error(Error::SpawnFailed{"x"})},
         BroadcastPaneFailure{second, std::nullopt, Error::unsupported("f", "h")}},
    };
    // The hint of the second failure starts at the margin: unlike a collected list, this message
    // does not indent continuation lines.
    EXPECT_EQ(failure.message(),
              "broadcast failed for 2 of 3 panes\n"
              "1. PaneRef { session_name: SessionName(\"w\"), window_index: 0, pane_index: 1 } failed (%4): pane spawn "
              "failed: x\n"
              "2. PaneRef { session_name: SessionName(\"w\"), window_index: 2, pane_index: 0 } failed: unsupported "
              "feature `f`\nhint: h");
    // With no failures the heading stands alone but keeps its newline, so the message ends in a
    // line break.
    EXPECT_EQ((PartialBroadcastFailure{{first}, {}}).message(), "broadcast failed for 0 of 1 panes\n");
    EXPECT_EQ(Error::partial_broadcast(failure).message(), failure.message());
}

TEST(SdkErrorText, WaitTimeoutAndSnapshotShape) {
    // The last screen is appended exactly as captured, line breaks included, and an empty screen
    // leaves the message ending after the newline.
    WaitTimeoutError wait{"contain `ok`", 5s, "$ echo\nok"};
    // Durations are printed in seconds with a fraction only where needed: 250ms reads "0.25s",
    // while 5s stays "5s".
    WaitTimeoutError quarter{"contain `ok`", 250ms, ""};
    EXPECT_EQ(quarter.message(), "timed out after 0.25s waiting for visible text to contain `ok`; last visible screen:\n");
    EXPECT_EQ(wait.message(),
              "timed out after 5s waiting for visible text to contain `ok`; last visible screen:\n$ echo\nok");
    EXPECT_EQ(Error::wait_timeout(wait).message(), wait.message());
    // The arguments are the actual count, the expected count, columns and rows: 80 * 24 = 1920,
    // and 1919 is one cell short.
    EXPECT_EQ((PaneSnapshotShapeError{1919, 1920, 80, 24}).message(),
              "pane snapshot shape mismatch: 80x24 expects 1920 cells, got 1919");
}

}  // namespace
}  // namespace zenk::sdk
