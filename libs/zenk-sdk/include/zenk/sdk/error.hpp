// Error: the client library's own error value, what every fallible library
// operation returns (`Result<T>`).
//
// It is distinct from the protocol's error (`proto::ZenkError`), which the
// server sends in an `Error` answer: `Error::protocol` turns such an answer
// into one of the library's kinds, with a hint that tells the user what to
// do next, and keeps the protocol error itself where no better kind exists.
// Eleven kinds, each a record below; `message()` is the user-facing text.
// The three kinds that carry a hint (`Unsupported`, `Protocol`, `Transport`)
// put it on a second line that begins "hint: ". A `Transport` error keeps its
// `ipc::IoError` with the kind (timed out, unexpected end of file, invalid
// data, ...) for callers that branch on it.
//
// The error values that some kinds carry (`CollectError`,
// `PartialBroadcastFailure`, `WaitTimeoutError`) and `PaneSnapshotShapeError`
// are here too, each with its own text, and the two diagnostic helpers
// (`command_feature_id`, `unsupported_capability_hint`).
//
// Plain values, cheap to copy (the larger records are shared, immutable);
// safe to share between threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zenk/ipc/io_error.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/sdk/pane_ref.hpp"

namespace zenk::sdk {

inline constexpr std::string_view kProtocolHint = "check the request and daemon state, then retry after correcting the request";
inline constexpr std::string_view kTransportHint = "verify the zenk daemon is running and the endpoint is reachable";

class Error;
struct CollectError;
struct PartialBroadcastFailure;
struct WaitTimeoutError;

class Error {
public:
    struct Unsupported {
        std::string feature;
        std::string hint;
    };
    struct Protocol {
        proto::ZenkError source;
    };
    struct Transport {
        std::string operation;
        ipc::IoError source;
    };
    struct Collect {
        std::shared_ptr<const CollectError> source;
    };
    struct PartialBroadcast {
        std::shared_ptr<const PartialBroadcastFailure> source;
    };
    struct WaitTimeout {
        std::shared_ptr<const WaitTimeoutError> source;
    };
    struct PaneNotFound {
        proto::SessionName session_name;
        proto::PaneId pane_id;
    };
    struct ProcessStillRunning {
        std::string message;
    };
    struct SpawnFailed {
        std::string message;
    };
    struct InvalidRegex {
        std::string pattern;
        std::string message;
    };
    struct OwnedSessionLeaseLost {
        std::string message;
    };

    // Index order of the records above.
    enum class Kind : std::uint8_t {
        Unsupported,
        Protocol,
        Transport,
        Collect,
        PartialBroadcast,
        WaitTimeout,
        PaneNotFound,
        ProcessStillRunning,
        SpawnFailed,
        InvalidRegex,
        OwnedSessionLeaseLost,
    };

    // One constructor per kind (implicit, so a record converts where an
    // Error is expected).
    Error(Unsupported e) : value_(std::move(e)) {}
    Error(Protocol e) : value_(std::move(e)) {}
    Error(Transport e) : value_(std::move(e)) {}
    Error(Collect e) : value_(std::move(e)) {}
    Error(PartialBroadcast e) : value_(std::move(e)) {}
    Error(WaitTimeout e) : value_(std::move(e)) {}
    Error(PaneNotFound e) : value_(std::move(e)) {}
    Error(ProcessStillRunning e) : value_(std::move(e)) {}
    Error(SpawnFailed e) : value_(std::move(e)) {}
    Error(InvalidRegex e) : value_(std::move(e)) {}
    Error(OwnedSessionLeaseLost e) : value_(std::move(e)) {}

    static Error unsupported(std::string_view feature, std::string_view hint);
    static Error transport(std::string_view operation, ipc::IoError source);
    static Error collect(CollectError source);
    static Error partial_broadcast(PartialBroadcastFailure source);
    static Error wait_timeout(WaitTimeoutError source);

    // The library error for a protocol error (a server's `Error` answer):
    // UnknownCommand, UnsupportedWireVersion and UnsupportedCapability become
    // `Unsupported` with an upgrade hint; PaneNotFound, ProcessStillRunning,
    // SpawnFailed and OwnedSessionLeaseLost their own kinds; anything else
    // `Protocol` around the protocol error.
    static Error protocol(proto::ZenkError source);

    Kind kind() const { return static_cast<Kind>(value_.index()); }

    // The record of kind T, or null.
    template <typename T>
    const T* get_if() const {
        return std::get_if<T>(&value_);
    }

    // The user-facing text.
    std::string message() const;

private:
    std::variant<Unsupported, Protocol, Transport, Collect, PartialBroadcast, WaitTimeout, PaneNotFound,
                 ProcessStillRunning, SpawnFailed, InvalidRegex, OwnedSessionLeaseLost>
        value_;
};

template <typename T>
using Result = std::expected<T, Error>;

// Several library errors reported as one, each numbered.
struct CollectError {
    std::vector<Error> errors;

    // "no SDK diagnostics were collected"; "1 SDK diagnostic collected:\n1. …";
    // "{n} SDK diagnostics collected:\n1. …\n2. …". Each error's further
    // lines are indented by three spaces.
    std::string message() const;
};

// One pane of a broadcast that failed.
struct BroadcastPaneFailure {
    PaneRef pane;
    std::optional<proto::PaneId> pane_id;
    Error error;
};

// A broadcast to several panes of which some failed.
struct PartialBroadcastFailure {
    std::vector<PaneRef> successes;
    std::vector<BroadcastPaneFailure> failures;

    // "broadcast failed for {failures} of {all} panes\n" then one numbered
    // line per failure.
    std::string message() const;
};

// A wait for text on a pane's screen that ran out of time.
struct WaitTimeoutError {
    // What was awaited ("contain `ok`", ...).
    std::string matcher;
    std::chrono::nanoseconds timeout{0};
    // The visible text of the last snapshot taken.
    std::string last_visible_text;

    // "timed out after {}s waiting for visible text to {}; last visible screen:\n{}".
    std::string message() const;
};

// A pane snapshot whose cell list does not fill its shape.
struct PaneSnapshotShapeError {
    std::uint64_t received = 0;
    std::uint64_t expected = 0;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;

    // "pane snapshot shape mismatch: {cols}x{rows} expects {expected} cells, got {received}".
    std::string message() const;
};

// The feature id of a command: "command." and the name with every
// character other than an ASCII letter, digit, '-', '.' or '_' replaced by
// '_' ("select pane" → "command.select_pane"); "command.<empty>" for "".
std::string command_feature_id(std::string_view command);

// "connect to a zenk daemon that advertises capability `{}`", followed by
// "; supported capabilities: a, b" when the advertised list is not empty.
std::string unsupported_capability_hint(std::string_view capability, const std::vector<std::string>& advertised);

}  // namespace zenk::sdk
