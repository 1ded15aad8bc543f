// Request: what a client asks of the server, one per frame.
//
// A request is one of 112 kinds (`RequestKind`, numbered as on the wire) and
// carries that kind's payload record. On the wire it is the kind as an
// unsigned 32-bit number followed by the payload's encoding; `encode` and
// `decode` below do that, so `codec::encode_frame(request)` and
// `FrameDecoder<Request>` (frame.hpp) work directly. `command_name` gives the command
// text of a kind (several kinds share one).
//
// This header is deliberately light: it knows the kinds but not the payload
// records. To build a request or read its payload, include
// request_payload.hpp (all records and the kind→payload mapping):
//     auto r = Request::make<RequestKind::KillPane>(KillPaneRequest{target, false});
//     if (auto* kill = r.get_if<RequestKind::KillPane>()) ...
// and dispatch on `kind()` with a switch (or `visit` of request_payload.hpp).
//
// A plain value: copied, moved and compared by value; not thread-safe to
// mutate, safe to share read-only.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string_view>
#include <utility>

#include "zenk/proto/codec_fwd.hpp"
#include "zenk/proto/erased_message.hpp"

namespace zenk::proto {

enum class RequestKind : std::uint32_t {
#define ZENK_REQUEST(tag, Variant, text, Payload) Variant = tag,
#include "zenk/proto/request_list.def"
};
inline constexpr std::uint32_t kRequestKindCount = 112;

// The command text, e.g. "select-layout" for SelectLayout and SpreadLayout.
std::string_view command_name(RequestKind kind);
// The kind's own name, e.g. "SpreadLayout" (for logs and test output).
std::string_view variant_name(RequestKind kind);

// The payload type of each kind; specialised in request_payload.hpp.
template <RequestKind K>
struct RequestPayloadOf;
template <RequestKind K>
using RequestPayload = typename RequestPayloadOf<K>::type;

// The payload of the kinds that carry nothing.
struct NoPayload {
    friend bool operator==(const NoPayload&, const NoPayload&) = default;
};

namespace detail {
[[noreturn]] void throw_wrong_request_kind(RequestKind wanted, RequestKind held);

struct RequestTraits {
    using Kind = RequestKind;
    static constexpr Kind kDefaultKind = RequestKind::DetachClient;
    static constexpr std::uint32_t kKindCount = kRequestKindCount;
    template <Kind K>
    using Payload = RequestPayload<K>;
    static const PayloadOps& ops(Kind kind);
    [[noreturn]] static void throw_wrong_kind(Kind wanted, Kind held) { throw_wrong_request_kind(wanted, held); }
};
}  // namespace detail

// Copies, moves, compares (==) and reads payloads (`get_if<K>`, `get<K>`)
// as detail::ErasedMessage describes; a moved-from request is a
// DetachClient request.
class Request : public detail::ErasedMessage<detail::RequestTraits> {
public:
    // A DetachClient request (the kind without payload), only meant to be
    // overwritten, for example by a decoder.
    Request() noexcept = default;

    template <RequestKind K>
    static Request make(RequestPayload<K> payload) {
        return Request(K, allocate<K>(std::move(payload)));
    }
    // For a payload type that exactly one kind carries (defined in
    // request_payload.hpp).
    template <class P>
    static Request from(P payload);

    std::string_view command_name() const { return proto::command_name(kind()); }

private:
    friend void encode(Encoder& e, const Request& request);
    friend DecodeStatus decode(Decoder& d, Request& request);
    Request(RequestKind kind, void* payload) noexcept : ErasedMessage(kind, payload) {}
};

// The tag, then the payload. Fails (on the encoder) only for a path field
// that is not valid UTF-8.
void encode(Encoder& e, const Request& request);
// A tag of 112 or more is refused; five extended records accept a payload
// that stops before their last fields.
DecodeStatus decode(Decoder& d, Request& request);

std::ostream& operator<<(std::ostream& os, RequestKind kind);

}  // namespace zenk::proto
