/*
 * Changes and lists the key bindings held in the server state's store. Binding and unbinding check
 * the request and resolve the key name before they touch the store. A listing runs in a fixed
 * order: bindings are selected and filtered, a plain listing has its keys and commands rewritten
 * as source text, column widths are measured over that result, and the lines are rendered last.
 * Nothing here suspends or takes a lock, and refusals come back as errors in the result.
 */
#include "keys/key_binding_commands.hpp"

#include <utility>

#include "zenk/core/keys/key_code.hpp"
#include "zenk/core/utf8/text_cell.hpp"
#include "zenk/core/utf8/utf8_config.hpp"
#include "zenk/proto/command_output.hpp"
#include "format_runtime/answer_budget.hpp"
#include "format_runtime/runtime_format_context.hpp"
#include "state/server_state.hpp"

namespace zenk::server {

using proto::ZenkError;

namespace key_binding_commands {

namespace {

namespace keys = core::keys;

// The key and its modifiers; the flag byte above them never tells bindings
// of one key apart.
constexpr keys::KeyCode kBindingKeyBits = 0xFFFF'FFFF'FFFFull;

// Pads by display width instead of byte count, so names with multi-byte characters still line up.
// Text already at or over the width is returned whole, never cut: "C-b" in a column of 5 gains two
// spaces, in a column of 2 none.
std::string pad_key_column(std::string_view text, std::size_t width) {
    std::string out(text);
    const std::size_t used = core::text_width(text, core::Utf8Config::defaults());
    if (used < width) out.append(width - used, ' ');
    return out;
}

// Hands the binding to the format engine as named values, so the default template and a caller's
// own format draw on the same set. The widths are passed as text because the template uses them
// inside its padding expressions.
std::string list_keys_line(const ServerState& state, const keys::KeyBindingDisplay& binding,
                           const proto::ListKeysRequest& request, KeyListWidths widths, bool any_repeat,
                           bool read_only) {
    // With a key in the request, key_has_repeat follows this binding alone; otherwise it follows
    // the whole listing. The default template then leaves room for "-r" on the lines that do not
    // repeat as soon as one listed binding does.
    const bool repeat = binding.binding.repeat;
    FormatRequester requester;
    requester.read_only = read_only;
    requester.client_values = {
        {"key_repeat", format_runtime::bool_string(repeat)},
        {"key_note", binding.binding.note.value_or("")},
        {"key_prefix", request.prefix.value_or("")},
        {"key_table", binding.table},
        {"key_string", binding.key_text},
        {"key_command", binding.command_text},
        {"notes_only", format_runtime::bool_string(request.notes)},
        {"key_has_repeat", format_runtime::bool_string(request.key ? repeat : any_repeat)},
        {"key_string_width", std::to_string(widths.key_string)},
        {"key_table_width", std::to_string(widths.key_table)},
    };
    const RuntimeFormatContext context = RuntimeFormatContext::for_state(state, requester);
    // A format that is present but empty is still the caller's choice; only an absent one selects
    // the default.
    const std::string_view format = request.format ? std::string_view(*request.format) : kDefaultListKeysTemplate;
    return format_runtime::render_runtime_template(format, context, false);
}

// The lines of a plain listing are bind-key commands that read back as the
// same bindings: the key quoted where the command lexer would read it
// otherwise ('"', '#', '~'), and a list of several commands in braces, which
// would else end the bind-key at its first ";".
void as_bind_key_line(keys::KeyBindingDisplay& binding) {
    binding.key_text = core::command_parser::quote_source_word(binding.key_text);
    const auto& commands = binding.binding.commands;
    // Replaces the text the store supplied, so the braces below wrap source that the lexer can
    // read again.
    binding.command_text = commands.to_source_string();
    if (commands.commands.size() > 1) binding.command_text = "{ " + binding.command_text + " }";
}

}  // namespace

std::optional<keys::KeyCode> lookup_bindable_key(std::string_view name) {
    auto code = keys::key_string_lookup_string(name);
    if (!code) return std::nullopt;
    // Masking first means that "None" or "Unknown" is refused even when the code carries flag
    // bits.
    const keys::KeyCode key = *code & kBindingKeyBits;
    if (key == keys::special_key(keys::SpecialKey::None) || key == keys::special_key(keys::SpecialKey::Unknown)) {
        return std::nullopt;
    }
    // The code goes out with its flag bits intact, so whoever compares it with another must mask
    // both sides.
    return code;
}

// The key name and the command list are both checked before the store is called, so a bad name or
// a parse error leaves the tables untouched. Without a command the store gets no list at all,
// which is different from an empty one, and its refusal then reads "key is not bound".
proto::Result<proto::BindKeyResponse> bind_key(keys::KeyBindingStore& store, const proto::BindKeyRequest& request) {
    const auto key = lookup_bindable_key(request.key);
    if (!key) return std::unexpected(ZenkError::server("unknown key: " + request.key));
    std::optional<keys::ParsedCommands> commands;
    if (request.command) {
        auto parsed = keys::parse_binding_command_tokens(*request.command);
        if (!parsed) return std::unexpected(ZenkError::server(parsed.error().message));
        commands = std::move(*parsed);
    }
    // Derived from the code, not copied from the request, so the error and the answer both show
    // the key as the server spells it.
    std::string name = keys::key_string_lookup_key(*key, false);
    if (!store.add_binding(request.table_name, *key, request.note, request.repeat, std::move(commands))) {
        return std::unexpected(ZenkError::server("key is not bound: " + name));
    }
    return proto::BindKeyResponse{request.table_name, std::move(name)};
}

proto::Result<proto::UnbindKeyResponse> unbind_quiet_response_or_error(const proto::UnbindKeyRequest& request,
                                                                       std::string message) {
    if (!request.quiet) return std::unexpected(ZenkError::server(message));
    return proto::UnbindKeyResponse{request.table_name, request.key, false, request.all};
}

proto::Result<proto::UnbindKeyResponse> unbind_key(keys::KeyBindingStore& store,
                                                   const proto::UnbindKeyRequest& request) {
    // Exactly one of "-a" and a key must be given. These checks come before the table lookup, so a
    // malformed request is reported as such even when the table does not exist either.
    if (request.all && request.key) return unbind_quiet_response_or_error(request, "key given with -a");
    if (!request.all && !request.key) return unbind_quiet_response_or_error(request, "missing key");
    if (store.table(request.table_name) == nullptr) {
        return unbind_quiet_response_or_error(request, "table " + request.table_name + " doesn't exist");
    }
    if (request.all) {
        const bool removed = store.remove_table(request.table_name);
        return proto::UnbindKeyResponse{request.table_name, std::nullopt, removed, true};
    }
    const auto key = lookup_bindable_key(*request.key);
    if (!key) return unbind_quiet_response_or_error(request, "unknown key: " + *request.key);
    // A valid key with no binding in an existing table is no refusal: the answer is a success
    // whose removed flag is what the store reports, with or without quiet.
    const bool removed = store.remove_binding(request.table_name, *key);
    return proto::UnbindKeyResponse{request.table_name, keys::key_string_lookup_key(*key, false), removed, false};
}

// The filters run in an order that matters: table, then key, then notes, then the cut to one
// entry. Sort order and key name are checked before anything is listed.
proto::Result<std::vector<keys::KeyBindingDisplay>> select_listed_bindings(const keys::KeyBindingStore& store,
                                                                           const proto::ListKeysRequest& request) {
    auto order = keys::KeyBindingSortOrder::Key;
    if (request.sort_order) {
        const auto parsed = keys::parse_sort_order(*request.sort_order);
        if (!parsed) return std::unexpected(ZenkError::server("invalid sort order: " + *request.sort_order));
        order = *parsed;
    }
    std::optional<keys::KeyCode> key;
    if (request.key) {
        key = lookup_bindable_key(*request.key);
        if (!key) return std::unexpected(ZenkError::server("unknown key: " + *request.key));
    }
    std::optional<std::string_view> table;
    if (request.table_name) table = *request.table_name;
    std::vector<keys::KeyBindingDisplay> bindings = store.list_bindings(table, order, request.reversed);
    // A notes listing without a named table covers only "root" and "prefix"; naming a table lifts
    // that limit.
    if (request.notes && !request.table_name) {
        std::erase_if(bindings, [](const auto& b) { return b.table != "root" && b.table != "prefix"; });
    }
    if (key) {
        std::erase_if(bindings,
                      [&](const auto& b) { return (b.binding.key & kBindingKeyBits) != (*key & kBindingKeyBits); });
        // Tested before the notes filter, so a key that is bound but has no note gives an empty
        // listing and not this error.
        if (bindings.empty()) return std::unexpected(ZenkError::message("unknown key: " + *request.key));
    }
    if (request.notes && !request.include_unnoted) {
        std::erase_if(bindings, [](const auto& b) { return !b.binding.note.has_value(); });
    }
    // Last, so that the one entry kept is the first that passed every filter in the requested
    // order.
    if (request.first_only && bindings.size() > 1) bindings.resize(1);
    return bindings;
}

KeyListWidths list_widths(std::span<const keys::KeyBindingDisplay> bindings) {
    return {keys::KeyBindingStore::key_string_width(bindings), keys::KeyBindingStore::key_table_width(bindings)};
}

// For table "root" in a column of 6 and key "C-b" in a column of 3, the line starts "bind-key -T
// root   C-b ": two spaces of padding and one separator. Lines without "-r" get no filler for it.
std::string render_key_filtered_binding_line(const keys::KeyBindingDisplay& binding, KeyListWidths widths) {
    std::string line = "bind-key";
    if (binding.binding.repeat) line += " -r";
    line += " -T ";
    line += pad_key_column(binding.table, widths.key_table);
    line += ' ';
    line += pad_key_column(binding.key_text, widths.key_string);
    line += ' ';
    line += binding.command_text;
    return line;
}

proto::Result<std::string> render_list_keys_output(const ServerState& state,
                                                   std::span<const keys::KeyBindingDisplay> bindings,
                                                   const proto::ListKeysRequest& request, KeyListWidths widths,
                                                   bool read_only) {
    // Only a plain listing of a single key bypasses the template; a format or a notes request
    // brings it back.
    const bool fixed_lines = !request.format && request.key && !request.notes;
    const bool any_repeat = keys::KeyBindingStore::has_repeat(bindings);
    std::string text;
    AnswerBudget budget;
    for (const keys::KeyBindingDisplay& binding : bindings) {
        std::string line = fixed_lines ? render_key_filtered_binding_line(binding, widths)
                                       : list_keys_line(state, binding, request, widths, any_repeat, read_only);
        line += '\n';
        // The newline is part of the line when it is charged to the budget. Going over discards
        // the text gathered so far, so a caller never gets a truncated listing.
        if (!budget.add(line)) return std::unexpected(AnswerBudget::error());
        text += line;
    }
    return text;
}

proto::Result<proto::ListKeysResponse> list_keys(const ServerState& state, const proto::ListKeysRequest& request,
                                                 bool read_only) {
    auto bindings = select_listed_bindings(state.key_bindings, request);
    if (!bindings) return std::unexpected(std::move(bindings).error());
    // Must come before the widths are measured, since quoting lengthens a key's text. Formats and
    // notes listings keep the texts the store gave.
    if (!request.format && !request.notes) {
        for (keys::KeyBindingDisplay& binding : *bindings) as_bind_key_line(binding);
    }
    auto text = render_list_keys_output(state, *bindings, request, list_widths(*bindings), read_only);
    if (!text) return std::unexpected(std::move(text).error());
    proto::ListKeysResponse response;
    response.output.stdout.assign(text->begin(), text->end());
    // Counts bindings, not output lines, which may differ when a format expands to several lines.
    response.match_count = bindings->size();
    return response;
}

}  // namespace key_binding_commands

}  // namespace zenk::server
