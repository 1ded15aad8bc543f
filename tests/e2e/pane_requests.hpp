// Request builders and answer readers shared by the pane command tests.
#pragma once

#include <string>
#include <vector>

#include "e2e/common.hpp"
#include "harness/wait.hpp"

namespace zenk::e2e::panes {

using proto::PaneTarget;
using proto::Request;
using proto::Response;
using proto::ResponseKind;

// Dereferences the result of make unchecked, so the text must be a valid session name. The
// builders below that take a session as text rely on this.
inline proto::SessionName session_named(const std::string& text) { return *proto::SessionName::make(text); }

inline PaneTarget pane_at(const std::string& session, std::uint32_t window, std::uint32_t pane) {
    return PaneTarget{session_named(session), window, pane};
}

inline proto::ProcessCommand shell_command(const std::string& text) {
    return proto::ProcessCommand{proto::ProcessCommand::Shell{text}};
}

// Detached, so no client supplies a size and the request carries its own.
inline Request new_session_running(const std::string& name, const std::string& shell, TerminalSize size = {100, 30}) {
    proto::NewSessionExtRequest request;
    request.session_name = session_named(name);
    request.detached = true;
    request.size = size;
    request.process_command = shell_command(shell);
    return Request::from(std::move(request));
}

// Splits vertically unless told otherwise; the target is taken by value and moved into the
// request.
inline Request split_running(PaneTarget target, const std::string& shell, bool horizontal = false,
                             bool before = false) {
    proto::SplitWindowExtRequest request;
    request.target.value = std::move(target);
    request.direction = horizontal ? proto::SplitDirection::Horizontal : proto::SplitDirection::Vertical;
    request.before = before;
    request.process_command = shell_command(shell);
    return Request::from(std::move(request));
}

// With no window given, the request names the session alone.
inline Request list_panes(const std::string& session, std::optional<std::string> format,
                          std::optional<std::uint32_t> window = std::nullopt) {
    return Request::from(proto::ListPanesRequest{session_named(session), window, std::move(format)});
}

// The answer carries the text, which answer_text reads back: message "x" comes back as "x\n".
inline Request display_print(std::optional<proto::Target> target, std::optional<std::string> message) {
    return Request::from(proto::DisplayMessageRequest{std::move(target), true, std::move(message)});
}

// Copies by range, so zero bytes are kept.
inline std::string bytes_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The answer's text: the error's message, or the output of a listing.
inline std::string answer_text(const std::expected<Response, std::string>& answer) {
    // No value means that no response came at all, unlike an Error response, which the server
    // sent.
    if (!answer) return "no answer: " + answer.error();
    if (const auto* error = answer->get_if<ResponseKind::Error>()) return "error: " + error->error.message();
    if (const auto* listed = answer->get_if<ResponseKind::ListPanes>()) return bytes_text(listed->output.stdout);
    if (const auto* shown = answer->get_if<ResponseKind::DisplayMessage>()) {
        return shown->output ? bytes_text(shown->output->stdout) : "(no output)";
    }
    // Other kinds are reported by number, so a failed comparison still tells what came back.
    return "answered " + std::to_string(static_cast<unsigned>(answer->kind()));
}

// Passing ResponseKind::Error checks for a refusal; on a mismatch the failure shows the answer's
// text.
inline ::testing::AssertionResult answered(const std::expected<Response, std::string>& answer, ResponseKind kind) {
    if (answer && answer->kind() == kind) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << answer_text(answer);
}

// A shell line that puts the terminal in raw mode, says so through a file,
// and records every byte the pane's program reads.
inline std::string recorder(const std::string& ready, const std::string& record, const std::string& before = "") {
    // Raw mode comes before the ready file, so a test that waits for the file can type without
    // echo or line editing. `before` is pasted straight in front of touch and must end with its
    // own separator, such as "; ". The paths are not quoted and must hold no spaces. exec makes
    // cat the pane's process in place of the shell.
    return "stty raw -echo; " + before + "touch " + ready + "; exec cat > " + record;
}

}  // namespace zenk::e2e::panes
