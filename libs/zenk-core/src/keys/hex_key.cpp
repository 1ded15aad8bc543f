/*
 * Reads a hexadecimal byte such as "0x1B" or "+1b", giving no result for empty text, other
 * characters or values above 0xFF.
 */
#include "zenk/core/keys/hex_key.hpp"

namespace zenk::core::keys {

std::optional<std::uint8_t> resolve_hex_key(std::string_view text) {
    if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') text.remove_prefix(2);
    if (text == "+" || text == "-") return std::nullopt;
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * 16 + digit;
        // Tested after each digit, so value stays below 4096 and long input cannot overflow;
        // leading zeros do no harm.
        if (value > 0xFF) return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

}  // namespace zenk::core::keys
