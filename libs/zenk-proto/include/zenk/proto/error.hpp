// ZenkError: the one error value of the protocol and of the server's core.
//
// Every fallible operation of the protocol library, the session model, the
// stores and the request handlers returns it (through `Result<T>`), and it
// crosses the wire unchanged when a request fails. The kind is typed
// (`Kind`, in wire order) and each kind carries its own fields; the display
// text is produced only by `message()`, at the edge. Never branch on the text.
//
// Plain value; safe to copy and share between threads.
#pragma once

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "zenk/proto/ids.hpp"

namespace zenk::proto {

class SessionName;

class ZenkError {
public:
    // Wire order: the enumerator's value is the variant index on the wire.
    enum class Kind : std::uint32_t {
        EmptySessionName = 0,
        InvalidSessionNameCharacter = 1,
        InvalidTarget = 2,           // value(), reason()
        UnknownCommand = 3,          // text()
        DuplicateSession = 4,        // text()
        SessionNotFound = 5,         // text()
        Server = 6,                  // text()
        Message = 7,                 // text()
        InvalidSetOption = 8,        // text()
        FrameTooLarge = 9,           // length(), maximum()
        EmptyFrame = 10,
        BadFrameMagic = 11,          // byte()
        UnsupportedWireVersion = 12, // got(), minimum(), maximum()
        UnsupportedCapability = 13,  // feature(), supported()
        IncompleteFrame = 14,        // expected(), received()
        Encode = 15,                 // text()
        Decode = 16,                 // text()
        PaneNotFound = 17,           // session_name(), pane_id()
        ProcessStillRunning = 18,
        SpawnFailed = 19,            // text() (the spawn message)
        OwnedSessionLeaseLost = 20,  // session_name()
    };
    static constexpr std::uint32_t kKindCount = 21;

    // A placeholder (an empty `Message`), only meant to be overwritten, for
    // example by a decoder filling a record that holds an error.
    ZenkError() : kind_(Kind::Message) {}

    // Defined out of line (error.cpp), so that the files passing results on
    // do not each compile the copy, move and destruction of the fields.
    ZenkError(const ZenkError& other);
    ZenkError(ZenkError&& other) noexcept;
    ZenkError& operator=(const ZenkError& other);
    ZenkError& operator=(ZenkError&& other) noexcept;
    ~ZenkError();

    // Named constructors, one per kind.
    static ZenkError empty_session_name();
    static ZenkError invalid_session_name_character();
    static ZenkError invalid_target(std::string_view value, std::string_view reason);
    static ZenkError unknown_command(std::string_view text);
    static ZenkError duplicate_session(std::string_view text);
    static ZenkError session_not_found(std::string_view text);
    static ZenkError server(std::string_view text);
    static ZenkError message(std::string_view text);
    static ZenkError invalid_set_option(std::string_view text);
    static ZenkError frame_too_large(std::uint64_t length, std::uint64_t maximum);
    static ZenkError empty_frame();
    static ZenkError bad_frame_magic(std::uint8_t byte);
    static ZenkError unsupported_wire_version(std::uint32_t got, std::uint32_t minimum, std::uint32_t maximum);
    static ZenkError unsupported_capability(std::string_view feature, std::vector<std::string> supported);
    static ZenkError incomplete_frame(std::uint64_t expected, std::uint64_t received);
    static ZenkError encode(std::string_view text);
    static ZenkError decode(std::string_view text);
    static ZenkError pane_not_found(const SessionName& session_name, PaneId pane_id);
    static ZenkError process_still_running();
    static ZenkError spawn_failed(std::string_view message);
    static ZenkError owned_session_lease_lost(const SessionName& session_name);
    // SpawnFailed with "process command must not be empty".
    static ZenkError empty_process_command();

    Kind kind() const { return kind_; }

    // The display text, e.g. "server error: unknown layout: x".
    std::string message() const;

    // Field accessors; each is meaningful only for the kinds noted at `Kind`.
    const std::string& text() const { return text_; }
    const std::string& value() const { return text_; }
    const std::string& reason() const { return reason_; }
    const std::string& feature() const { return text_; }
    const std::vector<std::string>& supported() const { return list_; }
    // For PaneNotFound and OwnedSessionLeaseLost: the session name's text,
    // which always satisfies the session-name invariant.
    const std::string& session_name() const { return text_; }
    PaneId pane_id() const { return PaneId{static_cast<std::uint32_t>(a_)}; }
    std::uint64_t length() const { return a_; }
    std::uint64_t maximum() const { return kind_ == Kind::UnsupportedWireVersion ? c_ : b_; }
    std::uint64_t expected() const { return a_; }
    std::uint64_t received() const { return b_; }
    std::uint8_t byte() const { return static_cast<std::uint8_t>(a_); }
    std::uint32_t got() const { return static_cast<std::uint32_t>(a_); }
    std::uint32_t minimum() const { return static_cast<std::uint32_t>(b_); }

    friend bool operator==(const ZenkError& a, const ZenkError& b);

private:
    explicit ZenkError(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::string text_;
    std::string reason_;
    std::vector<std::string> list_;
    std::uint64_t a_ = 0;
    std::uint64_t b_ = 0;
    std::uint64_t c_ = 0;
};

// Prints the display text (used by tests and logs).
std::ostream& operator<<(std::ostream& os, const ZenkError& error);

template <class T>
using Result = std::expected<T, ZenkError>;

// Shorthand for `std::unexpected(error)` in return statements.
inline std::unexpected<ZenkError> fail(ZenkError error) { return std::unexpected(std::move(error)); }

}  // namespace zenk::proto
