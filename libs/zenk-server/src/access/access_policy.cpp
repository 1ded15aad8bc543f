#include "access/access_policy.hpp"

#include <utility>

#include "zenk/proto/request_payload.hpp"

namespace zenk::server {

namespace {

using proto::RequestKind;

bool whitelisted(RequestKind kind) {
    switch (kind) {
        case RequestKind::HasSession:
        case RequestKind::NextWindow:
        case RequestKind::PreviousWindow:
        case RequestKind::LastWindow:
        case RequestKind::ListWindows:
        case RequestKind::LastPane:
        case RequestKind::DisplayPanes:
        case RequestKind::SelectPane:
        case RequestKind::SelectPaneAdjacent:
        case RequestKind::SwitchClient:
        case RequestKind::DetachClient:
        case RequestKind::NextLayout:
        case RequestKind::PreviousLayout:
        case RequestKind::ShowOptions:
        case RequestKind::ShowBuffer:
        case RequestKind::ListBuffers:
        case RequestKind::DisplayMessage:
        case RequestKind::ListSessions:
        case RequestKind::ListPanes:
        case RequestKind::ShowHooks:
        case RequestKind::SwitchClientExt:
        case RequestKind::ListKeys:
        case RequestKind::CopyMode:
        case RequestKind::ControlMode:
        case RequestKind::ClockMode:
        case RequestKind::ShowMessages:
        case RequestKind::SwitchClientExt2:
        case RequestKind::RefreshClient:
        case RequestKind::ListClients:
        case RequestKind::SuspendClient:
        case RequestKind::DetachClientExt:
        case RequestKind::SwitchClientExt3:
        case RequestKind::Handshake:
        case RequestKind::SubscribePaneOutput:
        case RequestKind::UnsubscribePaneOutput:
        case RequestKind::PaneOutputCursor:
        case RequestKind::SdkWaitForOutput:
        case RequestKind::CancelSdkWait:
        case RequestKind::PaneSnapshotRef:
        case RequestKind::SubscribePaneOutputRef:
        case RequestKind::SdkWaitForOutputRef:
        // Finding what a target names only reads (the command line resolves
        // the target of attach -t this way).
        case RequestKind::ResolveTarget: return true;
        default: return false;
    }
}

proto::ZenkError read_only_error() { return proto::ZenkError::server("client is read-only"); }

}  // namespace

std::expected<proto::Request, proto::ZenkError> apply_access_policy(proto::Request request, AccessMode mode) {
    if (mode == AccessMode::ReadWrite) {
        return request;
    }
    if (whitelisted(request.kind())) {
        return request;
    }
    switch (request.kind()) {
        case RequestKind::CapturePane:
            // Printing only shows the pane; storing a buffer writes server state.
            if (request.get<RequestKind::CapturePane>().print) {
                return request;
            }
            return std::unexpected(read_only_error());
        case RequestKind::AttachSession: {
            proto::AttachSessionExtRequest attach;
            attach.target = std::move(*request.get_if<RequestKind::AttachSession>());
            attach.read_only = true;
            return proto::Request::make<RequestKind::AttachSessionExt>(std::move(attach));
        }
        case RequestKind::AttachSessionExt:
            request.get_if<RequestKind::AttachSessionExt>()->read_only = true;
            return request;
        case RequestKind::AttachSessionExt2:
            request.get_if<RequestKind::AttachSessionExt2>()->read_only = true;
            return request;
        case RequestKind::ServerAccess:
            if (request.get<RequestKind::ServerAccess>().list) {
                return request;
            }
            return std::unexpected(read_only_error());
        default: return std::unexpected(read_only_error());
    }
}

}  // namespace zenk::server
