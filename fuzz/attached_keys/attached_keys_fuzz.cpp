// Fuzzes the attached-key decoders: they never read past their input, a key
// is at least one byte, `Incomplete` is answered only for a proper prefix of
// a key (some few more bytes make one), and `NotKey` is final (no bytes
// added later make a key of it). The first input byte chooses the client's
// backspace byte (none for 0); the rest is decoded key after key, as the
// live scan walks its pending input.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "common/fuzz_input.hpp"
#include "zenk/core/input/key_decode.hpp"

namespace {

using zenk::core::input_keys::KeyDecodeResult;
using zenk::fuzz::require;
using Kind = KeyDecodeResult::Kind;
using Decoder = KeyDecodeResult (*)(std::string_view, std::optional<std::uint8_t>);

// Endings that complete every prefix of a key (checked, not trusted: a
// prefix none of them completes, searched further among short endings, is a
// broken invariant).
constexpr std::string_view kEndings[] = {"a", "[1;1A", "1;1A", ";1A", "1A", "A", "u", "~", "0~", "1~", ";1u", "1;1~"};
// Every digit: Alt before a key cut short in its modifier waits for the
// digits that make that modifier one without Meta (3 becomes 33).
constexpr std::string_view kAlphabet = "0123456789;Au~";

bool completes(Decoder decode, const std::string& bytes, std::optional<std::uint8_t> backspace, int depth) {
    if (decode(bytes, backspace).kind == Kind::Key) return true;
    if (depth == 0) return false;
    for (char c : kAlphabet) {
        if (completes(decode, bytes + c, backspace, depth - 1)) return true;
    }
    return false;
}

void check(Decoder decode, std::string_view bytes, std::optional<std::uint8_t> backspace) {
    const KeyDecodeResult r = decode(bytes, backspace);
    switch (r.kind) {
        case Kind::Key:
            require(r.consumed >= 1 && r.consumed <= bytes.size(), "a key of more bytes than given, or none");
            require(r.consumed <= 64, "a key longer than 64 bytes");
            break;
        case Kind::Incomplete: {
            require(bytes.size() < 64, "incomplete after 64 bytes");
            bool found = false;
            for (std::string_view ending : kEndings) {
                std::string longer(bytes);
                longer += ending;
                if (decode(longer, backspace).kind == Kind::Key) {
                    found = true;
                    break;
                }
            }
            require(found || completes(decode, std::string(bytes), backspace, 3),
                    "incomplete for bytes that no ending makes a key");
            break;
        }
        case Kind::NotKey:
            for (std::string_view ending : {std::string_view("A"), std::string_view("1;5u"), std::string_view("a")}) {
                std::string longer(bytes);
                longer += ending;
                require(decode(longer, backspace).kind == Kind::NotKey, "more bytes made a key of no key");
            }
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zenk::fuzz::FuzzInput input(data, size);
    const std::uint8_t choice = input.byte();
    const std::optional<std::uint8_t> backspace = choice == 0 ? std::nullopt : std::optional<std::uint8_t>(choice);
    std::string_view rest = input.rest();
    for (int keys = 0; !rest.empty() && keys < 64; ++keys) {
        const std::string_view window = rest.substr(0, 80);
        check(zenk::core::input_keys::decode_attached_key, window, backspace);
        check(zenk::core::input_keys::decode_extended_key, window, backspace);
        const KeyDecodeResult extended = zenk::core::input_keys::decode_extended_key(window, backspace);
        const KeyDecodeResult attached = zenk::core::input_keys::decode_attached_key(window, backspace);
        if (extended.kind != Kind::NotKey) require(attached == extended, "the attached decoder overrode an extended key");
        // Move on as the live scan does: past a key, or one byte.
        rest.remove_prefix(attached.kind == Kind::Key ? attached.consumed : 1);
    }
    return 0;
}
