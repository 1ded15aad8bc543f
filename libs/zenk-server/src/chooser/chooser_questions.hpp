// The prompts and yes-or-no questions a chooser opens on its client's status
// line, and what their answers do.
//
// Both are the ordinary status-line prompt, opened so that the answer comes
// back on a one-shot channel; a detached task waits for it and applies it
// (a filter, a search, a command run once per chosen row, an option value
// or a binding command from customize mode; a kill, delete or detach after
// "y"). The task reads the chooser again when the answer arrives, so the
// answer applies to the chooser as it is then. A prompt cancelled, or gone
// with its client, changes nothing. A failure while applying an answer is
// reported to the chooser's client as a failing key binding is (status line
// and message log) and raised as a warning; what was done before it stays
// done.
//
// While a prompt is open the client's keys go to the prompt, not to the
// chooser.
//
// Thread-safety: coroutines on the server's runtime; call with no lock held.
// The attach registry lock is taken only around reading or storing a
// chooser state, never across a command, an option or a binding change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zenk/core/keys/key_code.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "mode_tree/mode_tree_state.hpp"

namespace zenk::server {

class ServerContext;

// What the answer to a chooser prompt is for.
struct ModeTreePromptCallback {
    enum class Kind : std::uint8_t { Filter, Search, Command, CustomizeOptionValue, CustomizeKeyValue };
    Kind kind = Kind::Filter;
    // Search.
    ModeTreeSearchDirection direction = ModeTreeSearchDirection::Down;
    // CustomizeOptionValue: where the option is set.
    proto::OptionScopeSelector scope{};
    // The option's name (CustomizeOptionValue) or the key table (CustomizeKeyValue).
    std::string name;
    // CustomizeKeyValue.
    core::keys::KeyCode key = 0;

    static ModeTreePromptCallback filter() { return of(Kind::Filter); }
    static ModeTreePromptCallback search(ModeTreeSearchDirection direction) {
        ModeTreePromptCallback callback = of(Kind::Search);
        callback.direction = direction;
        return callback;
    }
    static ModeTreePromptCallback command() { return of(Kind::Command); }
    static ModeTreePromptCallback option_value(proto::OptionScopeSelector scope, std::string option) {
        ModeTreePromptCallback callback = of(Kind::CustomizeOptionValue);
        callback.scope = std::move(scope);
        callback.name = std::move(option);
        return callback;
    }
    static ModeTreePromptCallback key_value(std::string table, core::keys::KeyCode key) {
        ModeTreePromptCallback callback = of(Kind::CustomizeKeyValue);
        callback.name = std::move(table);
        callback.key = key;
        return callback;
    }

private:
    static ModeTreePromptCallback of(Kind kind) {
        ModeTreePromptCallback callback;
        callback.kind = kind;
        return callback;
    }
};

// The destructive action a question guards; what it acts on is read from
// the chooser when it runs, not when the question was asked.
enum class ModeTreeConfirmAction : std::uint8_t {
    BufferDelete = 0,
    ClientDetach = 1,
    TreeKillCurrent = 2,
    TreeKillTagged = 3,
};

namespace mode_tree_questions {

// The prompt a callback opens: its text, its initial input (the chooser's
// filter or search text where it has one) and whether the answer goes to
// the search history (else the command history).
struct ModeTreePromptText {
    std::string prompt;
    std::string input;
    bool search_history = false;
    friend bool operator==(const ModeTreePromptText&, const ModeTreePromptText&) = default;
};
ModeTreePromptText prompt_text(const ModeTreePromptCallback& callback, const ModeTreeClientState& chooser);

// The answer as applied: the first response with Unicode white space
// trimmed from both ends; none when no response came.
std::optional<std::string> prompt_answer(const std::optional<std::vector<std::string>>& responses);

// Opens the prompt for the client's chooser and starts the task that waits
// for the answer. "attached client disappeared", "mode-tree is not active"
// or the prompt's own error when it cannot open. False when no prompt
// opened (the client shows another prompt already).
boost::asio::awaitable<proto::Result<bool>> start_mode_tree_prompt(const ServerContext& server, std::uint32_t client,
                                                                   ModeTreePromptCallback callback);

// The answers, applied now (what the waiting task calls).
boost::asio::awaitable<proto::Result<void>> apply_mode_tree_filter(const ServerContext& server, std::uint32_t client,
                                                                   std::string answer);
boost::asio::awaitable<proto::Result<void>> apply_mode_tree_search(const ServerContext& server, std::uint32_t client,
                                                                   std::string answer,
                                                                   ModeTreeSearchDirection direction);
// Closes the chooser, then runs the answer once per chosen row that has a
// target ("%%" and "%1" filled with it), or once as typed when none has;
// stops at the first failure. A blank answer runs nothing.
boost::asio::awaitable<proto::Result<void>> apply_mode_tree_command(const ServerContext& server, std::uint32_t client,
                                                                    std::string answer);
// The option and binding answers apply even when the chooser has closed;
// both are checked against the client's access mode first.
boost::asio::awaitable<proto::Result<void>> apply_customize_option_value(const ServerContext& server,
                                                                         std::uint32_t client,
                                                                         proto::OptionScopeSelector scope,
                                                                         std::string option, std::string answer);
boost::asio::awaitable<proto::Result<void>> apply_customize_key_value(const ServerContext& server, std::uint32_t client,
                                                                      std::string table, core::keys::KeyCode key,
                                                                      std::string answer);

// Asks `question` before `action`, the answer "y" running it; a chooser
// opened to act without asking (-y) runs it at once and returns its result.
// False when no question opened (the client shows another prompt already).
boost::asio::awaitable<proto::Result<bool>> confirm_mode_tree_action(const ServerContext& server, std::uint32_t client,
                                                                     ModeTreeConfirmAction action,
                                                                     std::string question);

// The action a question guards, run now on the chooser as it is.
boost::asio::awaitable<proto::Result<void>> perform_confirmed_action(const ServerContext& server, std::uint32_t client,
                                                                     ModeTreeConfirmAction action);

}  // namespace mode_tree_questions
}  // namespace zenk::server
