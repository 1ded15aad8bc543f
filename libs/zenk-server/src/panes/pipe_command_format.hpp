// The variables a pipe-pane command is expanded with.
//
// The command runs in a shell, and some values come from the pane's own
// program: its title, the directory it reports, a window name it sets, its
// process name, text from its screen. `PipeCommandVariables` answers those
// shell-quoted (the format engine's quoting, plus a backslash before a line
// feed), so that output of the pane cannot add shell syntax to the command.
// Every other value is answered unchanged. Loops are not served: their
// items would be answered without the quoting.
//
// Thread-safety: as the wrapped source; holds a reference to it.
#pragma once

#include <string>
#include <string_view>

#include "zenk/core/formats/variables.hpp"

namespace zenk::server {

// Whether the pane's program can set the variable's value.
bool is_pane_controlled_format_variable(std::string_view name);

// A value quoted for a shell command line.
std::string quote_pane_value_for_shell(std::string_view value);

class PipeCommandVariables final : public core::FormatVariables {
public:
    explicit PipeCommandVariables(const core::FormatVariables& inner) : inner_(inner) {}

    std::optional<std::string> format_value(core::FormatVariable variable) const override;
    std::optional<std::string> format_value_by_name(std::string_view name) const override;
    std::optional<bool> format_name_exists(std::optional<char> kind, std::string_view name) const override;

private:
    const core::FormatVariables& inner_;
};

// Expands a pipe-pane command template with pane-controlled values quoted.
std::string expand_pipe_pane_command(std::string_view command, const core::FormatVariables& variables);

}  // namespace zenk::server
