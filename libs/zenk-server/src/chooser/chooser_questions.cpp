#include "chooser/chooser_questions.hpp"

#include <utility>

#include "chooser/chooser_actions.hpp"
#include "clients/client_registries.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"

namespace zenk::server::mode_tree_questions {

namespace asio = boost::asio;
using proto::Result;

asio::awaitable<Result<bool>> start_mode_tree_prompt(const ServerContext&, std::uint32_t, ModeTreePromptKind) {
    // No status-line prompt to open on yet.
    co_return false;
}

asio::awaitable<Result<bool>> confirm_mode_tree_action(const ServerContext& server, std::uint32_t client,
                                                       ModeTreeConfirmAction action, std::string) {
    bool at_once = false;
    {
        auto registry = co_await server.attached_clients().lock();
        const ActiveAttach* found = registry->find(client);
        if (found == nullptr) co_return std::unexpected(proto::ZenkError::server("attached client disappeared"));
        at_once = found->mode_tree && found->mode_tree->auto_accept;
    }
    // No status-line question to ask on yet.
    if (!at_once) co_return false;
    auto done = co_await perform_confirmed_action(server, client, std::move(action));
    if (!done) co_return std::unexpected(std::move(done).error());
    co_return true;
}

asio::awaitable<Result<void>> perform_confirmed_action(const ServerContext& server, std::uint32_t client,
                                                       ModeTreeConfirmAction action) {
    switch (action.kind) {
        case ModeTreeConfirmAction::Kind::TreeKill:
            co_return co_await mode_tree_actions::perform_tree_kill_actions(server, std::move(action.kills), client);
        case ModeTreeConfirmAction::Kind::BufferDelete:
            co_return co_await mode_tree_actions::perform_buffer_delete(server, client);
        case ModeTreeConfirmAction::Kind::ClientDetach:
            co_return co_await mode_tree_actions::perform_client_detach(server, client);
    }
    co_return Result<void>{};
}

}  // namespace zenk::server::mode_tree_questions
