/*
 * Converts between bytes and base64 text in the standard or URL-safe alphabet, with or without
 * padding. encode packs three bytes into four symbols and treats a shorter tail separately.
 * decode_checked validates symbols and length before it unpacks anything and explains what is
 * wrong; decode is the same operation with the explanation dropped.
 */
#include "corvane/base64.hpp"

#include <array>
#include <cstdint>

namespace corvane::base64 {

namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string_view letters(Alphabet alphabet) { return alphabet == Alphabet::Standard ? kStandard : kUrlSafe; }

// Digit value of each byte, -1 for bytes outside the alphabet.
std::array<int, 256> digit_table(Alphabet alphabet) {
    std::array<int, 256> table;
    table.fill(-1);
    auto chars = letters(alphabet);
    // The cast keeps bytes above 127 from becoming negative indexes where char is signed.
    for (std::size_t i = 0; i < chars.size(); ++i) table[static_cast<unsigned char>(chars[i])] = static_cast<int>(i);
    return table;
}

}  // namespace

std::string encode(std::string_view bytes, Alphabet alphabet, Padding padding) {
    auto chars = letters(alphabet);
    std::string out;
    // Room for whole groups of four, rounded up: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t n = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        out += chars[(n >> 18) & 63];
        out += chars[(n >> 12) & 63];
        out += chars[(n >> 6) & 63];
        out += chars[n & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 0) return out;
    // One byte left gives two symbols, two bytes give three, with zeros in the spare low bits. `A`
    // is 65, or 01000001, which splits into 16 and 16 and gives `QQ`, then `==` when padded.
    std::uint32_t n = byte(i) << 16;
    if (rest == 2) n |= byte(i + 1) << 8;
    out += chars[(n >> 18) & 63];
    out += chars[(n >> 12) & 63];
    if (rest == 2) out += chars[(n >> 6) & 63];
    if (padding == Padding::With) out.append(rest == 1 ? "==" : "=");
    return out;
}

// Symbols are checked before the length, so a foreign byte is reported with its offset even if the
// length is wrong too. The tables are built once, on first use.
std::expected<std::string, std::string> decode_checked(std::string_view text, Alphabet alphabet, Padding padding) {
    static const std::array<int, 256> standard = digit_table(Alphabet::Standard);
    static const std::array<int, 256> url_safe = digit_table(Alphabet::UrlSafe);
    const auto& digits = alphabet == Alphabet::Standard ? standard : url_safe;
    auto invalid_byte = [&](std::size_t offset) {
        return std::unexpected("invalid base64 byte " + std::to_string(static_cast<unsigned char>(text[offset])) +
                               ", offset " + std::to_string(offset));
    };

    std::string_view symbols = text;
    if (padding == Padding::With) {
        // At most two signs are removed. A further `=` is outside the alphabet and fails as an
        // invalid byte, as does any `=` when padding is Without.
        if (symbols.ends_with("==")) symbols.remove_suffix(2);
        else if (symbols.ends_with('=')) symbols.remove_suffix(1);
    }
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        if (digits[static_cast<unsigned char>(symbols[i])] < 0) return invalid_byte(i);
    }
    if (padding == Padding::With) {
        // The whole text counts here, signs included: `QQ==` passes and `QQ` does not.
        if (text.size() % 4 != 0) return std::unexpected(std::string("invalid base64 padding"));
    } else if (text.size() % 4 == 1) {
        // A single symbol left over holds 6 bits, too few for a byte.
        return std::unexpected(std::string("invalid base64 length"));
    }
    if (symbols.size() % 4 == 1) return std::unexpected(std::string("invalid base64 padding"));

    std::string out;
    out.reserve(symbols.size() / 4 * 3 + 2);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : symbols) {
        // Old bits may run off the top of `acc`; only the lowest `bits`, at most 12, are still
        // needed. For `QQ`, acc is 16 and then 16 * 64 + 16 = 1040 with 12 bits; 1040 >> 4 gives
        // 65, which is `A`, and four bits remain.
        acc = (acc << 6) | static_cast<std::uint32_t>(digits[static_cast<unsigned char>(c)]);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xff);
        }
    }
    // Leftover bits are padding of the last group and must be zero.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
        // `QR` would give the same byte as `QQ` but leaves 1 in the four spare bits. Refusing it
        // keeps one accepted spelling for each byte string.
        std::size_t last = symbols.size() - 1;
        return std::unexpected("invalid base64 last symbol " +
                               std::to_string(static_cast<unsigned char>(symbols[last])) + ", offset " +
                               std::to_string(last));
    }
    return out;
}

std::optional<std::string> decode(std::string_view text, Alphabet alphabet, Padding padding) {
    auto decoded = decode_checked(text, alphabet, padding);
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

}  // namespace corvane::base64
