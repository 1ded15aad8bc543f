// The hook commands: set-hook (set, append, replace at an index, unset, or
// fire once with -R) and show-hooks. Each takes the state lock for its store
// work only; neither raises an event nor redraws a client. The rules apart
// from the store are hooks/hook_mutation.hpp.
#include <utility>

#include "hooks/hook_mutation.hpp"
#include "hooks/hook_runtime.hpp"
#include "handling/road.hpp"
#include "state/target_support.hpp"
#include "zenk/core/hooks/rules.hpp"
#include "zenk/proto/command_output.hpp"
#include "zenk/proto/request_payload.hpp"

namespace zenk::server {

namespace asio = boost::asio;
using proto::Response;
using road::error_response;

namespace {

// What the locked step of set-hook decided.
struct HookMutationStep {
    // Set only by a fire-once request; a set or an unset leaves it empty, and set_hook_common then
    // queues nothing.
    std::optional<PendingInlineHook> run_now;
};

// Runs entirely under the state lock. The session and the hook's scope are checked before any
// branch, so even a fire-once request or an unset fails for a missing session or a hook not
// allowed in that scope.
proto::Result<HookMutationStep> mutate_hooks(ServerState& state, const proto::SetHookMutationRequest& request) {
    if (auto exists = handler_support::ensure_scope_session_exists(state, request.scope); !exists) {
        return std::unexpected(std::move(exists).error());
    }
    if (auto allowed = core::hooks::rules::validate_hook_registration(request.hook, request.scope); !allowed) {
        return std::unexpected(std::move(allowed).error());
    }
    // Tested before unset, so a request that carries both flags would fire and leave the store
    // alone.
    if (request.run_immediately) {
        // Fired after this request with only the hook's name; the store stays
        // as it is.
        return HookMutationStep{PendingInlineHook{
            request.scope, target_support::target_for_scope_selector(state, request.scope), false, request.hook}};
    }
    if (request.unset) {
        if (auto unset = state.hooks.unset(request.scope, request.hook, request.index); !unset) {
            return std::unexpected(std::move(unset).error());
        }
        return HookMutationStep{};
    }
    // Reached only when the request neither fires nor unsets. The command is dereferenced without
    // a check in this function, so it must be present by now.
    const core::HookSetOptions options{request.index, request.append};
    auto stored =
        state.hooks.set_with_options(request.scope, request.hook, *request.command, request.lifecycle, options);
    if (!stored) return std::unexpected(std::move(stored).error());
    return HookMutationStep{};
}

// The shared path of both set-hook requests: validate without the lock, mutate under it, then
// queue and answer once it is released. The request is held by value, so the locked step can refer
// to it across the wait.
asio::awaitable<HandleOutcome> set_hook_common(const ServerContext& server, proto::SetHookMutationRequest request,
                                               const RequestOrigin& origin) {
    if (auto valid = hook_mutation::validate_hook_mutation_request(request); !valid) {
        co_return error_response(std::move(valid).error());
    }
    auto step =
        co_await road::under_state_lock(server, [&](ServerState& state) { return mutate_hooks(state, request); });
    if (!step) co_return error_response(std::move(step).error());
    // The hook is only queued here, not run. Under dispatch_captured it comes back with the
    // outcome for the caller to run.
    if (step->run_now) origin.hooks.queue_inline_hook(std::move(*step->run_now));
    // The scope is moved out last, after the locked step has finished reading it. Set, unset and
    // fire-once share this answer.
    co_return Response::from(proto::SetHookResponse{std::move(request.scope), request.hook, request.lifecycle});
}

}  // namespace

namespace commands {

// Turns the plain request into the mutation form, so both requests obey the same rules. This is no
// coroutine: the returned awaitable owns the mutation but still refers to the server and the
// origin.
asio::awaitable<HandleOutcome> set_hook(const ServerContext& server, proto::SetHookRequest request,
                                        const RequestOrigin& origin) {
    proto::SetHookMutationRequest mutation = hook_mutation::mutation_from_set_hook(std::move(request));
    return set_hook_common(server, std::move(mutation), origin);
}

// Already a mutation, so it is normalized rather than converted before it joins the shared path.
asio::awaitable<HandleOutcome> set_hook_mutation(const ServerContext& server, proto::SetHookMutationRequest request,
                                                 const RequestOrigin& origin) {
    proto::SetHookMutationRequest mutation = hook_mutation::normalize_set_hook_mutation_request(std::move(request));
    return set_hook_common(server, std::move(mutation), origin);
}

asio::awaitable<HandleOutcome> show_hooks(const ServerContext& server, proto::ShowHooksRequest request,
                                          const RequestOrigin&) {
    // The text is rendered while the lock is held because it is read straight from the hook store.
    // The session check comes first, so a missing session is reported before a bad selection.
    auto listed = co_await road::under_state_lock(server, [&](ServerState& state) -> proto::Result<std::string> {
        if (auto exists = handler_support::ensure_scope_session_exists(state, request.scope); !exists) {
            return std::unexpected(std::move(exists).error());
        }
        auto selection = hook_mutation::resolve_show_hooks_selection(request);
        if (!selection) return std::unexpected(std::move(selection).error());
        return hook_mutation::render_show_hooks(state.hooks, *selection, request.hook);
    });
    if (!listed) co_return error_response(std::move(listed).error());
    proto::ShowHooksResponse response;
    response.scope = std::move(request.scope);
    // Copied byte by byte; an empty listing is still a successful answer, with empty output.
    response.output = proto::CommandOutput{std::vector<std::uint8_t>(listed->begin(), listed->end())};
    co_return Response::from(std::move(response));
}

}  // namespace commands

}  // namespace zenk::server
