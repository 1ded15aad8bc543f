/*
 * Carries out the key binding and key sending commands. Binding, unbinding and sending hand a
 * callback to a command runner, which supplies the connection; the sending ones first resolve
 * their optional pane over that same connection. Listing connects for itself, because an absent
 * server is no error there: the listing is then built locally from a fresh KeyBindingStore. That
 * local path filters the bindings first, then measures column widths, then renders one line per
 * binding, so the widths depend on what the filters left.
 */
#include "zenk/cli/key_commands.hpp"

#include "zenk/cli/cli_response.hpp"
#include "zenk/cli/command_runner.hpp"
#include "zenk/cli/startup.hpp"
#include "zenk/cli/target_resolution.hpp"
#include "zenk/client/commands.hpp"
#include "zenk/core/formats/context.hpp"
#include "zenk/core/formats/expand.hpp"
#include "zenk/core/keys/key_binding_store.hpp"
#include "zenk/core/keys/key_code.hpp"
#include "zenk/proto/command_output.hpp"

namespace zenk::cli {
namespace {

namespace commands = client::commands;
namespace tr = target_resolution;
namespace keys = core::keys;
using client::Connection;

// With notes_only set, a line shows the prefix, the padded key and the note, or the command when
// the note is empty. Otherwise it is a bind-key line whose -r column appears if key_has_repeat is
// 1; a binding that does not repeat then fills it with two spaces, keeping -T aligned.
constexpr std::string_view kDefaultListTemplate =
    "#{?notes_only,#{key_prefix} #{p|#{key_string_width}:key_string} #{?key_note,#{key_note},#{key_command}},"
    "bind-key #{?key_has_repeat,#{?key_repeat,-r,  },} -T #{p|#{key_table_width}:key_table} "
    "#{p|#{key_string_width}:key_string} #{key_command}}";

// Key and modifiers; the flag bits above them do not tell bindings apart.
constexpr keys::KeyCode kKeyAndModifiers = 0xFFFF'FFFF'FFFFull;
constexpr keys::KeyCode kNoKey = 0x2'0000'0000ull;
constexpr keys::KeyCode kAnyKey = 0x2'0000'0001ull;

// Counts UTF-8 code points by skipping continuation bytes, those of the form 10xxxxxx. The two
// bytes C3 A9 count as one, since A9 & C0 is 80. A double-width character also counts as one.
std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

// Pads on the right by characters, not bytes, and never truncates: "C-b" at width 5 gains two
// spaces, while at width 2 it stays as it is.
std::string padded(std::string_view text, std::size_t width) {
    std::string out(text);
    const std::size_t count = character_count(text);
    if (count < width) out.append(width - count, ' ');
    return out;
}

// No target is a success holding an empty optional, so callers can tell it apart from a failed
// lookup. The connection is used only when a target was given.
tr::Resolved<std::optional<proto::PaneTarget>> given_pane(Connection& connection,
                                                                const std::optional<cli_args::TargetSpec>& target) {
    if (!target) return std::optional<proto::PaneTarget>();
    auto pane = tr::resolve_pane_target_spec(connection, *target);
    if (!pane) return std::unexpected(std::move(pane).error());
    return std::optional(std::move(*pane));
}

// The built-in bindings, listed as a server without changes would list them.
Outcome list_default_keys(const cli_args::ListKeysArgs& args) {
    auto order = keys::KeyBindingSortOrder::Key;
    if (args.sort_order) {
        auto parsed = keys::parse_sort_order(*args.sort_order);
        if (!parsed) return fail("invalid sort order: " + *args.sort_order);
        order = *parsed;
    }
    std::optional<keys::KeyCode> key;
    if (args.key) {
        auto code = keys::key_string_lookup_string(*args.key);
        // Both special codes are refused like a failed lookup, so neither can become the filter
        // below.
        if (!code || *code == kNoKey || *code == kAnyKey) return fail("unknown key: " + *args.key);
        key = *code & kKeyAndModifiers;
    }
    const keys::KeyBindingStore store;
    std::vector<keys::KeyBindingDisplay> bindings;
    // Notes without a named table are limited to the root and prefix tables. In the other cases
    // the store's result is taken as it comes, with an empty table passed on when none was named.
    if (args.notes && !args.table_name) {
        for (auto& binding : store.list_bindings(std::nullopt, order, args.reversed)) {
            if (binding.table == "root" || binding.table == "prefix") bindings.push_back(std::move(binding));
        }
    } else {
        std::optional<std::string_view> table;
        if (args.table_name) table = *args.table_name;
        bindings = store.list_bindings(table, order, args.reversed);
    }
    if (key) {
        std::erase_if(bindings, [&](const auto& b) { return (b.binding.key & kKeyAndModifiers) != *key; });
        // Checked before the notes filter: a key that is bound but has no note gives an empty
        // listing, not this error.
        if (bindings.empty()) return fail("unknown key: " + *args.key);
    }
    if (args.notes && !args.include_unnoted) {
        std::erase_if(bindings, [](const auto& b) { return !b.binding.note.has_value(); });
    }
    // Cut down after the filters, so the one binding kept is the first match in the chosen order.
    if (args.first_only && bindings.size() > 1) bindings.resize(1);

    // Measured on the remaining bindings, so rows that were filtered out do not widen the columns.
    const KeyListWidths widths{keys::KeyBindingStore::key_string_width(bindings),
                               keys::KeyBindingStore::key_table_width(bindings)};
    const bool any_repeat = keys::KeyBindingStore::has_repeat(bindings);
    std::string text;
    for (const auto& binding : bindings) {
        if (!text.empty()) text += '\n';
        // A key filter without a format or notes bypasses the template. This form leaves no gap
        // for a missing -r.
        if (key && !args.format && !args.notes) {
            text += render_default_key_filtered_binding_line(binding, widths);
            continue;
        }
        const bool repeat = binding.binding.repeat;
        // With a key filter, key_has_repeat follows the binding itself instead of the whole list,
        // so a binding that does not repeat gets no filler because of another row.
        auto context = core::FormatContext{}
                           .with_named_value("key_repeat", repeat ? "1" : "0")
                           .with_named_value("key_note", binding.binding.note.value_or(""))
                           .with_named_value("key_prefix", args.prefix.value_or(""))
                           .with_named_value("key_table", binding.table)
                           .with_named_value("key_string", binding.key_text)
                           .with_named_value("key_command", binding.command_text)
                           .with_named_value("notes_only", args.notes ? "1" : "0")
                           .with_named_value("key_has_repeat", (key ? repeat : any_repeat) ? "1" : "0")
                           .with_named_value("key_string_width", std::to_string(widths.key_string))
                           .with_named_value("key_table_width", std::to_string(widths.key_table));
        core::FormatExpandState state;
        text += core::formats::format_expand1(state, args.format ? std::string_view(*args.format) : kDefaultListTemplate,
                                              context);
    }
    // Newlines are put between lines above and one ends the last, so two lines give "a\nb\n" while
    // an empty listing stays empty.
    if (!text.empty()) text += '\n';
    proto::CommandOutput output;
    output.stdout.assign(text.begin(), text.end());
    return write_command_output(output);
}

}  // namespace

// Builds the line directly, adding -r only for a repeating binding. With a table width of 6 and a
// key width of 3, "root" gets two padding spaces and "F1" one, each followed by the single
// separating space.
std::string render_default_key_filtered_binding_line(const keys::KeyBindingDisplay& binding,
                                                     const KeyListWidths& widths) {
    std::string line = "bind-key";
    if (binding.binding.repeat) line += " -r";
    line += " -T " + padded(binding.table, widths.key_table) + " " + padded(binding.key_text, widths.key_string) + " " +
            binding.command_text;
    return line;
}

Outcome run_bind_key(const cli_args::BindKeyArgs& args, const std::string& socket_path) {
    return run_command(socket_path, "bind-key", [&](Connection& c) {
        return commands::bind_key(c, {cli_args::table_name(args), args.key, args.note, args.repeat,
                                      unless_empty(args.command)});
    });
}

Outcome run_unbind_key(const cli_args::UnbindKeyArgs& args, const std::string& socket_path) {
    return run_command(socket_path, "unbind-key", [&](Connection& c) {
        return commands::unbind_key(c, {cli_args::table_name(args), args.all, args.key, args.quiet});
    });
}

Outcome run_send_prefix(const cli_args::SendPrefixArgs& args, const std::string& socket_path) {
    return run_command_resolved(socket_path, "send-prefix", [&](Connection& c) -> ResolvedReply {
        // Resolved inside the callback because it needs the connection; on failure the command
        // returns before anything is sent.
        auto pane = given_pane(c, args.target);
        if (!pane) return std::unexpected(std::move(pane).error());
        return sent(commands::send_prefix(c, {std::move(*pane), args.secondary}));
    });
}

Outcome run_send_keys(const cli_args::SendKeysArgs& args, const std::string& socket_path) {
    // True when a target is given and no other option is used, as the simple request carries just
    // a pane and keys. An option added to the extended request must be tested here too, or it
    // would be silently dropped.
    const bool plain = args.target && !args.expand_formats && !args.hex && !args.literal && !args.key_table &&
                       !args.mouse && !args.reset_terminal && !args.copy_mode && !args.repeat_count;
    return run_command_resolved(socket_path, "send-keys", [&](Connection& c) -> ResolvedReply {
        auto pane = given_pane(c, args.target);
        if (!pane) return std::unexpected(std::move(pane).error());
        // The second dereference relies on plain requiring a target, for which given_pane returns
        // a filled optional on success.
        if (plain) return sent(commands::send_keys(c, {std::move(**pane), args.keys}));
        proto::SendKeysExtRequest request;
        request.target = std::move(*pane);
        request.keys = args.keys;
        request.expand_formats = args.expand_formats;
        request.hex = args.hex;
        request.literal = args.literal;
        request.key_table = args.key_table;
        request.copy_mode = args.copy_mode;
        request.mouse = args.mouse;
        request.reset_terminal = args.reset_terminal;
        // Without a count, the request keeps its own initial value.
        if (args.repeat_count) request.repeat_count = *args.repeat_count;
        return sent(commands::send_keys_extended(c, std::move(request)));
    });
}

Outcome run_list_keys(const cli_args::ListKeysArgs& args, const std::string& socket_path) {
    // Three results are possible: a connection error, which is reported; no server, which falls
    // back to the built-in bindings; and a live connection, which is asked for its list.
    auto connection = client::connect_or_absent(socket_path);
    if (!connection) return std::unexpected(ExitFailure::from_client(connection.error()));
    if (!*connection) return list_default_keys(args);
    auto reply = commands::list_keys(**connection, {args.table_name, args.first_only, args.notes, args.include_unnoted,
                                                    args.reversed, args.format, args.sort_order, args.prefix, args.key});
    if (!reply) return std::unexpected(ExitFailure::from_client(reply.error()));
    return finish_payload_command(*reply, "list-keys");
}

}  // namespace zenk::cli
