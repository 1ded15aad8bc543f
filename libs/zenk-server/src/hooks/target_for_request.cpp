// The target a finished request's hook runs for: the answer decides first,
// then the request, then the fallback current target.
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "state/server_state.hpp"
#include "state/target_support.hpp"

namespace zenk::server::target_support {

namespace {

using proto::RequestKind;
using proto::ResponseKind;

using Found = std::optional<proto::Target>;

Found pane_target(const proto::PaneTarget& pane) { return proto::Target{pane}; }

Found from_response(const ServerState& state, const proto::Response& response) {
    const auto& sessions = state.sessions;
    switch (response.kind()) {
        case ResponseKind::NewSession:
            return active_session_target(sessions, response.get<ResponseKind::NewSession>().session_name);
        case ResponseKind::RenameSession:
            return active_session_target(sessions, response.get<ResponseKind::RenameSession>().session_name);
#define ZENK_WINDOW_ANSWER(Kind) \
    case ResponseKind::Kind: return active_window_target(sessions, response.get<ResponseKind::Kind>().target);
            ZENK_WINDOW_ANSWER(NewWindow)
            ZENK_WINDOW_ANSWER(SelectWindow)
            ZENK_WINDOW_ANSWER(RenameWindow)
            ZENK_WINDOW_ANSWER(NextWindow)
            ZENK_WINDOW_ANSWER(PreviousWindow)
            ZENK_WINDOW_ANSWER(LastWindow)
            ZENK_WINDOW_ANSWER(RotateWindow)
            ZENK_WINDOW_ANSWER(LinkWindow)
            ZENK_WINDOW_ANSWER(UnlinkWindow)
#undef ZENK_WINDOW_ANSWER
        case ResponseKind::SplitWindow: return pane_target(response.get<ResponseKind::SplitWindow>().pane);
#define ZENK_PANE_ANSWER(Kind) \
    case ResponseKind::Kind: return pane_target(response.get<ResponseKind::Kind>().target);
            ZENK_PANE_ANSWER(LastPane)
            ZENK_PANE_ANSWER(BreakPane)
            ZENK_PANE_ANSWER(SelectPane)
            ZENK_PANE_ANSWER(MovePane)
            ZENK_PANE_ANSWER(PipePane)
            ZENK_PANE_ANSWER(RespawnPane)
#undef ZENK_PANE_ANSWER
        default: return std::nullopt;
    }
}

// Nothing when the request does not name its own target (the fallback then
// decides).
Found from_request(const ServerState& state, const proto::Request& request) {
    const auto& sessions = state.sessions;
    switch (request.kind()) {
        case RequestKind::NewSession:
            return active_session_target(sessions, request.get<RequestKind::NewSession>().session_name);
        case RequestKind::HasSession: return active_session_target(sessions, request.get<RequestKind::HasSession>());
        case RequestKind::AttachSession:
            return active_session_target(sessions, request.get<RequestKind::AttachSession>());
#define ZENK_SESSION_REQUEST(Kind) \
    case RequestKind::Kind: return active_session_target(sessions, request.get<RequestKind::Kind>().target);
            ZENK_SESSION_REQUEST(KillSession)
            ZENK_SESSION_REQUEST(NewWindow)
            ZENK_SESSION_REQUEST(ListWindows)
            ZENK_SESSION_REQUEST(ListPanes)
            ZENK_SESSION_REQUEST(DisplayPanes)
#undef ZENK_SESSION_REQUEST
        case RequestKind::RenameSession:
            return active_session_target(sessions, request.get<RequestKind::RenameSession>().new_name);
#define ZENK_WINDOW_REQUEST(Kind) \
    case RequestKind::Kind: return active_window_target(sessions, request.get<RequestKind::Kind>().target);
            ZENK_WINDOW_REQUEST(KillWindow)
            ZENK_WINDOW_REQUEST(RotateWindow)
            ZENK_WINDOW_REQUEST(ResizeWindow)
            ZENK_WINDOW_REQUEST(RespawnWindow)
            ZENK_WINDOW_REQUEST(UnlinkWindow)
            ZENK_WINDOW_REQUEST(LinkWindow)
#undef ZENK_WINDOW_REQUEST
#define ZENK_PANE_REQUEST(Kind) \
    case RequestKind::Kind: return pane_target(request.get<RequestKind::Kind>().target);
            ZENK_PANE_REQUEST(KillPane)
            ZENK_PANE_REQUEST(ResizePane)
            ZENK_PANE_REQUEST(SendKeys)
            ZENK_PANE_REQUEST(PasteBuffer)
            ZENK_PANE_REQUEST(ClearHistory)
            ZENK_PANE_REQUEST(PipePane)
            ZENK_PANE_REQUEST(CapturePane)
            ZENK_PANE_REQUEST(RespawnPane)
            ZENK_PANE_REQUEST(MovePane)
#undef ZENK_PANE_REQUEST
        case RequestKind::PaneSnapshot: return pane_target(request.get<RequestKind::PaneSnapshot>());
#define ZENK_OPTIONAL_PANE_REQUEST(Kind)                                    \
    case RequestKind::Kind:                                                 \
        if (const auto& target = request.get<RequestKind::Kind>().target) { \
            return pane_target(*target);                                    \
        }                                                                   \
        return std::nullopt;
            ZENK_OPTIONAL_PANE_REQUEST(SendKeysExt)
            ZENK_OPTIONAL_PANE_REQUEST(SendPrefix)
            ZENK_OPTIONAL_PANE_REQUEST(CopyMode)
#undef ZENK_OPTIONAL_PANE_REQUEST
        case RequestKind::SwitchClientExt:
            if (const auto& target = request.get<RequestKind::SwitchClientExt>().target) {
                return active_session_target(sessions, *target);
            }
            return std::nullopt;
        case RequestKind::DisplayMessage: {
            const auto& target = request.get<RequestKind::DisplayMessage>().target;
            if (!target) return std::nullopt;
            if (const auto* session = std::get_if<proto::SessionName>(&target->value)) {
                return active_session_target(sessions, *session);
            }
            if (const auto* window = std::get_if<proto::WindowTarget>(&target->value)) {
                return active_window_target(sessions, *window);
            }
            return target;
        }
#define ZENK_SCOPE_REQUEST(Kind) \
    case RequestKind::Kind: return target_for_scope_selector(state, request.get<RequestKind::Kind>().scope);
            ZENK_SCOPE_REQUEST(SetOption)
            ZENK_SCOPE_REQUEST(SetEnvironment)
            ZENK_SCOPE_REQUEST(SetHook)
            ZENK_SCOPE_REQUEST(ShowEnvironment)
            ZENK_SCOPE_REQUEST(SetHookMutation)
            ZENK_SCOPE_REQUEST(ShowHooks)
#undef ZENK_SCOPE_REQUEST
        case RequestKind::ShowOptions:
            return target_for_option_scope(state, request.get<RequestKind::ShowOptions>().scope);
        case RequestKind::SetOptionByName:
            return target_for_option_scope(state, request.get<RequestKind::SetOptionByName>().scope);
        default: return std::nullopt;
    }
}

}  // namespace

std::optional<proto::Target> target_for_request_response(const ServerState& state, const proto::Request& request,
                                                         const proto::Response& response,
                                                         const std::optional<proto::SessionName>& current_session) {
    if (auto target = from_response(state, response)) return target;
    if (auto target = from_request(state, request)) return target;
    return fallback_current_target(state, current_session);
}

}  // namespace zenk::server::target_support
