// The sample messages of every kind, built here once for all test files.
#include "catalogue_samples.hpp"

#include <array>

#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::proto::testing {
namespace {

template <RequestKind K>
Request build_request(Fill how) {
    return Request::make<K>(sample<RequestPayload<K>>(how));
}

template <ResponseKind K>
Response build_response(Fill how) {
    return Response::make<K>(sample<ResponsePayload<K>>(how));
}

constexpr std::array<Request (*)(Fill), kRequestKindCount> kRequestBuilders{
#define ZENK_REQUEST(tag, Variant, text, Payload) &build_request<RequestKind::Variant>,
#include "zenk/proto/request_list.def"
};

constexpr std::array<Response (*)(Fill), kResponseKindCount> kResponseBuilders{
#define ZENK_RESPONSE(tag, Variant, text, Payload) &build_response<ResponseKind::Variant>,
#include "zenk/proto/response_list.def"
};

}  // namespace

Request sample_request(RequestKind kind, Fill how) {
    return kRequestBuilders.at(static_cast<std::uint32_t>(kind))(how);
}

Response sample_response(ResponseKind kind, Fill how) {
    return kResponseBuilders.at(static_cast<std::uint32_t>(kind))(how);
}

}  // namespace zenk::proto::testing
