// The UTF-8 steps of cell text under their former names, for code written
// before they moved to zenk-text (zenk/text/utf8.hpp). New code calls
// zenk-text directly; this header goes once nothing includes it.
#pragma once

#include <cstddef>
#include <string_view>

#include "zenk/text/utf8.hpp"

namespace zenk::core::utf8_codec {

inline constexpr char32_t replacement = text::kReplacementCharacter;

inline char32_t decode_next(std::string_view s, std::size_t& pos) { return text::decode_next_lossy(s, pos); }
inline std::size_t encode(char32_t cp, char* out) { return text::write_utf8(cp, out); }
inline std::size_t encoded_length(char32_t cp) { return text::utf8_length(cp); }
inline std::size_t count_chars(std::string_view s) { return text::count_scalars_lossy(s); }

}  // namespace zenk::core::utf8_codec
