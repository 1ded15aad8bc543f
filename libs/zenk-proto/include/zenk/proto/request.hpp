// Request: what a client asks of the server, one per frame.
//
// A request is one of 112 kinds (`RequestKind`, numbered as on the wire) and
// carries that kind's payload record. On the wire it is the kind as an
// unsigned 32-bit number followed by the payload's encoding; `encode` and
// `decode` below do that, so `codec::encode_frame(request)` and
// `FrameDecoder<Request>` work directly. `command_name` gives the command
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
#include <string_view>
#include <utility>

#include "zenk/proto/codec.hpp"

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

class Request {
public:
    // A DetachClient request (the kind without payload), only meant to be
    // overwritten, for example by a decoder.
    Request() noexcept : kind_(RequestKind::DetachClient), payload_(nullptr) {}

    template <RequestKind K>
    static Request make(RequestPayload<K> payload);
    // For a payload type that exactly one kind carries (defined in
    // request_payload.hpp).
    template <class P>
    static Request from(P payload);

    Request(const Request& other);
    Request(Request&& other) noexcept : kind_(other.kind_), payload_(std::exchange(other.payload_, nullptr)) {
        other.kind_ = RequestKind::DetachClient;
    }
    Request& operator=(const Request& other);
    Request& operator=(Request&& other) noexcept;
    ~Request();

    RequestKind kind() const { return kind_; }
    std::string_view command_name() const { return proto::command_name(kind_); }

    // The payload when the request is of kind K, else null.
    template <RequestKind K>
    const RequestPayload<K>* get_if() const;
    template <RequestKind K>
    RequestPayload<K>* get_if();
    // The payload of kind K; reading another kind's payload is a broken
    // invariant (throws std::logic_error).
    template <RequestKind K>
    const RequestPayload<K>& get() const;

    friend bool operator==(const Request& a, const Request& b);

private:
    friend void encode(Encoder& e, const Request& request);
    friend DecodeStatus decode(Decoder& d, Request& request);
    Request(RequestKind kind, void* payload) noexcept : kind_(kind), payload_(payload) {}

    RequestKind kind_;
    void* payload_;  // owned; RequestPayload<kind_>, or null for a payload without bytes
};

// The tag, then the payload. Fails (on the encoder) only for a path field
// that is not valid UTF-8.
void encode(Encoder& e, const Request& request);
// A tag of 112 or more is refused; five extended records accept a payload
// that stops before their last fields.
DecodeStatus decode(Decoder& d, Request& request);

std::ostream& operator<<(std::ostream& os, RequestKind kind);

namespace detail {
[[noreturn]] void throw_wrong_request_kind(RequestKind wanted, RequestKind held);
}  // namespace detail

template <RequestKind K>
const RequestPayload<K>* Request::get_if() const {
    using P = RequestPayload<K>;
    if (kind_ != K) return nullptr;
    if constexpr (std::is_empty_v<P>) {
        static const P empty{};
        return &empty;
    } else {
        return static_cast<const P*>(payload_);
    }
}

template <RequestKind K>
RequestPayload<K>* Request::get_if() {
    using P = RequestPayload<K>;
    if (kind_ != K) return nullptr;
    if constexpr (std::is_empty_v<P>) {
        static P empty{};
        return &empty;
    } else {
        return static_cast<P*>(payload_);
    }
}

template <RequestKind K>
const RequestPayload<K>& Request::get() const {
    if (kind_ != K) detail::throw_wrong_request_kind(K, kind_);
    return *get_if<K>();
}

template <RequestKind K>
Request Request::make(RequestPayload<K> payload) {
    using P = RequestPayload<K>;
    if constexpr (std::is_empty_v<P>) {
        return Request(K, nullptr);
    } else {
        return Request(K, new P(std::move(payload)));
    }
}

}  // namespace zenk::proto
