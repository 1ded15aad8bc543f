// The pane handle's addressing and the operations that change a pane:
// text, keys, title and one resize step. Each is one request, whose variant
// depends on the addressing.
#include "handles/exchange.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "zenk/sdk/pane.hpp"

namespace zenk::sdk {

namespace asio = boost::asio;
using proto::RequestKind;
using proto::ResponseKind;

namespace {

// These two texts are compared for equality with the reason in the server's error, so they must
// match its wording exactly. With any difference, a vanished pane would surface as an ordinary
// error instead of an empty result.
constexpr std::string_view kPaneGoneReason = "pane index does not exist in session";
constexpr std::string_view kWindowGoneReason = "window index does not exist in session";

struct Input {
    std::vector<std::string> keys;
    bool literal = false;
};

// The request for text (literal) or a key: by id the one record with the
// literal flag; by slot, text takes the record with flags (only literal
// set) and a key the record without any.
proto::Request input_request(const Pane& pane, Input input) {
    if (pane.addressed_id()) {
        return proto::Request::from(
            proto::PaneInputRequest{pane.proto_target_ref(), std::move(input.keys), input.literal});
    }
    auto target = to_pane_target(pane.pane_ref());
    if (!input.literal) return proto::Request::from(proto::SendKeysRequest{std::move(target), std::move(input.keys)});
    proto::SendKeysExtRequest request;
    request.target = std::move(target);
    request.keys = std::move(input.keys);
    request.literal = true;
    return proto::Request::from(std::move(request));
}

// set_title accepts a SelectPane answer for both of these request forms.
proto::Request title_request(const Pane& pane, std::string title) {
    if (pane.addressed_id())
        return proto::Request::from(proto::PaneSelectRequest{pane.proto_target_ref(), std::move(title)});
    return proto::Request::make<RequestKind::SelectPane>(
        proto::SelectPaneRequest{to_pane_target(pane.pane_ref()), std::move(title)});
}

// As with titles, the addressing changes the request but not the accepted answer, which is
// ResizePane for both forms.
proto::Request resize_request(const Pane& pane, proto::ResizePaneAdjustment adjustment) {
    if (pane.addressed_id()) return proto::Request::from(proto::PaneResizeRequest{pane.proto_target_ref(), adjustment});
    return proto::Request::make<RequestKind::ResizePane>(
        proto::ResizePaneRequest{to_pane_target(pane.pane_ref()), adjustment});
}

// One input operation: the capability check for a by-id handle (nothing is
// sent when it fails), then the request.
asio::awaitable<Result<void>> pane_operation(TransportClient transport, bool by_id, proto::Request request,
                                             ResponseKind accepted, std::string_view command) {
    // `by_id` must agree with the addressing that `request` was built from, or a by-id record
    // would go out without its capability check. The transport is copied for the check because the
    // request still needs it.
    if (by_id) {
        auto supported = co_await detail::require_pane_by_id(transport);
        if (!supported) co_return supported;
    }
    co_return co_await detail::exchange_ok(std::move(transport), std::move(request), accepted, command);
}

}  // namespace

proto::PaneTarget to_pane_target(const PaneRef& pane) {
    return proto::PaneTarget{pane.session_name, pane.window_index, pane.pane_index};
}

// Decides whether an invalid-target error is about this pane. The target may name the pane itself
// or just its window, so for session "main" and window 2 the text "main:2" matches too. An error
// about some other target does not count, even with the same reason.
bool matches_invalid_target(const PaneRef& pane, std::string_view target, std::string_view reason) {
    if (reason != kPaneGoneReason && reason != kWindowGoneReason) return false;
    return target == proto::to_string(to_pane_target(pane)) ||
           target == pane.session_name.str() + ":" + std::to_string(pane.window_index);
}

// Lets queries tell "the pane is no longer there" from a real failure. Just the Protocol variant
// can qualify, and then only if the missing session or the invalid target belongs to `pane`;
// everything else remains an error for the caller.
bool is_gone_error(const Error& error, const PaneRef& pane) {
    const auto* protocol = error.get_if<Error::Protocol>();
    if (protocol == nullptr) return false;
    const auto& source = protocol->source;
    if (source.kind() == proto::ZenkError::Kind::SessionNotFound) return source.text() == pane.session_name.str();
    return source.kind() == proto::ZenkError::Kind::InvalidTarget &&
           matches_invalid_target(pane, source.value(), source.reason());
}

Pane::Pane(PaneRef slot, TransportClient transport, std::optional<ZenkEndpoint> endpoint,
           std::optional<std::chrono::nanoseconds> timeout)
    : slot_(std::move(slot)), transport_(std::move(transport)), endpoint_(std::move(endpoint)), timeout_(timeout) {}

// Returns a copy addressed by id and leaves this handle as it is. The slot is kept because its
// session name is still part of a by-id target. Nothing is sent here, so an id that does not exist
// goes unnoticed until an operation uses it.
Pane Pane::by_id(proto::PaneId id) const {
    Pane pane = *this;
    pane.id_ = id;
    return pane;
}

// The id form carries the session name and the id without window or pane index, so it does not
// depend on the pane's position.
proto::PaneTargetRef Pane::proto_target_ref() const {
    if (id_) return proto::PaneTargetRef{proto::PaneTargetRef::Id{slot_.session_name, *id_}};
    return proto::PaneTargetRef{to_pane_target(slot_)};
}

// The whole text travels as a single element of `keys`, marked literal. The request is built
// during this call, and pane_operation takes it and the transport by value, so the returned
// awaitable does not refer to the Pane or the caller's string. The command name is a view, but of
// a string literal.
asio::awaitable<Result<void>> Pane::send_text(std::string text) const {
    std::vector<std::string> keys{std::move(text)};
    return pane_operation(transport_, id_.has_value(), input_request(*this, Input{std::move(keys), true}),
                          ResponseKind::SendKeys, "send-keys");
}

// Differs from send_text in the literal flag alone; by slot, that flag also selects a different
// request record.
asio::awaitable<Result<void>> Pane::send_key(std::string key) const {
    std::vector<std::string> keys{std::move(key)};
    return pane_operation(transport_, id_.has_value(), input_request(*this, Input{std::move(keys), false}),
                          ResponseKind::SendKeys, "send-keys");
}

asio::awaitable<Result<void>> Pane::set_title(std::string title) const {
    return pane_operation(transport_, id_.has_value(), title_request(*this, std::move(title)), ResponseKind::SelectPane,
                          "select-pane");
}

// Success means that the server gave the expected kind of answer. Its content is dropped by
// exchange_ok, so a caller who needs the resulting size has to query it.
asio::awaitable<Result<void>> Pane::request_resize_pane(proto::ResizePaneAdjustment adjustment) const {
    return pane_operation(transport_, id_.has_value(), resize_request(*this, adjustment), ResponseKind::ResizePane,
                          "resize-pane");
}

}  // namespace zenk::sdk
