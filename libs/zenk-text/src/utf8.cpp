/*
 * Validates, decodes and encodes UTF-8, either strictly or with U+FFFD in place of malformed
 * bytes. step() judges one sequence at a given position for the validating and decoding functions
 * here, and reports its length or the length of the bad part. Strict validation stops at the first
 * error, while the lossy loops skip the bad part and go on.
 */
#include "zenk/text/utf8.hpp"

namespace zenk::text {

std::string Utf8Error::describe() const {
    // An empty error_len means the input ended inside a sequence that was well formed so far.
    if (error_len) {
        return "invalid utf-8 sequence of " + std::to_string(*error_len) + " bytes from index " +
               std::to_string(valid_up_to);
    }
    return "incomplete utf-8 byte sequence from index " + std::to_string(valid_up_to);
}

namespace {

// Length of the sequence a lead byte announces, 0 for a byte that cannot lead.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    // 0x80 to 0xBF are continuation bytes, and C0 and C1 could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The range allowed for the second byte; it is what rules out overlongs,
// surrogates and values above U+10FFFF.
bool second_byte_ok(unsigned char lead, unsigned char b) {
    switch (lead) {
    // E0 80 AF would spell U+002F in three bytes; asking for at least A0 here keeps three-byte
    // values at U+0800 and above.
    case 0xE0:
        return b >= 0xA0 && b <= 0xBF;
    case 0xED:
        return b >= 0x80 && b <= 0x9F;
    case 0xF0:
        return b >= 0x90 && b <= 0xBF;
    case 0xF4:
        return b >= 0x80 && b <= 0x8F;
    default:
        return b >= 0x80 && b <= 0xBF;
    }
}

bool is_continuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

enum class Step { Ok, Invalid, Incomplete };

// Decodes at `pos`; on success fills `out`; otherwise `bad_len` is the
// length of the maximal invalid subpart.
Step step(std::string_view bytes, std::size_t pos, DecodedScalar& out, std::size_t& bad_len) {
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char lead = at(pos);
    std::size_t len = sequence_length(lead);
    if (len == 0) {
        bad_len = 1;
        return Step::Invalid;
    }
    if (len == 1) {
        out = {lead, 1};
        return Step::Ok;
    }
    std::size_t avail = bytes.size() - pos;
    for (std::size_t k = 1; k < len; ++k) {
        // Every byte before this point fitted, so more input could still complete the sequence.
        if (k >= avail) {
            bad_len = k;
            return Step::Incomplete;
        }
        unsigned char b = at(pos + k);
        bool ok = k == 1 ? second_byte_ok(lead, b) : is_continuation(b);
        if (!ok) {
            // The byte that did not fit is left out of the count, so it is decoded afresh: F0 9F
            // 98 41 gives 3, and the 'A' survives.
            bad_len = k;
            return Step::Invalid;
        }
    }
    // The shift keeps the lead's payload bits. For E2 82 AC the length is 3 and the mask 0x0F, so
    // the value goes from 0x2 to 0x82 to 0x20AC.
    char32_t value = lead & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) value = (value << 6) | (at(pos + k) & 0x3F);
    out = {value, len};
    return Step::Ok;
}

}  // namespace

std::optional<DecodedScalar> decode_scalar(std::string_view bytes, std::size_t pos, std::size_t* invalid_length) {
    if (pos >= bytes.size()) {
        // Zero marks the end of the input, since a malformed sequence has a length of at least 1.
        if (invalid_length) *invalid_length = 0;
        return std::nullopt;
    }
    DecodedScalar out;
    std::size_t bad_len = 0;
    if (step(bytes, pos, out, bad_len) == Step::Ok) return out;
    if (invalid_length) *invalid_length = bad_len;
    return std::nullopt;
}

std::optional<Utf8Error> validate_utf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // ASCII bytes need no sequence check, so they bypass step().
        if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
            ++pos;
            continue;
        }
        DecodedScalar out;
        std::size_t bad_len = 0;
        switch (step(bytes, pos, out, bad_len)) {
        case Step::Ok:
            pos += out.length;
            break;
        case Step::Invalid:
            return Utf8Error{pos, bad_len};
        case Step::Incomplete:
            return Utf8Error{pos, std::nullopt};
        }
    }
    return std::nullopt;
}

bool is_valid_utf8(std::string_view bytes) { return !validate_utf8(bytes); }

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        DecodedScalar s;
        std::size_t bad_len = 0;
        if (step(bytes, pos, s, bad_len) == Step::Ok) {
            out.append(bytes.substr(pos, s.length));
            pos += s.length;
        } else {
            append_utf8(out, kReplacementCharacter);
            // bad_len is at least 1 after a failure, so the loop always moves forward.
            pos += bad_len;
        }
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    char bytes[4];
    out.append(bytes, write_utf8(c, bytes));
}

std::size_t count_scalars_lossy(std::string_view bytes) {
    std::size_t n = 0;
    // The loop ends only because decode_next_lossy moves pos, which it takes by reference.
    for (std::size_t pos = 0; pos < bytes.size(); ++n) decode_next_lossy(bytes, pos);
    return n;
}

std::string encode_utf8(char32_t scalar) {
    std::string out;
    append_utf8(out, scalar);
    return out;
}

std::u32string to_scalars(std::string_view bytes) {
    std::u32string out;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        DecodedScalar s;
        std::size_t bad_len = 0;
        if (step(bytes, pos, s, bad_len) == Step::Ok) {
            out += s.scalar;
            pos += s.length;
        } else {
            out += kReplacementCharacter;
            pos += bad_len;
        }
    }
    return out;
}

std::string from_scalars(std::u32string_view scalars) {
    std::string out;
    // One byte per scalar is the least needed; text beyond ASCII makes the string grow.
    out.reserve(scalars.size());
    for (char32_t c : scalars) append_utf8(out, c);
    return out;
}

}  // namespace zenk::text
