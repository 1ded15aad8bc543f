#include "queue/key_parsers.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "queue_commands.hpp"
#include "zenk/core/keys/key_binding_store.hpp"
#include "zenk/proto/request_payload.hpp"

namespace zenk::server::queue {
namespace {

using Flag = QueueFlag;
using Operand = QueueOperand;

// -n and -T write one slot, so the later of them sets the table.
std::string key_table_of(QueueWords& words) {
    const std::string_view which = words.which("table");
    if (which == "-n") return "root";
    if (which == "-T") return *words.text("table");
    return "prefix";
}

// The first word after the flags is the key, even one that looks like a
// flag but is none of these ("-", "-x", "-nx"); every argument after it is
// the bound command, braced blocks included.
constexpr QueueFlag kBindKeyFlags[] = {
    Flag::on("-n").into("table"),
    Flag::on("-r"),
    Flag::value("-N", "-N note"),
    Flag::value("-T", "-T key-table").into("table"),
};
constexpr QueueOperand kBindKeyOperands[] = {Operand::required("key", "key"), Operand::command_words("command")};

// The command words as the request carries them: words as they are; with a
// braced block among them, the one command text they make, which the server
// reads back as the same commands (a request carries words only).
proto::Result<std::optional<proto::TextList>> bind_key_command_words(
    std::optional<std::vector<core::command_parser::CommandArgument>> arguments) {
    if (!arguments) return std::nullopt;
    const bool has_block = std::ranges::any_of(*arguments, [](const auto& a) { return a.is_block(); });
    if (!has_block) {
        proto::TextList words;
        for (const auto& argument : *arguments) words.push_back(argument.text());
        return words;
    }
    auto commands = core::keys::parse_binding_command_arguments(*arguments);
    if (!commands) return std::unexpected(proto::ZenkError::server(commands.error().message));
    return proto::TextList{commands->to_source_string()};
}

proto::Result<proto::Request> finish_bind_key(QueueWords& words, const QueueScope&) {
    proto::BindKeyRequest request;
    request.table_name = key_table_of(words);
    request.key = *words.text("key");
    request.note = words.text("-N");
    request.repeat = words.has("-r");
    auto command = bind_key_command_words(words.take_all<core::command_parser::CommandArgument>("command"));
    if (!command) return std::unexpected(std::move(command).error());
    request.command = std::move(*command);
    return proto::Request::from(std::move(request));
}

constexpr QueueFlag kListKeysFlags[] = {
    Flag::on("-1"),
    Flag::on("-a"),
    Flag::on("-N"),
    Flag::on("-r"),
    Flag::value("-F", "-F format"),
    Flag::value("-O", "-O sort-order"),
    Flag::value("-P", "-P prefix"),
    Flag::value("-T", "-T key-table"),
};
constexpr QueueOperand kOptionalKeyOperands[] = {Operand::optional("key")};

proto::Result<proto::Request> finish_list_keys(QueueWords& words, const QueueScope&) {
    proto::ListKeysRequest request;
    request.table_name = words.text("-T");
    request.first_only = words.has("-1");
    request.notes = words.has("-N");
    request.include_unnoted = words.has("-a");
    request.reversed = words.has("-r");
    request.format = words.text("-F");
    request.sort_order = words.text("-O");
    request.prefix = words.text("-P");
    request.key = words.text("key");
    return proto::Request::from(std::move(request));
}

constexpr QueueFlag kUnbindKeyFlags[] = {
    Flag::on("-a"),
    Flag::on("-n").into("table"),
    Flag::on("-q"),
    Flag::value("-T", "-T key-table").into("table"),
};

proto::Result<proto::Request> finish_unbind_key(QueueWords& words, const QueueScope&) {
    return proto::Request::from(
        proto::UnbindKeyRequest{key_table_of(words), words.has("-a"), words.text("key"), words.has("-q")});
}

// Every word is a flag; "--" may only be the last.
constexpr QueueFlag kSendPrefixFlags[] = {
    Flag::on("-2"),
    Flag::value("-t", "-t target", as_pane_target),
};

proto::Result<proto::Request> finish_send_prefix(QueueWords& words, const QueueScope&) {
    return proto::Request::from(proto::SendPrefixRequest{words.take<proto::PaneTarget>("-t"), words.has("-2")});
}

proto::Result<QueueValue> as_send_keys_count(std::string word, std::string_view, const QueueScope&) {
    auto count = parse_usize(word);
    if (!count) return std::unexpected(std::move(count).error());
    return queue_value(*count);
}

// The flags end at "--" and at the first word that is no flag word of these
// ("-", "-x", "-lx", "Enter"); that word and every word after it are keys.
constexpr QueueFlag kSendKeysFlags[] = {
    Flag::on("-F"),
    Flag::on("-H"),
    Flag::on("-l"),
    Flag::on("-K"),
    Flag::on("-M"),
    Flag::on("-R"),
    Flag::on("-X"),
    Flag::value("-N", "-N count", as_send_keys_count),
    Flag::value("-t", "-t target", as_pane_target),
};
constexpr QueueOperand kSendKeysOperands[] = {Operand::rest("keys")};

proto::Result<proto::Request> finish_send_keys(QueueWords& words, const QueueScope& scope) {
    auto target = words.take<proto::PaneTarget>("-t");
    const bool named = target.has_value();
    // Without -t the keys go to the queue's current pane (a binding's pane,
    // a hook's), not to wherever the client is when they are sent: a list
    // that waits (`run -d`) may run on after the client has moved.
    if (!target) target = scope.default_pane();
    auto keys = words.texts("keys").value_or(proto::TextList{});
    auto count = words.take<std::uint64_t>("-N");
    proto::SendKeysExtRequest request;
    request.expand_formats = words.has("-F");
    request.hex = words.has("-H");
    request.literal = words.has("-l");
    request.key_table = words.has("-K");
    request.copy_mode = words.has("-X");
    request.mouse = words.has("-M");
    request.reset_terminal = words.has("-R");
    request.repeat_count = count;
    const bool plain = !request.expand_formats && !request.hex && !request.literal && !request.key_table &&
                       !request.copy_mode && !request.mouse && !request.reset_terminal && !count;
    if (named && plain) return proto::Request::from(proto::SendKeysRequest{std::move(*target), std::move(keys)});
    request.target = std::move(target);
    request.keys = std::move(keys);
    return proto::Request::from(std::move(request));
}

}  // namespace

constexpr QueueCommand<proto::Request> kBindKeyCommand{leading(kBindKeyFlags, kBindKeyOperands), finish_bind_key};
constexpr QueueCommand<proto::Request> kListKeysCommand{leading(kListKeysFlags, kOptionalKeyOperands),
                                                        finish_list_keys};
constexpr QueueCommand<proto::Request> kUnbindKeyCommand{leading(kUnbindKeyFlags, kOptionalKeyOperands),
                                                         finish_unbind_key};
constexpr QueueCommand<proto::Request> kSendPrefixCommand{strict(kSendPrefixFlags), finish_send_prefix};
constexpr QueueCommand<proto::Request> kSendKeysCommand{leading(kSendKeysFlags, kSendKeysOperands), finish_send_keys};

proto::Result<proto::Request> parse_bind_key(CommandTokens tokens) {
    return parse_queued(kBindKeyCommand, std::move(tokens), {"bind-key"});
}

proto::Result<proto::Request> parse_list_keys(CommandTokens tokens) {
    return parse_queued(kListKeysCommand, std::move(tokens), {"list-keys"});
}

proto::Result<proto::Request> parse_unbind_key(CommandTokens tokens) {
    return parse_queued(kUnbindKeyCommand, std::move(tokens), {"unbind-key"});
}

proto::Result<proto::Request> parse_send_prefix(CommandTokens tokens) {
    return parse_queued(kSendPrefixCommand, std::move(tokens), {"send-prefix"});
}

proto::Result<proto::Request> parse_send_keys(CommandTokens tokens) {
    return parse_queued(kSendKeysCommand, std::move(tokens), {"send-keys"});
}

}  // namespace zenk::server::queue
