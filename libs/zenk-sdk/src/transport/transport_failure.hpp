// TransportFailure: why a connection failed as a whole (or why one request
// could not be encoded): a message, the protocol error when the failure came
// from the frame codec, and the i/o kind its Transport errors carry.
//
// Plain value; safe to copy and share between threads.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "zenk/ipc/io_error.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/sdk/error.hpp"

namespace zenk::sdk::detail {

struct TransportFailure {
    std::string message;
    std::optional<proto::ZenkError> protocol;
    ipc::IoErrorKind kind = ipc::IoErrorKind::Other;

    static TransportFailure io(const ipc::IoError& error);
    // "zenk daemon closed the transport".
    static TransportFailure eof();
    // A frame the decoder refused.
    static TransportFailure frame(proto::ZenkError error);
    // A request the encoder refused.
    static TransportFailure encode(proto::ZenkError error);
    // "zenk daemon sent unsolicited `{}` response".
    static TransportFailure unsolicited_response(std::string_view response_command);
    // "zenk daemon sent `{}` response for pending `{}` request".
    static TransportFailure mismatched_response(std::string_view response_command, std::string_view request_command);
    // An exchange left unanswered past its time-out (the timeout_error text).
    static TransportFailure timed_out(std::string_view operation, std::chrono::nanoseconds timeout);

    ipc::IoError io_error() const { return ipc::IoError::custom(kind, message); }

    // A Transport error for `operation` with this failure's kind and text.
    Error to_error(std::string_view operation) const;
    // As `to_error`, except for a handshake whose failure carries a protocol
    // error: a decode error is the handshake's upgrade error, any other the
    // library error mapped from it.
    Error to_error_for_command(std::string_view operation, std::string_view command) const;
};

}  // namespace zenk::sdk::detail
