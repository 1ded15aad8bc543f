/*
 * Builds the SDK's Error values and turns them into text. Protocol errors enter through
 * Error::protocol, which gives some kinds a variant of their own and keeps the others wrapped in
 * Protocol. message() then visits the stored variant and appends a hint line for Unsupported,
 * Protocol and Transport.
 */
#include "zenk/sdk/error.hpp"

namespace zenk::sdk {

namespace {

std::string with_hint(std::string text, std::string_view hint) {
    text += "\nhint: ";
    text += hint;
    return text;
}

// Collect, PartialBroadcast and WaitTimeout print their source's own text.
template <typename Source>
std::string source_text(const std::shared_ptr<const Source>& source) {
    // A null source prints as an empty text instead of being dereferenced.
    return source ? source->message() : std::string();
}

}  // namespace

Error Error::unsupported(std::string_view feature, std::string_view hint) {
    return Unsupported{std::string(feature), std::string(hint)};
}

Error Error::transport(std::string_view operation, ipc::IoError source) {
    return Transport{std::string(operation), std::move(source)};
}

// The source sits behind a shared pointer to const, so copies of the Error share one CollectError.
// The indirection also lets an Error hold a list of Errors.
Error Error::collect(CollectError source) { return Collect{std::make_shared<const CollectError>(std::move(source))}; }

Error Error::partial_broadcast(PartialBroadcastFailure source) {
    return PartialBroadcast{std::make_shared<const PartialBroadcastFailure>(std::move(source))};
}

Error Error::wait_timeout(WaitTimeoutError source) {
    return WaitTimeout{std::make_shared<const WaitTimeoutError>(std::move(source))};
}

// Sorts a protocol error into the variant callers can test for. SessionNotFound and InvalidTarget
// must stay wrapped in Protocol, because is_gone_error looks for them there.
Error Error::protocol(proto::ZenkError source) {
    using K = proto::ZenkError::Kind;
    switch (source.kind()) {
        case K::UnknownCommand:
            return unsupported(command_feature_id(source.text()),
                               "upgrade the zenk daemon or use a command advertised by the negotiated command "
                               "inventory before sending `" +
                                   source.text() + "`");
        // With got 3, minimum 1 and maximum 2 the hint ends in "wire version 3 (supported range
        // 1..=2)".
        case K::UnsupportedWireVersion:
            return unsupported("protocol.wire_version",
                               "upgrade the zenk daemon or use an SDK that supports wire version " +
                                   std::to_string(source.got()) + " (supported range " +
                                   std::to_string(source.minimum()) + "..=" + std::to_string(source.maximum()) + ")");
        case K::UnsupportedCapability:
            return unsupported(source.feature(), unsupported_capability_hint(source.feature(), source.supported()));
        case K::PaneNotFound:
            // The variant needs a valid SessionName. If the name in the error does not parse, the
            // case falls out of the switch and the error stays a Protocol one; `source` has not
            // been moved yet, so it is still whole there.
            if (auto name = proto::SessionName::from_wire(source.session_name())) {
                return PaneNotFound{std::move(*name), source.pane_id()};
            }
            break;
        case K::ProcessStillRunning: return ProcessStillRunning{source.message()};
        case K::SpawnFailed: return SpawnFailed{source.text()};
        case K::OwnedSessionLeaseLost: return OwnedSessionLeaseLost{source.message()};
        default: break;
    }
    return Protocol{std::move(source)};
}

// Text has one overload per variant and no catch-all, so adding a variant to Error without an
// overload here fails to compile. A hinted variant yields two lines, for instance "unsupported
// feature `x`" followed by "hint: y".
std::string Error::message() const {
    struct Text {
        std::string operator()(const Unsupported& e) const {
            return with_hint("unsupported feature `" + e.feature + "`", e.hint);
        }
        std::string operator()(const Protocol& e) const {
            return with_hint("zenk protocol error: " + e.source.message(), kProtocolHint);
        }
        std::string operator()(const Transport& e) const {
            return with_hint("zenk transport error while " + e.operation + ": " + e.source.message(), kTransportHint);
        }
        std::string operator()(const Collect& e) const { return source_text(e.source); }
        std::string operator()(const PartialBroadcast& e) const { return source_text(e.source); }
        std::string operator()(const WaitTimeout& e) const { return source_text(e.source); }
        std::string operator()(const PaneNotFound& e) const {
            return "pane id " + proto::to_string(e.pane_id) + " was not found in session " + e.session_name.str();
        }
        std::string operator()(const ProcessStillRunning& e) const { return "pane process still running: " + e.message; }
        std::string operator()(const SpawnFailed& e) const { return "pane spawn failed: " + e.message; }
        std::string operator()(const InvalidRegex& e) const {
            return "invalid regex `" + e.pattern + "`: " + e.message;
        }
        std::string operator()(const OwnedSessionLeaseLost& e) const {
            return "owned session lease lost: " + e.message;
        }
    };
    return std::visit(Text{}, value_);
}

}  // namespace zenk::sdk
