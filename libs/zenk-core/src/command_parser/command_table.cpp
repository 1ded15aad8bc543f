#include "zenk/core/command_parser/command_table.hpp"

#include <array>
#include <vector>

namespace zenk::core::command_parser {

namespace {

constexpr std::array<CommandEntry, 90> kCommands{{
    {"attach-session", "attach"},
    {"bind-key", "bind"},
    {"break-pane", "breakp"},
    {"capture-pane", "capturep"},
    {"choose-buffer", ""},
    {"choose-client", ""},
    {"choose-tree", ""},
    {"clear-history", "clearhist"},
    {"clear-prompt-history", "clearphist"},
    {"clock-mode", ""},
    {"command-prompt", ""},
    {"confirm-before", "confirm"},
    {"copy-mode", ""},
    {"customize-mode", ""},
    {"delete-buffer", "deleteb"},
    {"detach-client", "detach"},
    {"display-menu", "menu"},
    {"display-message", "display"},
    {"display-popup", "popup"},
    {"display-panes", "displayp"},
    {"find-window", "findw"},
    {"has-session", "has"},
    {"if-shell", "if"},
    {"join-pane", "joinp"},
    {"kill-pane", "killp"},
    {"kill-server", ""},
    {"kill-session", ""},
    {"kill-window", "killw"},
    {"last-pane", "lastp"},
    {"last-window", "last"},
    {"link-window", "linkw"},
    {"list-buffers", "lsb"},
    {"list-clients", "lsc"},
    {"list-commands", "lscm"},
    {"list-keys", "lsk"},
    {"list-panes", "lsp"},
    {"list-sessions", "ls"},
    {"list-windows", "lsw"},
    {"load-buffer", "loadb"},
    {"lock-client", "lockc"},
    {"lock-server", "lock"},
    {"lock-session", "locks"},
    {"move-pane", "movep"},
    {"move-window", "movew"},
    {"new-session", "new"},
    {"new-window", "neww"},
    {"next-layout", "nextl"},
    {"next-window", "next"},
    {"paste-buffer", "pasteb"},
    {"pipe-pane", "pipep"},
    {"previous-layout", "prevl"},
    {"previous-window", "prev"},
    {"refresh-client", "refresh"},
    {"rename-session", "rename"},
    {"rename-window", "renamew"},
    {"resize-pane", "resizep"},
    {"resize-window", "resizew"},
    {"respawn-pane", "respawnp"},
    {"respawn-window", "respawnw"},
    {"rotate-window", "rotatew"},
    {"run-shell", "run"},
    {"save-buffer", "saveb"},
    {"select-layout", "selectl"},
    {"select-pane", "selectp"},
    {"select-window", "selectw"},
    {"send-keys", "send"},
    {"send-prefix", ""},
    {"server-access", ""},
    {"set-buffer", "setb"},
    {"set-environment", "setenv"},
    {"set-hook", ""},
    {"set-option", "set"},
    {"set-window-option", "setw"},
    {"show-buffer", "showb"},
    {"show-environment", "showenv"},
    {"show-hooks", ""},
    {"show-messages", "showmsgs"},
    {"show-options", "show"},
    {"show-prompt-history", "showphist"},
    {"show-window-options", "showw"},
    {"source-file", "source"},
    {"split-window", "splitw"},
    {"start-server", "start"},
    {"suspend-client", "suspendc"},
    {"swap-pane", "swapp"},
    {"swap-window", "swapw"},
    {"switch-client", "switchc"},
    {"unbind-key", "unbind"},
    {"unlink-window", "unlinkw"},
    {"wait-for", "wait"},
}};

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

std::span<const CommandAlias> default_command_aliases() {
    static const std::array<CommandAlias, 6> aliases{{
        {"split-pane", "split-window"},
        {"splitp", "split-window"},
        {"server-info", "show-messages -JT"},
        {"info", "show-messages -JT"},
        {"choose-window", "choose-tree -w"},
        {"choose-session", "choose-tree -s"},
    }};
    return aliases;
}

std::expected<const CommandEntry*, CommandParseError> lookup_command_at(std::string_view name,
                                                                        std::size_t line) {
    for (const auto& entry : kCommands) {
        if (!entry.alias.empty() && entry.alias == name) return &entry;
    }
    const CommandEntry* candidate = nullptr;
    std::size_t candidates = 0;
    for (const auto& entry : kCommands) {
        if (entry.name.size() < name.size()) continue;
        if (entry.name == name) return &entry;
        if (entry.name.starts_with(name)) {
            candidate = &entry;
            ++candidates;
        }
    }
    if (candidates == 1) return candidate;
    if (candidates == 0) {
        return std::unexpected(CommandParseError{line, "unknown command: " + std::string(name)});
    }
    std::string message = "ambiguous command: " + std::string(name) + ", could be: ";
    bool first = true;
    for (const auto& entry : kCommands) {
        if (!entry.name.starts_with(name)) continue;
        if (!first) message += ", ";
        message += entry.name;
        first = false;
    }
    return std::unexpected(CommandParseError{line, std::move(message)});
}

std::expected<const CommandEntry*, CommandParseError> lookup_command(std::string_view name) {
    return lookup_command_at(name, 0);
}

}  // namespace zenk::core::command_parser
