// resolve-target: resolves a target text the way commands do, against the
// pane the client runs in (its ZENK_PANE), else the session a client naming
// none would use.
#include <utility>

#include "zenk/core/target_find/target_resolution.hpp"
#include "zenk/core/target_find/target_syntax.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "context/async_guarded.hpp"
#include "state/requester_pane.hpp"
#include "state/server_state.hpp"
#include "context/server_context.hpp"
#include "state/target_support.hpp"
#include "handling/commands.hpp"
#include "handling/handle_outcome.hpp"

namespace zenk::server {

namespace tf = core::target_find;

namespace {

tf::TargetType target_type(proto::ResolveTargetType type) {
    switch (type) {
        case proto::ResolveTargetType::Window: return tf::TargetType::Window;
        case proto::ResolveTargetType::Pane: return tf::TargetType::Pane;
        case proto::ResolveTargetType::Session: break;
    }
    return tf::TargetType::Session;
}

}  // namespace

boost::asio::awaitable<HandleOutcome> commands::resolve_target(const ServerContext& server,
                                                        proto::ResolveTargetRequest request,
                                                        const RequestOrigin& origin) {
    const bool needs_current =
        !request.target || target_support::unresolved_target_needs_current_session(*request.target);
    tf::LookupFlags flags = 0;
    if (request.prefer_unattached) flags |= tf::kPreferUnattached;
    if (request.window_index) flags |= tf::kWindowIndex;

    auto state = co_await server.state().lock();
    tf::TargetFindContext context;
    if (needs_current) {
        // A command typed in a pane acts on that pane. Otherwise the session
        // a client naming none would use is the default session; a failure
        // only leaves no current target.
        if (auto own = requester_pane_target(state->sessions, origin.client_id)) {
            context.current = std::move(own);
        } else if (auto preferred = tf::default_session_name(state->sessions, 0)) {
            context.current = target_support::active_session_target(state->sessions, *preferred);
            if (context.current && context.current->kind() != proto::Target::Kind::Pane) {
                context.current.reset();
            }
        }
    }
    if (auto marked = state->marked_pane_target()) context.marked = proto::Target{std::move(*marked)};
    std::optional<std::string_view> text;
    if (request.target) text = *request.target;
    auto resolved =
        tf::resolve_unresolved_target(state->sessions, text, target_type(request.target_type), flags, context);
    if (!resolved) {
        co_return proto::Response::from(proto::ErrorResponse{std::move(resolved).error()});
    }
    co_return proto::Response::from(proto::ResolveTargetResponse{std::move(*resolved)});
}

}  // namespace zenk::server
