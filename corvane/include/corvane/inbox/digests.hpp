// SHA-256 digests of the chat subsystem: content digests of journal rows
// and the salted hashes under which runner-invite secrets are kept.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace corvane::inbox {

// The SHA-256 digest of `bytes` as 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view bytes);

// What the journal keeps of an invite's PIN and refresh key: the SHA-256 hex
// of a versioned label, ":", the workspace id, ":" and the secret trimmed of
// white space. Making and accepting an invite must use the same labels.
std::string runner_invite_pin_hash(std::string_view workspace_id, std::string_view pin);
std::string runner_invite_refresh_hash(std::string_view workspace_id, std::string_view refresh_key);

}  // namespace corvane::inbox
