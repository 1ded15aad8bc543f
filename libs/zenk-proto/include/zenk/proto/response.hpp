// Response: what the server sends back for a request, one per frame.
//
// A response is one of 91 kinds (`ResponseKind`, numbered as on the wire;
// `Error`, tag 31, answers a failed request of any kind) and carries that
// kind's payload record. On the wire it is the kind as an unsigned 32-bit
// number followed by the payload's encoding, so `codec::encode_frame` and
// `FrameDecoder<Response>` (frame.hpp) work directly.
//
// A client checks that a response answers the request it waits for with
// `answers(request.command_name())`, and prints `command_output()` after a
// successful command.
//
// This header is light: it knows the kinds but not the records. To build a
// response or read its payload, include response_payload.hpp:
//     auto r = Response::from(KillPaneResponse{target, false});
//     if (auto* kill = r.get_if<ResponseKind::KillPane>()) ...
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

struct CommandOutput;

enum class ResponseKind : std::uint32_t {
#define ZENK_RESPONSE(tag, Variant, text, Payload) Variant = tag,
#include "zenk/proto/response_list.def"
};
inline constexpr std::uint32_t kResponseKindCount = 91;

// The command text, e.g. "set-option" for SetOption and SetOptionByName,
// "error" for Error.
std::string_view command_name(ResponseKind kind);
// The kind's own name, e.g. "SetOptionByName" (for logs and test output).
std::string_view variant_name(ResponseKind kind);

// The payload type of each kind; specialised in response_payload.hpp.
template <ResponseKind K>
struct ResponsePayloadOf;
template <ResponseKind K>
using ResponsePayload = typename ResponsePayloadOf<K>::type;

namespace detail {
[[noreturn]] void throw_wrong_response_kind(ResponseKind wanted, ResponseKind held);

struct ResponseTraits {
    using Kind = ResponseKind;
    static constexpr Kind kDefaultKind = ResponseKind::DetachClient;
    static constexpr std::uint32_t kKindCount = kResponseKindCount;
    template <Kind K>
    using Payload = ResponsePayload<K>;
    static const PayloadOps& ops(Kind kind);
    [[noreturn]] static void throw_wrong_kind(Kind wanted, Kind held) { throw_wrong_response_kind(wanted, held); }
};
}  // namespace detail

// Copies, moves, compares (==) and reads payloads (`get_if<K>`, `get<K>`)
// as detail::ErasedMessage describes; a moved-from response is a
// DetachClient response.
class Response : public detail::ErasedMessage<detail::ResponseTraits> {
public:
    // A DetachClient response (a kind without payload), only meant to be
    // overwritten, for example by a decoder.
    Response() noexcept = default;

    template <ResponseKind K>
    static Response make(ResponsePayload<K> payload) {
        return Response(K, allocate<K>(std::move(payload)));
    }
    // Every response record belongs to exactly one kind (defined in
    // response_payload.hpp).
    template <class P>
    static Response from(P payload);

    std::string_view command_name() const { return proto::command_name(kind()); }

    // The printed output that the response carries, if any: the `output`
    // field of the nineteen records that have one (null when that field is
    // optional and absent); null for every other kind, Error included.
    const CommandOutput* command_output() const;

    // Whether this response answers a request with the given command text:
    // Error answers anything; otherwise the texts must be equal, except that
    // a "pane-output-cursor" request may also get a "pane-output-lag" answer.
    bool answers(std::string_view request_command) const;

private:
    friend void encode(Encoder& e, const Response& response);
    friend DecodeStatus decode(Decoder& d, Response& response);
    Response(ResponseKind kind, void* payload) noexcept : ErasedMessage(kind, payload) {}
};

void encode(Encoder& e, const Response& response);
// A tag of 91 or more is refused.
DecodeStatus decode(Decoder& d, Response& response);

std::ostream& operator<<(std::ostream& os, ResponseKind kind);

}  // namespace zenk::proto
