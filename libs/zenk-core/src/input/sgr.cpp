// SGR: changes the parser's pen only.

#include <array>
#include <optional>

#include "input/sequence_dispatch.hpp"

namespace zenk::core {

namespace {

using Kind = ParamList::Kind;

constexpr std::uint16_t kBright = 0x0001;
constexpr std::uint16_t kDim = 0x0002;
constexpr std::uint16_t kUnderscore = 0x0004;
constexpr std::uint16_t kBlink = 0x0008;
constexpr std::uint16_t kReverse = 0x0010;
constexpr std::uint16_t kHidden = 0x0020;
constexpr std::uint16_t kItalics = 0x0040;
constexpr std::uint16_t kStrikethrough = 0x0100;
constexpr std::uint16_t kDoubleUnderscore = 0x0200;
constexpr std::uint16_t kCurlyUnderscore = 0x0400;
constexpr std::uint16_t kDottedUnderscore = 0x0800;
constexpr std::uint16_t kDashedUnderscore = 0x1000;
constexpr std::uint16_t kOverline = 0x2000;
// Setters of any of these five bits clear the whole group first, so a pen holds at most one
// underline style. A new style has to be added here too, or codes 4, 21 and 24 would leave it set.
constexpr std::uint16_t kUnderscoreStyles =
    kUnderscore | kDoubleUnderscore | kCurlyUnderscore | kDottedUnderscore | kDashedUnderscore;

// Marks a 256-colour index: index 200 is stored as 0x010000C8. The flag keeps it apart from the
// basic colours, which are stored as plain small numbers.
constexpr std::int32_t kPalette = 0x01000000;
constexpr std::int32_t kRgb = 0x02000000;

// The link is left alone, so a reset inside a hyperlink does not end it.
void reset_pen(Pen& pen) {
    pen.fg = pen.bg = pen.us = colour::default_colour;
    pen.attributes = 0;
}

// Each component must be below 256, which both callers check, or it would spill into its neighbour
// or the flag. 10, 20, 30 gives 0x020A141E.
std::int32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return kRgb + static_cast<std::int32_t>((r << 16) | (g << 8) | b);
}

// Anything but 38 and 48 lands on the underline colour, so callers pass 38, 48 or 58 only.
std::int32_t& colour_slot(Pen& pen, std::int32_t which) {
    return which == 38 ? pen.fg : which == 48 ? pen.bg : pen.us;
}

// The colon form of one slot, such as 4:3 or 38:2::10:20:30.
void apply_sub_params(Pen& pen, std::string_view text) {
    // All fields are parsed before the pen is touched, so a malformed slot changes nothing. An
    // empty field stays none but still counts: 38:2::10:20:30 has six fields, the third of them
    // none.
    std::array<std::optional<std::uint32_t>, 8> fields{};
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(':', start);
        if (end == std::string_view::npos) end = text.size();
        if (count == fields.size()) return;  // a ninth field: ignored
        std::string_view piece = text.substr(start, end - start);
        if (!piece.empty()) {
            std::uint64_t v = 0;
            for (char c : piece) {
                if (c < '0' || c > '9') return;
                // Clamping at each digit keeps a long run of digits from wrapping round to a
                // small, valid-looking number; v * 10 always fits in 64 bits.
                v = std::min<std::uint64_t>(v * 10 + static_cast<std::uint64_t>(c - '0'), 0xFFFFFFFFu);
            }
            fields[count] = static_cast<std::uint32_t>(v);
        }
        ++count;
        if (end == text.size()) break;
        start = end + 1;
    }
    if (!fields[0]) return;
    const std::uint32_t first = *fields[0];
    if (first == 4) {
        if (count != 2 || !fields[1]) return;
        // Cleared before the style is looked at, so 4:0 and an unknown style such as 4:9 both end
        // with no underline.
        pen.attributes &= ~kUnderscoreStyles;
        switch (*fields[1]) {
            case 1: pen.attributes |= kUnderscore; break;
            case 2: pen.attributes |= kDoubleUnderscore; break;
            case 3: pen.attributes |= kCurlyUnderscore; break;
            case 4: pen.attributes |= kDottedUnderscore; break;
            case 5: pen.attributes |= kDashedUnderscore; break;
            default: break;
        }
        return;
    }
    if (first != 38 && first != 48 && first != 58) return;
    if (count < 2 || !fields[1]) return;
    std::int32_t& slot = colour_slot(pen, static_cast<std::int32_t>(first));
    if (*fields[1] == 5) {
        if (count >= 3 && fields[2] && *fields[2] < 256) slot = kPalette + static_cast<std::int32_t>(*fields[2]);
    } else if (*fields[1] == 2) {
        // Five fields are 38:2:r:g:b, with red at index 2. Six or more have an extra field before
        // red, which is skipped whatever it holds, so red is at index 3. Fewer than five cannot
        // hold a colour.
        std::size_t at = count == 5 ? 2 : count >= 6 ? 3 : 0;
        if (at == 0) return;
        const auto &r = fields[at], &g = fields[at + 1], &b = fields[at + 2];
        if (r && g && b && *r < 256 && *g < 256 && *b < 256) slot = rgb(*r, *g, *b);
    }
}

