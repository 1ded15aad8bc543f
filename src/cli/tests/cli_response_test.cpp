/*
 * Tests the two checks that decide whether a server reply fits the command that was sent, and the
 * names used in their messages. One check is for commands that need only a success, the other for
 * commands whose reply carries output. The replies are built in memory, so no server or connection
 * takes part. An error reply and a reply of the wrong kind both end as an ExitFailure, with
 * different text.
 */
#include "zenk/cli/cli_response.hpp"

#include <gtest/gtest.h>

#include "zenk/proto/response_payload.hpp"

namespace zenk::cli::cli_response {
namespace {

using proto::Response;
using proto::ResponseKind;

Response kill_window() { return Response::make<ResponseKind::KillWindow>({proto::WindowTarget{}}); }
Response error(std::string_view text) { return Response::make<ResponseKind::Error>({proto::ZenkError::message(text)}); }
// Carries the two bytes "a\n" as output, so it stands for the replies that the success check
// refuses and the output check accepts.
Response list_windows() {
    proto::ResponsePayload<ResponseKind::ListWindows> payload{};
    payload.output = proto::CommandOutput{{'a', '\n'}};
    return Response::make<ResponseKind::ListWindows>(std::move(payload));
}

TEST(ReplyCheck, SuccessAcceptsOnlyTheKindThatAnswersTheCommand) {
    EXPECT_TRUE(expect_command_success(kill_window(), "kill-window"));
    // The same reply fails once the command name differs, so the decision depends on the pair and
    // not on the reply alone.
    auto refused = expect_command_success(kill_window(), "kill-pane");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), ExitFailure::error("protocol error: unexpected 'kill-window' response for kill-pane"));
}

// The text comes through without a "protocol error" prefix, so a refusal by the server reads
// differently from a mismatch.
TEST(ReplyCheck, ErrorReplyIsItsTextAloneForBothChecks) {
    const auto reply = Response::make<ResponseKind::Error>({proto::ZenkError::empty_session_name()});
    const auto expected = ExitFailure::error("invalid session name: session names must be non-empty");
    EXPECT_EQ(expect_command_success(reply, "kill-window").error(), expected);
    EXPECT_EQ(expect_command_output(reply, "list-sessions").error(), expected);
}

// Setting an option by name shares its label with the plain form. A kind without a label gives
// "unknown", which then appears inside the mismatch message.
TEST(ReplyCheck, NamesOfTheSharedAndHiddenKinds) {
    EXPECT_EQ(response_name(Response::make<ResponseKind::SetOptionByName>({})), "set-option");
    EXPECT_EQ(response_name(Response::make<ResponseKind::ResolveTarget>({})), "unknown");
    EXPECT_EQ(response_name(error("x")), "error");
    EXPECT_EQ(expect_command_success(Response::make<ResponseKind::ResolveTarget>({}), "kill-window").error().message,
              "protocol error: unexpected 'unknown' response for kill-window");
}

TEST(ReplyCheck, SuccessTableCases) {
    struct Case {
        Response reply;
        std::string command;
        bool accepted;
    };
    // The same kind with output attached: display-message is a plain success only while its output
    // is absent.
    proto::ResponsePayload<ResponseKind::DisplayMessage> shown{};
    shown.output = proto::CommandOutput{{'x'}};
    // One reply kind may answer several commands: SourceFile is accepted for confirm-before and
    // show-prompt-history, but not for set-option.
    const std::vector<Case> cases = {
        {Response::make<ResponseKind::SetOptionByName>({}), "set-window-option", true},
        {Response::make<ResponseKind::SetOption>({}), "set-option", true},
        {Response::make<ResponseKind::DisplayMessage>({}), "display-message", true},
        {Response::make<ResponseKind::DisplayMessage>(shown), "display-message", false},
        {Response::make<ResponseKind::SourceFile>({}), "confirm-before", true},
        {Response::make<ResponseKind::SourceFile>({}), "show-prompt-history", true},
        {Response::make<ResponseKind::SourceFile>({}), "set-option", false},
        {list_windows(), "list-windows", false},
        {Response::make<ResponseKind::HasSession>({true}), "has-session", false},
        {Response::make<ResponseKind::KillServer>({}), "kill-server", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expect_command_success(c.reply, c.command).has_value(), c.accepted)
            << c.reply.kind() << " for " << c.command;
    }
}

// The output check looks at the command and at the presence of output, not at a matching pair. A
// window listing passes for show-buffer, fails for kill-window, and a RunShell reply without
// output fails even for run-shell.
TEST(ReplyCheck, OutputAcceptsAnyKindWithOutputForAnOutputCommand) {
    const auto reply = list_windows();
    auto listed = expect_command_output(reply, "list-windows");
    ASSERT_TRUE(listed);
    EXPECT_EQ((*listed)->stdout, (std::vector<std::uint8_t>{'a', '\n'}));
    EXPECT_TRUE(expect_command_output(list_windows(), "show-buffer"));
    EXPECT_EQ(expect_command_output(list_windows(), "kill-window").error().message,
              "protocol error: unexpected 'list-windows' response for kill-window");
    EXPECT_FALSE(expect_command_output(Response::make<ResponseKind::RunShell>({}), "run-shell"));
}

}  // namespace
}  // namespace zenk::cli::cli_response
