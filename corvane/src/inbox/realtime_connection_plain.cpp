// The realtime socket's connection over plain TCP (ws://).
#include "inbox/realtime_connection.hpp"

namespace corvane::inbox {
namespace realtime_connection {
namespace {

using PlainWs = websocket::stream<beast::tcp_stream>;

}  // namespace

template <>
Task<Result<void>> Connection<PlainWs>::secure(const RealtimeEndpoint&) {
    co_return Result<void>{};
}

}  // namespace realtime_connection

std::shared_ptr<RealtimeSocket::State> make_plain_realtime_connection(RealtimeStrand strand) {
    return std::make_shared<realtime_connection::Connection<realtime_connection::PlainWs>>(strand);
}

}  // namespace corvane::inbox
