/*
 * Builds the failure values for a connection and turns them into the errors callers see. The
 * factories fix message and i/o kind, and those fed by the frame codec also keep the protocol
 * error. to_error drops that detail; to_error_for_command uses it when the failed command is the
 * handshake.
 */
#include "transport/transport_failure.hpp"

#include "handshake_errors.hpp"
#include "zenk/sdk/bootstrap.hpp"

namespace zenk::sdk::detail {

using ipc::IoErrorKind;

TransportFailure TransportFailure::io(const ipc::IoError& error) { return {error.message(), std::nullopt, error.kind()}; }

TransportFailure TransportFailure::eof() {
    return {"zenk daemon closed the transport", std::nullopt, IoErrorKind::UnexpectedEof};
}

TransportFailure TransportFailure::frame(proto::ZenkError error) {
    // The text is taken before error is moved into the result.
    auto text = error.message();
    return {std::move(text), std::move(error), IoErrorKind::InvalidData};
}

TransportFailure TransportFailure::encode(proto::ZenkError error) { return frame(std::move(error)); }

TransportFailure TransportFailure::unsolicited_response(std::string_view response_command) {
    return {"zenk daemon sent unsolicited `" + std::string(response_command) + "` response", std::nullopt,
            IoErrorKind::InvalidData};
}

TransportFailure TransportFailure::mismatched_response(std::string_view response_command,
                                                       std::string_view request_command) {
    return {"zenk daemon sent `" + std::string(response_command) + "` response for pending `" +
                std::string(request_command) + "` request",
            std::nullopt, IoErrorKind::InvalidData};
}

TransportFailure TransportFailure::timed_out(std::string_view operation, std::chrono::nanoseconds timeout) {
    return io(timeout_error(operation, timeout));
}

Error TransportFailure::to_error(std::string_view operation) const { return Error::transport(operation, io_error()); }

// A handshake hit by a bad frame gets the protocol error itself, by a Decode error the upgrade
// hint; at end of input protocol is empty, so it falls through to the Transport error.
Error TransportFailure::to_error_for_command(std::string_view operation, std::string_view command) const {
    if (command == kHandshakeCommand && protocol) {
        if (protocol->kind() == proto::ZenkError::Kind::Decode) return handshake_upgrade_error(protocol->text());
        return Error::protocol(*protocol);
    }
    return to_error(operation);
}

}  // namespace zenk::sdk::detail
