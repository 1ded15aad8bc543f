// The prompts and yes-or-no questions a chooser key opens over the chooser,
// and the destructive action a question guards.
//
// The status-line prompt these open on is not part of the server yet: a
// prompt answers that it did not open, and a question opens only for a
// chooser launched to act without asking (-y), which does the action at
// once instead.
//
// Thread-safety: coroutines on the server's runtime; call with no lock held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/error.hpp"
#include "chooser/mode_tree_state.hpp"

namespace zenk::server {

class ServerContext;

enum class ModeTreePromptKind : std::uint8_t { Filter, SearchDown, SearchUp, Command, CustomizeValue };

// What a question guards.
struct ModeTreeConfirmAction {
    enum class Kind : std::uint8_t { TreeKill, BufferDelete, ClientDetach };
    Kind kind = Kind::TreeKill;
    // TreeKill: the actions of the rows to kill.
    std::vector<ModeTreeAction> kills;

    static ModeTreeConfirmAction tree_kill(std::vector<ModeTreeAction> kills) {
        return ModeTreeConfirmAction{Kind::TreeKill, std::move(kills)};
    }
};

namespace mode_tree_questions {

// Opens the chooser prompt of `kind`; false when it did not open.
boost::asio::awaitable<proto::Result<bool>> start_mode_tree_prompt(const ServerContext& server, std::uint32_t client,
                                                                   ModeTreePromptKind kind);

// Asks `question` before `action`; a chooser opened to act without asking
// does the action at once (true). False when no question opened.
boost::asio::awaitable<proto::Result<bool>> confirm_mode_tree_action(const ServerContext& server,
                                                                     std::uint32_t client, ModeTreeConfirmAction action,
                                                                     std::string question);

// The action a question guards, done.
boost::asio::awaitable<proto::Result<void>> perform_confirmed_action(const ServerContext& server,
                                                                     std::uint32_t client,
                                                                     ModeTreeConfirmAction action);

}  // namespace mode_tree_questions
}  // namespace zenk::server
