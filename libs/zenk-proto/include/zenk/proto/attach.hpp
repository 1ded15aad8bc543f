// The attach stream: what an attach connection carries once the server has
// answered the attach request.
//
// Each message starts with one tag byte: 1 Data (output to the client, raw
// input to the server), 2 Resize, 3 Lock, 4 Unlock, 5 Suspend,
// 6 DetachKill, 7 DetachExec, 8 Keystroke, 9 KeyDispatchAck,
// 10 LockShellCommand, 11 DetachExecShellCommand. Length-carrying messages
// put an unsigned 32-bit little-endian byte count after the tag, at most
// 1 MiB; tags 8 to 11 carry a payload in the payload encoding. There is no
// magic byte and no version.
//
// The encoder functions are pure. An `AttachFrameDecoder` belongs to the
// one task that reads its side of the stream (not thread-safe); it returns
// one message per call and keeps later bytes for the next call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "zenk/proto/codec.hpp"
#include "zenk/proto/frame.hpp"
#include "zenk/proto/read_buffer.hpp"
#include "zenk/types/terminal_size.hpp"

namespace zenk::proto::attach {

inline constexpr std::size_t kMaxAttachLength = 1048576;

// A command for the client to run, with its shell and directory.
struct AttachShellCommand {
    std::string command;
    std::string shell;
    std::string cwd;

    ZENK_WIRE_FIELDS(command, shell, cwd)
    friend bool operator==(const AttachShellCommand&, const AttachShellCommand&) = default;
};

enum class AttachTag : std::uint8_t {
    Data = 1,
    Resize = 2,
    Lock = 3,
    Unlock = 4,
    Suspend = 5,
    DetachKill = 6,
    DetachExec = 7,
    Keystroke = 8,
    KeyDispatchAck = 9,
    LockShellCommand = 10,
    DetachExecShellCommand = 11,
};

struct Data {
    Bytes bytes;
    friend bool operator==(const Data&, const Data&) = default;
};
struct Resize {
    TerminalSize size;
    friend bool operator==(const Resize&, const Resize&) = default;
};
struct Lock {
    std::string command;
    friend bool operator==(const Lock&, const Lock&) = default;
};
struct Unlock {
    friend bool operator==(const Unlock&, const Unlock&) = default;
};
struct Suspend {
    friend bool operator==(const Suspend&, const Suspend&) = default;
};
struct DetachKill {
    friend bool operator==(const DetachKill&, const DetachKill&) = default;
};
struct DetachExec {
    std::string command;
    friend bool operator==(const DetachExec&, const DetachExec&) = default;
};
struct Keystroke {
    Bytes bytes;
    friend bool operator==(const Keystroke&, const Keystroke&) = default;
};
// Acknowledges a Keystroke: its byte count and the attach task's result flag.
struct KeyDispatchAck {
    std::uint32_t length = 0;
    bool result = false;
    friend bool operator==(const KeyDispatchAck&, const KeyDispatchAck&) = default;
};
struct LockShellCommand {
    AttachShellCommand command;
    friend bool operator==(const LockShellCommand&, const LockShellCommand&) = default;
};
struct DetachExecShellCommand {
    AttachShellCommand command;
    friend bool operator==(const DetachExecShellCommand&, const DetachExecShellCommand&) = default;
};

struct AttachMessage {
    // Alternative index + 1 is the tag byte.
    using Value = std::variant<Data, Resize, Lock, Unlock, Suspend, DetachKill, DetachExec, Keystroke, KeyDispatchAck,
                               LockShellCommand, DetachExecShellCommand>;
    Value value;

    AttachTag tag() const { return static_cast<AttachTag>(value.index() + 1); }
    friend bool operator==(const AttachMessage&, const AttachMessage&) = default;
};

// The bytes of one message; FrameTooLarge when a length exceeds 1 MiB.
Result<Bytes> encode_attach_message(const AttachMessage& message);

// A tag-10 or tag-11 message carrying `command`.
Result<Bytes> encode_structured_message(AttachTag tag, const AttachShellCommand& command);

class AttachFrameDecoder {
public:
    explicit AttachFrameDecoder(std::size_t max_length = kMaxAttachLength) : max_length_(max_length) {}

    void push_bytes(ByteView bytes) { buf_.push(bytes); }

    // One message, nothing yet, or an error (after which the stream is
    // abandoned): an oversize length or an unknown tag empties the buffer;
    // an unreadable structured payload drops that message only.
    Result<std::optional<AttachMessage>> next_message();

    // Hands over the bytes not yet consumed and empties the buffer.
    Bytes take_buffered() { return buf_.take(); }
    std::size_t buffered() const { return buf_.size(); }

private:
    // The body of a length-carrying message at the front: nothing while
    // incomplete; consumes the message when whole.
    Result<std::optional<ByteView>> next_data_like_message();
    // Reads a tag 8..11 payload.
    Result<AttachMessage> next_structured_message(AttachTag tag, ByteView payload);

    ReadBuffer buf_;
    std::size_t max_length_;
};

}  // namespace zenk::proto::attach
