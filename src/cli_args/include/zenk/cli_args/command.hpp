// Command: one command of the command line, translated into its typed form.
//
// A command is one of 91 kinds (`CommandKind`, in the order of
// command_list.def, then `Unsupported` for every name the translation does
// not know) and owns its kind's payload, usually the command's argument
// record. Several kinds share one record type and stay distinct kinds
// (join-pane and move-pane both carry JoinPaneArgs).
//
// This header is deliberately light: it knows the kinds but not the
// records. To build a command or read its payload include
// command_payload.hpp:
//     auto c = Command::make<CommandKind::HasSession>(SessionTargetArgs{...});
//     if (const auto* args = c.get_if<CommandKind::HasSession>()) ...
// and dispatch on `kind()` with a switch.
//
// A plain value: copied (deeply), moved and compared by value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace zenk::proto {
enum class CommandId : std::uint8_t;
}

namespace zenk::cli_args {

enum class CommandKind : std::uint8_t {
#define ZENK_CLI_COMMAND(Variant, Payload, parse, names) Variant,
#include "zenk/cli_args/command_list.def"
    Unsupported,
};
inline constexpr std::size_t kCommandKindCount = 91;

// The kind's command of the command table; none for Unsupported.
std::optional<proto::CommandId> command_id(CommandKind kind);
// Whether the command line hands the command to the server as command text
// (its row's parse is `queued`), which the server answers like source-file.
bool sent_as_text(proto::CommandId command);
// The canonical command name ("join-pane"); empty for Unsupported.
std::string_view command_name(CommandKind kind);
// The kind's own name ("JoinPane"), for logs and test output.
std::string_view variant_name(CommandKind kind);
std::ostream& operator<<(std::ostream& os, CommandKind kind);

// The payload of the commands that take no argument.
struct NoArgs {
    friend bool operator==(const NoArgs&, const NoArgs&) = default;
};

// A command the translation does not know: its name as it reached the
// translation and its words.
struct UnsupportedCommandArgs {
    std::string name;
    std::vector<std::string> words;

    friend bool operator==(const UnsupportedCommandArgs&, const UnsupportedCommandArgs&) = default;
};

template <CommandKind K>
struct CommandPayloadOf;
template <CommandKind K>
using CommandPayload = typename CommandPayloadOf<K>::type;

class Command {
public:
    // An Unsupported command without name, only meant to be overwritten.
    Command();

    template <CommandKind K>
    static Command make(CommandPayload<K> payload);

    Command(const Command& other);
    Command(Command&& other) noexcept : kind_(other.kind_), payload_(std::exchange(other.payload_, nullptr)) {
        other.kind_ = CommandKind::Unsupported;
        other.payload_ = nullptr;
    }
    Command& operator=(const Command& other);
    Command& operator=(Command&& other) noexcept;
    ~Command();

    CommandKind kind() const { return kind_; }
    // The canonical name, or for Unsupported the name as written.
    std::string_view name() const;

    // The payload when the command is of kind K, else null.
    template <CommandKind K>
    const CommandPayload<K>* get_if() const;
    // The payload of kind K; reading another kind's payload is a broken
    // invariant (throws zenk::BrokenInvariant).
    template <CommandKind K>
    const CommandPayload<K>& get() const;

    friend bool operator==(const Command& a, const Command& b);

private:
    Command(CommandKind kind, void* payload) noexcept : kind_(kind), payload_(payload) {}

    CommandKind kind_;
    void* payload_;  // owned; CommandPayload<kind_>, or null for an empty payload
};

std::ostream& operator<<(std::ostream& os, const Command& command);

namespace detail {
[[noreturn]] void throw_wrong_command_kind(CommandKind wanted, CommandKind held);
}  // namespace detail

}  // namespace zenk::cli_args
