// BoxLines: the border styles menus and popups accept ("single", "double",
// "heavy", "simple", "rounded", "padded", "none") and the characters the
// drawing code uses for each. Plain value; safe for concurrent use.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zenk::core {

struct BoxLineChars {
    char32_t horizontal;
    char32_t vertical;
    char32_t top_left;
    char32_t top_right;
    char32_t bottom_left;
    char32_t bottom_right;
    char32_t left_junction;   // left end of a separator line across the box
    char32_t right_junction;  // right end of a separator line
};

class BoxLines {
public:
    enum Value : std::uint8_t { Single = 0, Double = 1, Heavy = 2, Simple = 3, Rounded = 4, Padded = 5, None = 6 };

    constexpr BoxLines(Value value = Single) : value_(value) {}

    // Exact, case-sensitive names; anything else, and no name, gives single.
    static BoxLines parse(std::optional<std::string_view> name);

    constexpr Value value() const { return value_; }
    std::string_view name() const;
    const BoxLineChars& chars() const;

    friend constexpr bool operator==(BoxLines, BoxLines) = default;

private:
    Value value_;
};

}  // namespace zenk::core
