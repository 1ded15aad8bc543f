// Text functions over an agent's terminal screen as the runners read it:
// removing control sequences, reducing a screen to the lines that can
// belong to an answer, recognising spinners, update notices and busy
// screens, and reading the model and directory from the agent's status line.
//
// Lines split at line feeds (a carriage return before one goes with it);
// white space is Unicode White_Space. Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::inbox {

// `text` without CSI sequences (ESC, "[", parameter bytes 0x30-0x3F,
// intermediate bytes 0x20-0x2F, one final byte 0x40-0x7E). Other escapes stay.
std::string strip_ansi(std::string_view text);

// The lines of `screen` that can belong to an answer: the agent's chrome
// (prompt, spinners, busy lines, status line, rules, boxes, tips, notices,
// tool summaries) dropped, blank runs and repeated lines collapsed, and a
// screen that shows the same block twice reduced to one copy.
std::string clean_terminal_screen(std::string screen);

// CR LF to LF, trailing white space off every line, trimmed, runs of blank
// lines reduced to one.
std::string normalize_text_block_for_dedupe(std::string_view text);

// A non-blank line made only of white space and Braille spinner characters.
bool is_terminal_spinner_noise(std::string_view line);
// The codex self-update notice ("Updating Codex via" with "@openai/codex").
bool is_codex_self_update_notice(std::string_view line);
// A screen that shows the agent busy: a spinner line, the update notice, a
// "Working" line or "esc to interrupt".
bool contains_terminal_maintenance_activity(std::string_view screen);

// The last "gpt-…" model name (with a following reasoning level) in the text.
std::optional<std::string> extract_model_label(std::string_view text);
// The directory at the end of the lowest status line that names a model:
// the field after its last middle dot, when it is "/" or begins with "~/",
// "/", "./" or "../".
std::optional<std::string> extract_directory_label(std::string_view screen);

}  // namespace corvane::inbox
