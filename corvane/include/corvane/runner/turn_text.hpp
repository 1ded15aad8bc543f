// Reading a persistent turn off the agent's screen: whether the agent has
// finished (codex's completion rule line, or its idle prompt), which tool
// calls it reported, which part of the screen is the answer, and what a new
// screen adds to the answer gathered so far.
//
// Screens given to `extract_turn_text` are cleaned (screen_text.hpp); the
// detectors read the screen as captured. Lengths are UTF-8 bytes, every cut
// on a character boundary. Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::inbox {

// A line with "Worked for" and at least two rule characters (U+2500/U+2501).
bool contains_codex_completion_marker(std::string_view screen);
// The agent sits at its "›" prompt, its status line names a model and no
// line says "Working" or "esc to interrupt".
bool contains_codex_idle_prompt(std::string_view screen);
// What follows "• Ran ", "• Read ", "• Edited " or "• Explored " on each line,
// in screen order.
std::vector<std::string> extract_persistent_command_events(std::string_view screen);

// The answer on the cleaned screen `current`: the lines unchanged since
// `baseline` (the screen before the prompt) and the echo of `typed` dropped.
std::string extract_turn_text(std::string_view current, std::string_view baseline, std::string_view typed);
// Controls removed, white space collapsed to single spaces, trimmed, ASCII
// lower-cased: the form in which a screen line is compared with the prompt.
std::string normalize_prompt_echo_text(std::string_view text);
// Whether a trimmed screen line is a piece of the prompt as the agent echoed
// it; `normalized` and `normalized_unqueued` are the normalised prompt with
// and without its "/queue " prefix.
bool is_prompt_echo_fragment(std::string_view line, std::string_view normalized,
                             std::string_view normalized_unqueued);

// The answer gathered so far grown by a new screen's answer, joining at the
// overlap when older lines scrolled away.
std::string merge_terminal_snapshot(std::string_view previous, std::string_view next);
// The text that `next` adds to `previous` (both accumulated answers), trimmed.
std::string changed_line_delta(std::string_view previous, std::string_view next);

}  // namespace corvane::inbox
