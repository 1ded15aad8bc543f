// Redaction: keeping a session's process environment out of error texts.
//
// A process started by `EnsureSession` can carry secrets in its environment
// entries (NAME=VALUE), and a server's error may quote the request. Every
// error that ensuring a session returns is first cleaned: each whole entry,
// each name as a whole word and each value longer than 3 bytes become
// "[redacted process environment]".
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zenk/sdk/error.hpp"

namespace zenk::sdk::redaction {

inline constexpr std::string_view kMarker = "[redacted process environment]";

// `error` rebuilt with the texts that may quote the entries redacted:
// Unsupported's hint, the texts inside a Protocol error (mapped again with
// `Error::protocol`), a Transport error's i/o text (a new i/o error of the
// same kind), each error of a Collect, SpawnFailed's message. Other kinds,
// and protocol errors without free text (duplicate session, session not
// found, ...), stay as they are.
Error redact_environment_error(const Error& error, const std::vector<std::string>& entries);

// `text` with the entries redacted, entry by entry in order: the whole
// entry; then, for NAME=VALUE, the name as a whole word and the value when
// it is longer than 3 bytes; an entry without "=" counts as a name.
std::string redact_environment_message(std::string text, const std::vector<std::string>& entries);

// Replaces the whole-word occurrences of `name` (only when it is an
// identifier: a letter or "_", then letters, digits or "_").
void replace_environment_name(std::string& text, std::string_view name);

// Replaces every non-overlapping occurrence of `needle`, from the start.
void replace_environment_secret(std::string& text, std::string_view needle);

}  // namespace zenk::sdk::redaction
