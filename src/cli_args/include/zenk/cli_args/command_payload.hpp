// The payload of every command kind, and the kind→payload mapping.
//
// Include this where commands are built or their payloads read (the
// translation, the front end's dispatch); code that only moves commands
// around needs command.hpp alone.
#pragma once

#include <type_traits>

#include "zenk/cli_args/buffer.hpp"
#include "zenk/cli_args/client.hpp"
#include "zenk/cli_args/command.hpp"
#include "zenk/cli_args/config.hpp"
#include "zenk/cli_args/history.hpp"
#include "zenk/cli_args/keys.hpp"
#include "zenk/cli_args/message.hpp"
#include "zenk/cli_args/mode_tree.hpp"
#include "zenk/cli_args/overlay.hpp"
#include "zenk/cli_args/pane.hpp"
#include "zenk/cli_args/prompt.hpp"
#include "zenk/cli_args/script.hpp"
#include "zenk/cli_args/session.hpp"
#include "zenk/cli_args/window.hpp"

namespace zenk::cli_args {

#define ZENK_CLI_COMMAND(Variant, Payload, parse, names) \
    template <>                                          \
    struct CommandPayloadOf<CommandKind::Variant> {      \
        using type = Payload;                            \
    };
#include "zenk/cli_args/command_list.def"

template <>
struct CommandPayloadOf<CommandKind::Unsupported> {
    using type = UnsupportedCommandArgs;
};

template <CommandKind K>
Command Command::make(CommandPayload<K> payload) {
    using P = CommandPayload<K>;
    if constexpr (std::is_empty_v<P>) {
        return Command(K, nullptr);
    } else {
        return Command(K, new P(std::move(payload)));
    }
}

template <CommandKind K>
const CommandPayload<K>* Command::get_if() const {
    using P = CommandPayload<K>;
    if (kind_ != K) return nullptr;
    if constexpr (std::is_empty_v<P>) {
        static const P empty{};
        return &empty;
    } else {
        return static_cast<const P*>(payload_);
    }
}

template <CommandKind K>
const CommandPayload<K>& Command::get() const {
    if (kind_ != K) detail::throw_wrong_command_kind(K, kind_);
    return *get_if<K>();
}

}  // namespace zenk::cli_args