// 38, 48 or 58 followed by more slots; returns the number of slots consumed.
std::size_t apply_extended(Pen& pen, const ParamList& p, std::size_t i, std::int32_t which) {
    std::int32_t& slot = colour_slot(pen, which);
    // Palette form, 38;5;n. All three slots are consumed even when n is missing or too large. A
    // bad n puts the foreground or background back to default, but leaves the underline colour as
    // it was.
    if (p.is_number(i + 1) && p.number(i + 1) == 5) {
        const bool valid = p.is_number(i + 2) && p.number(i + 2) < 256;
        if (valid)
            slot = kPalette + p.number(i + 2);
        else if (which != 58)
            slot = colour::default_colour;
        return 3;
    }
    if (p.is_number(i + 1) && p.number(i + 1) == 2) {
        const bool valid = p.is_number(i + 2) && p.is_number(i + 3) && p.is_number(i + 4) && p.number(i + 2) < 256 &&
                           p.number(i + 3) < 256 && p.number(i + 4) < 256;
        // Only the 38;2 pair is consumed, so what follows is read as ordinary codes: after
        // 38;2;300;1, the 300 does nothing and the 1 sets bright.
        if (!valid) return 2;
        slot = rgb(static_cast<std::uint32_t>(p.number(i + 2)), static_cast<std::uint32_t>(p.number(i + 3)),
                   static_cast<std::uint32_t>(p.number(i + 4)));
        return 5;
    }
    // An unknown mode is swallowed along with its introducer: the 1 in 38;1 does not set bright.
    return 2;
}

}  // namespace

void SequenceDispatch::dispatch_sgr(InputParser& parser, const ParamList& p) { apply_sgr(parser.pen_, p); }

// Codes apply from left to right, later ones over earlier ones. SgrCache replays the effect from
// two probe pens, so a case may only set or keep a colour and set or clear attribute bits. One
// that computed a colour from the old colour, or toggled a bit, would be replayed wrongly.
void SequenceDispatch::apply_sgr(Pen& pen, const ParamList& p) {
    if (p.count() == 0) {
        reset_pen(pen);
        return;
    }
    std::size_t i = 0;
    while (i < p.count()) {
        const Kind kind = p.kind(i);
        if (kind == Kind::SubParams) {
            apply_sub_params(pen, p.sub_params(i));
            ++i;
            continue;
        }
        // An empty slot counts as 0 and resets the pen: 1;;4 ends with underline only, the bright
        // lost.
        const std::int32_t v = kind == Kind::Number ? p.number(i) : 0;
        std::size_t used = 1;
        switch (v) {
            case 0: reset_pen(pen); break;
            case 1: pen.attributes |= kBright; break;
            case 2: pen.attributes |= kDim; break;
            case 3: pen.attributes |= kItalics; break;
            case 4: pen.attributes = (pen.attributes & ~kUnderscoreStyles) | kUnderscore; break;
            case 5:
            case 6: pen.attributes |= kBlink; break;
            case 7: pen.attributes |= kReverse; break;
            case 8: pen.attributes |= kHidden; break;
            case 9: pen.attributes |= kStrikethrough; break;
            case 21: pen.attributes = (pen.attributes & ~kUnderscoreStyles) | kDoubleUnderscore; break;
            // Bright and dim share this one off code, so both go.
            case 22: pen.attributes &= ~(kBright | kDim); break;
            case 23: pen.attributes &= ~kItalics; break;
            case 24: pen.attributes &= ~kUnderscoreStyles; break;
            case 25: pen.attributes &= ~kBlink; break;
            case 27: pen.attributes &= ~kReverse; break;
            case 28: pen.attributes &= ~kHidden; break;
            case 29: pen.attributes &= ~kStrikethrough; break;
            case 38:
            case 48:
            case 58: used = apply_extended(pen, p, i, v); break;
            case 39: pen.fg = colour::default_colour; break;
            case 49: pen.bg = colour::default_colour; break;
            case 53: pen.attributes |= kOverline; break;
            case 55: pen.attributes &= ~kOverline; break;
            case 59: pen.us = colour::default_colour; break;
            default:
                // Basic colours are stored as 0 to 7. Bright ones are stored as 90 to 97 for both
                // slots, hence the minus 10: 101 becomes 91, the same value as a bright red
                // foreground.
                if (v >= 30 && v <= 37) pen.fg = v - 30;
                else if (v >= 40 && v <= 47) pen.bg = v - 40;
                else if (v >= 90 && v <= 97) pen.fg = v;
                else if (v >= 100 && v <= 107) pen.bg = v - 10;
                break;
        }
        // May step past the end when an extended colour is cut short; the loop condition then ends
        // the scan.
        i += used;
    }
}

}  // namespace zenk::core
