/*
 * Represents protocol errors as a kind plus a few general-purpose slots: two texts, three numbers
 * and a list. The factory functions set the kind and fill the slots it needs, and message() later
 * reads those slots back to build the sentence for people. What a slot means therefore depends on
 * the kind, and a factory and its case in message() must be changed together. The stream operator
 * prints the same sentence.
 */
#include "zenk/proto/error.hpp"

#include <ostream>

#include "zenk/proto/identity.hpp"

namespace zenk::proto {

ZenkError::ZenkError(const ZenkError& other) = default;
ZenkError::ZenkError(ZenkError&& other) noexcept = default;
ZenkError& ZenkError::operator=(const ZenkError& other) = default;
ZenkError& ZenkError::operator=(ZenkError&& other) noexcept = default;
ZenkError::~ZenkError() = default;

// Compares member by member, so errors of one kind still differ when a slot differs:
// frame_too_large(10, 5) is not equal to frame_too_large(11, 5).
bool operator==(const ZenkError& a, const ZenkError& b) = default;

ZenkError ZenkError::empty_session_name() { return ZenkError(Kind::EmptySessionName); }

ZenkError ZenkError::invalid_session_name_character() { return ZenkError(Kind::InvalidSessionNameCharacter); }

ZenkError ZenkError::invalid_target(std::string_view value, std::string_view reason) {
    ZenkError e(Kind::InvalidTarget);
    e.text_ = value;
    e.reason_ = reason;
    return e;
}

// Generates a factory for kinds whose only detail is one text. What that text holds varies by
// kind: a session name, a command, or a whole sentence.
#define ZENK_TEXT_ERROR(fn, kind)                    \
    ZenkError ZenkError::fn(std::string_view text) { \
        ZenkError e(Kind::kind);                     \
        e.text_ = text;                              \
        return e;                                    \
    }
ZENK_TEXT_ERROR(unknown_command, UnknownCommand)
ZENK_TEXT_ERROR(duplicate_session, DuplicateSession)
ZENK_TEXT_ERROR(session_not_found, SessionNotFound)
ZENK_TEXT_ERROR(server, Server)
ZENK_TEXT_ERROR(message, Message)
ZENK_TEXT_ERROR(invalid_set_option, InvalidSetOption)
ZENK_TEXT_ERROR(encode, Encode)
ZENK_TEXT_ERROR(decode, Decode)
ZENK_TEXT_ERROR(spawn_failed, SpawnFailed)
#undef ZENK_TEXT_ERROR

ZenkError ZenkError::frame_too_large(std::uint64_t length, std::uint64_t maximum) {
    // a_ is the length found and b_ the limit; message() prints them in that order.
    ZenkError e(Kind::FrameTooLarge);
    e.a_ = length;
    e.b_ = maximum;
    return e;
}

ZenkError ZenkError::empty_frame() { return ZenkError(Kind::EmptyFrame); }

ZenkError ZenkError::bad_frame_magic(std::uint8_t byte) {
    ZenkError e(Kind::BadFrameMagic);
    e.a_ = byte;
    return e;
}

// a_ is the version, b_ and c_ the inclusive range it missed. With 3, 1 and 2 the message reads
// "version 3; supported range is 1..=2".
ZenkError ZenkError::unsupported_wire_version(std::uint32_t got, std::uint32_t minimum, std::uint32_t maximum) {
    ZenkError e(Kind::UnsupportedWireVersion);
    e.a_ = got;
    e.b_ = minimum;
    e.c_ = maximum;
    return e;
}

ZenkError ZenkError::unsupported_capability(std::string_view feature, std::vector<std::string> supported) {
    ZenkError e(Kind::UnsupportedCapability);
    e.text_ = feature;
    e.list_ = std::move(supported);
    return e;
}

ZenkError ZenkError::incomplete_frame(std::uint64_t expected, std::uint64_t received) {
    ZenkError e(Kind::IncompleteFrame);
    e.a_ = expected;
    e.b_ = received;
    return e;
}

// Keeps the raw number of the pane in a_; message() gets it back through pane_id().
ZenkError ZenkError::pane_not_found(const SessionName& session_name, PaneId pane_id) {
    ZenkError e(Kind::PaneNotFound);
    e.text_ = session_name.str();
    e.a_ = pane_id.value;
    return e;
}

ZenkError ZenkError::process_still_running() { return ZenkError(Kind::ProcessStillRunning); }

ZenkError ZenkError::owned_session_lease_lost(const SessionName& session_name) {
    ZenkError e(Kind::OwnedSessionLeaseLost);
    e.text_ = session_name.str();
    return e;
}

// Has no kind of its own: it is a SpawnFailed error with a fixed text, so code that tests the kind
// cannot tell it from other spawn failures.
ZenkError ZenkError::empty_process_command() { return spawn_failed("process command must not be empty"); }

// The using-declaration makes the standard to_string overloads visible for the numeric slots,
// which the overloads for identity types in this namespace would not accept.
std::string ZenkError::message() const {
    using std::to_string;
    switch (kind_) {
    case Kind::EmptySessionName:
        return "invalid session name: session names must be non-empty";
    case Kind::InvalidSessionNameCharacter:
        return "invalid session name: session names must not contain ':' or '.'";
    case Kind::InvalidTarget:
        return "invalid target '" + text_ + "': " + reason_;
    case Kind::UnknownCommand:
        return "unknown command: " + text_;
    case Kind::DuplicateSession:
        return "duplicate session: " + text_;
    case Kind::SessionNotFound:
        return "session not found: " + text_;
    case Kind::Server:
        return "server error: " + text_;
    // The text is the complete message here, with no prefix added; SpawnFailed below does the
    // same.
    case Kind::Message:
        return text_;
    case Kind::InvalidSetOption:
        return "invalid set-option request: " + text_;
    case Kind::FrameTooLarge:
        return "codec frame length " + to_string(a_) + " exceeds maximum " + to_string(b_);
    case Kind::EmptyFrame:
        return "codec frame payloads must not be empty";
    // Writes exactly two hex digits, high half first: 0x1F gives 1 and then f. The expected byte
    // is spelled out in the text, so it does not follow a change to kFrameMagic.
    case Kind::BadFrameMagic: {
        static constexpr char kHex[] = "0123456789abcdef";
        std::string out = "bad ZENK frame magic: expected 0x5A, got 0x";
        out += kHex[(a_ >> 4) & 0xF];
        out += kHex[a_ & 0xF];
        return out;
    }
    case Kind::UnsupportedWireVersion:
        return "unsupported ZENK wire version " + to_string(a_) + "; supported range is " + to_string(b_) +
               "..=" + to_string(c_);
    case Kind::UnsupportedCapability: {
        std::string out = "unsupported ZENK capability `" + text_ + "`; supported capabilities: ";
        for (std::size_t i = 0; i < list_.size(); ++i) {
            // The separator goes before every name but the first, so an empty list adds nothing
            // after the colon.
            if (i > 0) out += ", ";
            out += list_[i];
        }
        return out;
    }
    case Kind::IncompleteFrame:
        return "incomplete frame: expected " + to_string(a_) + " payload bytes, received " + to_string(b_);
    case Kind::Encode:
        return "failed to encode frame payload: " + text_;
    case Kind::Decode:
        return "failed to decode frame payload: " + text_;
    case Kind::PaneNotFound:
        return "invalid target '" + text_ + ":" + to_string(pane_id()) +
               "': pane id does not exist in session";
    case Kind::ProcessStillRunning:
        return "pane still active; use -k to force respawn";
    case Kind::SpawnFailed:
        return text_;
    case Kind::OwnedSessionLeaseLost:
        return "owned session lease lost for " + text_;
    }
    // Reached only if kind_ holds a value with no case above. The switch has no default, which
    // lets a compiler warn when a new kind lacks its message.
    return {};
}

std::ostream& operator<<(std::ostream& os, const ZenkError& error) { return os << error.message(); }

}  // namespace zenk::proto
