// Base64 in the two forms corvane speaks: the standard alphabet with padding
// (envelopes, keys, results) and the URL-safe alphabet without padding
// (tokens, salts, the middle section of a JSON Web Token).
//
// Decoding is strict: only the form's own alphabet, padding exactly where the
// form has it, and unused trailing bits zero, so every text has at most one
// meaning.
//
// Pure functions; safe from any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::base64 {

enum class Alphabet { Standard, UrlSafe };
enum class Padding { With, Without };

std::string encode(std::string_view bytes, Alphabet alphabet, Padding padding);
// Nothing when `text` is not exactly of the given form.
std::optional<std::string> decode(std::string_view text, Alphabet alphabet, Padding padding);
// The same with the reason a text is refused: "invalid base64 byte 45,
// offset 3", "invalid base64 padding", "invalid base64 length" or "invalid
// base64 last symbol 66, offset 2".
std::expected<std::string, std::string> decode_checked(std::string_view text, Alphabet alphabet, Padding padding);

}  // namespace corvane::base64
