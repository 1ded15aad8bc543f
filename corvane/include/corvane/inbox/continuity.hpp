// The phrase tests with which the journal recognises questions about the
// conversation itself. Pure functions on an ASCII-lower-cased prompt; safe
// from any thread.
#pragma once

#include <string_view>

namespace corvane::inbox {

// Mentions the last or previous prompt and asks what or which.
bool asks_for_previous_prompt(std::string_view lower);

// Asks for a recap (what happened, summary, journal, history …) of some
// scope (today, session, workspace …). Plain substring tests: "install the
// login fix" holds "all" and "log".
bool asks_for_journal_recap(std::string_view lower);

}  // namespace corvane::inbox
