// Fuzzes the names users write for styles, colours and keys: a name that
// parses prints as text that parses back to the same value and prints the
// same again; a key code of any bits prints a name that, when it parses,
// names a key printing the same.
#include <cstdint>
#include <cstring>
#include <string>

#include "common/fuzz_input.hpp"
#include "zenk/core/keys/key_code.hpp"
#include "zenk/core/style/colour.hpp"
#include "zenk/core/style/style.hpp"

namespace {

using namespace zenk::core;
using namespace zenk::core::keys;
using zenk::fuzz::require;

void check_colour(std::string_view text) {
    const auto colour = parse_colour(text);
    if (!colour) return;
    const std::string printed = colour_to_string(*colour);
    const auto again = parse_colour(printed);
    require(again.has_value(), "a printed colour does not parse");
    require(*again == *colour, "a printed colour parses as another colour");
    require(colour_to_string(*again) == printed, "a colour prints differently the second time");
}

void check_style(std::string_view text) {
    const auto style = Style::parse(text);
    if (!style) return;
    const std::string printed = style_tostring(*style);
    const auto again = Style::parse(printed);
    require(again.has_value(), "a printed style does not parse");
    require(style_tostring(*again) == printed, "a printed style prints differently");
}

// DEL is written "C-?", which reads back as Ctrl and "?": the one code that
// parses to another code with the same name and the same byte.
bool same_key(KeyCode a, KeyCode b) {
    if (a == b) return true;
    auto as_ctrl_question = [](KeyCode k) { return (k & kKeyMask) == 127 ? (k & ~kKeyMask) | kCtrl | '?' : k; };
    return as_ctrl_question(a) == as_ctrl_question(b);
}

void check_key_name(std::string_view text) {
    const auto code = key_string_lookup_string(text);
    if (!code) return;
    const std::string printed = key_string_lookup_key(*code, false);
    const auto again = key_string_lookup_string(printed);
    require(again.has_value(), "a printed key does not parse");
    require(same_key(*again, *code), "a printed key parses as another key");
    require(key_string_lookup_key(*again, false) == printed, "a key prints differently the second time");
    require(key_code_to_bytes(*again) == key_code_to_bytes(*code), "a printed key sends other bytes");
}

void check_key_code(KeyCode code) {
    const std::string printed = key_string_lookup_key(code, true);
    const std::string plain = key_string_lookup_key(code, false);
    require(printed.starts_with(plain), "the flags suffix is not a suffix");
    // A literal key prints its byte as a character, which is no key name
    // (DEL, for one, reads back as the key printed "C-?").
    if (code & flag::kLiteral) return;
    const auto parsed = key_string_lookup_string(plain);
    if (!parsed) return;
    require(key_string_lookup_key(*parsed, false) == plain, "a printed code reads back as a key printing otherwise");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zenk::fuzz::FuzzInput input(data, size);
    const std::uint8_t choice = input.byte();
    if (choice % 4 == 3) {
        KeyCode code = 0;
        const std::string_view bits = input.take(8);
        std::memcpy(&code, bits.data(), bits.size());
        check_key_code(code);
        return 0;
    }
    const std::string_view text = input.rest();
    switch (choice % 4) {
        case 0: check_colour(text); break;
        case 1: check_style(text); break;
        case 2: check_key_name(text); break;
    }
    return 0;
}
