// The header `chat daemon` prints once at start-up: a banner, the title,
// a table of the run's settings, the optional modes, the shortcut keys and
// examples. Styles go through the console writer, which drops them when
// standard output is no terminal.
//
// Pure text building apart from reading the banner font; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvane/inbox/args.hpp"

namespace corvane::inbox {

struct InboxConfig;

struct DaemonHeaderSettings {
    std::string workspace_label;
    RunnerKind kind = RunnerKind::Codex;
    std::optional<std::string> model;
    bool execute = true;
    std::optional<std::vector<std::string>> runner_command;
    bool effective_persistent = false;
    bool allow_codex_mcp = false;
    bool memory_off = false;
    bool semantic_memory = false;
    std::uint64_t memory_items = 0;
    std::uint64_t codex_items = 0;
    std::uint64_t vectorized_items = 0;
    std::uint64_t semantic_items = 0;
    WriteAuthority write_authority = WriteAuthority::Direct;
};

// The label and value rows of the settings table, in order.
std::vector<std::pair<std::string, std::string>> daemon_header_rows(const DaemonHeaderSettings& settings);

// Two columns drawn with light box characters, "┆" between them.
std::string render_settings_table(const std::vector<std::pair<std::string, std::string>>& rows);

// `text` in large letters of a FIGlet font file; nothing when the font
// cannot be read or lacks a character.
std::optional<std::string> render_banner(std::string_view text, const std::string& font_path);

// The whole header, styled, banner included when the standard font is installed.
std::string daemon_header_text(const DaemonHeaderSettings& settings);

void print_daemon_header(const DaemonHeaderSettings& settings);

}  // namespace corvane::inbox
