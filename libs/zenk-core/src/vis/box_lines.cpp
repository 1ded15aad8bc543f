/*
 * Turns a border style name into a value and gives the name and the eight drawing characters for
 * it. The value indexes two parallel tables, so the enum and both tables must keep the same order.
 */
#include "zenk/core/vis/box_lines.hpp"

#include <array>

namespace zenk::core {
namespace {

constexpr std::array<std::string_view, 7> names = {"single", "double", "heavy", "simple",
                                                   "rounded", "padded", "none"};

// The last two sets are the same spaces, so "padded" and "none" can be told apart only by value.
constexpr std::array<BoxLineChars, 7> sets = {{
    {0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524},
    {0x2550, 0x2551, 0x2554, 0x2557, 0x255A, 0x255D, 0x2560, 0x2563},
    {0x2501, 0x2503, 0x250F, 0x2513, 0x2517, 0x251B, 0x2523, 0x252B},
    {U'-', U'|', U'+', U'+', U'+', U'+', U'+', U'+'},
    {0x2500, 0x2502, 0x256D, 0x256E, 0x2570, 0x256F, 0x251C, 0x2524},
    {U' ', U' ', U' ', U' ', U' ', U' ', U' ', U' '},
    {U' ', U' ', U' ', U' ', U' ', U' ', U' ', U' '},
}};

}  // namespace

BoxLines BoxLines::parse(std::optional<std::string_view> name) {
    if (name) {
        // Entry 0 is left out because "single", an unknown name and a missing name all end at the
        // fallback below.
        for (std::size_t i = 1; i < names.size(); ++i) {
            if (*name == names[i]) return BoxLines(static_cast<Value>(i));
        }
    }
    return BoxLines(Single);
}

std::string_view BoxLines::name() const { return names[value_]; }

const BoxLineChars& BoxLines::chars() const { return sets[value_]; }

}  // namespace zenk::core
