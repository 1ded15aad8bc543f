// Key and mouse encoding for pane programs.
#include "zenk/core/input/input_keys.hpp"

#include <algorithm>
#include <array>

#include "zenk/core/screen/screen_writer.hpp"
#include "zenk/text/utf8.hpp"
#include "zenk/types/broken_invariant.hpp"

namespace zenk::core::input_keys {

namespace key_encode_detail {

using keys::KeyCode;
using keys::SpecialKey;

// Either flag counts as Meta in the modifier parameter, but the ESC prefix is written for kMeta
// alone. A key with just kImpliedMeta therefore gets no ESC in the byte forms.
constexpr KeyCode kAnyMeta = keys::kMeta | keys::flag::kImpliedMeta;
constexpr KeyCode kModified = keys::kMeta | keys::kCtrl | keys::kShift | keys::flag::kImpliedMeta;
constexpr std::uint32_t kExtendedKeysAny = mode::kExtendedKeys1 | mode::kExtendedKeys2;

// Surrogates are excluded because they have no valid UTF-8 encoding.
bool is_scalar(KeyCode v) { return v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF); }

// One row per key name: the sequence of the key as the name gives it, and
// for cursor and keypad keys the sequence without their flag.
struct StandardRow {
    std::string_view name;
    std::string_view flagged;
    std::string_view plain;
};
constexpr StandardRow kStandardRows[] = {
    {"F1", "\x1bOP", {}},      {"F2", "\x1bOQ", {}},      {"F3", "\x1bOR", {}},      {"F4", "\x1bOS", {}},
    {"F5", "\x1b[15~", {}},    {"F6", "\x1b[17~", {}},    {"F7", "\x1b[18~", {}},    {"F8", "\x1b[19~", {}},
    {"F9", "\x1b[20~", {}},    {"F10", "\x1b[21~", {}},   {"F11", "\x1b[23~", {}},   {"F12", "\x1b[24~", {}},
    {"IC", "\x1b[2~", {}},     {"DC", "\x1b[3~", {}},     {"Home", "\x1b[1~", {}},   {"End", "\x1b[4~", {}},
    {"PageUp", "\x1b[5~", {}}, {"PageDown", "\x1b[6~", {}}, {"BTab", "\x1b[Z", {}},
    {"Up", "\x1bOA", "\x1b[A"}, {"Down", "\x1bOB", "\x1b[B"}, {"Right", "\x1bOC", "\x1b[C"}, {"Left", "\x1bOD", "\x1b[D"},
    {"KP/", "\x1bOo", "/"},    {"KP*", "\x1bOj", "*"},    {"KP-", "\x1bOm", "-"},    {"KP7", "\x1bOw", "7"},
    {"KP8", "\x1bOx", "8"},    {"KP9", "\x1bOy", "9"},    {"KP+", "\x1bOk", "+"},    {"KP4", "\x1bOt", "4"},
    {"KP5", "\x1bOu", "5"},    {"KP6", "\x1bOv", "6"},    {"KP1", "\x1bOq", "1"},    {"KP2", "\x1bOr", "2"},
    {"KP3", "\x1bOs", "3"},    {"KPEnter", "\x1bOM", "\r"}, {"KP0", "\x1bOp", "0"},  {"KP.", "\x1bOn", "."},
};

// The rows by special key number, each with the code its name gives.
struct StandardEntry {
    KeyCode code = 0;  // 0: no row
    std::string_view flagged;
    std::string_view plain;
};
// Bounds the special key numbers that have a slot. A named key at or above it makes the table
// build throw, so it must grow with the key list.
constexpr std::size_t kSpecialKeys = 51;

const std::array<StandardEntry, kSpecialKeys>& standard_entries() {
    static const std::array<StandardEntry, kSpecialKeys> table = [] {
        std::array<StandardEntry, kSpecialKeys> out{};
        for (const StandardRow& row : kStandardRows) {
            const KeyCode key = parse_named_key(row.name);
            const KeyCode number = (key & keys::kKeyMask) - keys::kSpecialBase;
            if (number >= kSpecialKeys) throw BrokenInvariant("named key must be a special key");
            // The key is stored with its flags; the mask above served just to find the slot.
            // standard_vt10x_sequence needs the cursor and keypad flags to tell the two sequences
            // apart.
            out[number] = {key, row.flagged, row.plain};
        }
        return out;
    }();
    return table;
}

// Digits come out lowest first and are appended in reverse. The do-while makes 0 print as "0", and
// 20 places hold the largest 64-bit value.
void append_number(std::string& out, std::uint64_t value) {
    char digits[20];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) out += digits[--count];
}

// ESC [ n ; m <final>.
void append_csi_with_modifier(std::string& out, unsigned n, unsigned m, char final) {
    // Sized for the worst case with 32-bit numbers: 2 bytes of introducer, 10 digits, a semicolon,
    // 10 digits and the final byte make exactly 24.
    char buffer[24] = {'\x1b', '['};
    std::size_t length = 2;
    auto append_number = [&](unsigned value) {
        char digits[10];
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0) buffer[length++] = digits[--count];
    };
    append_number(n);
    buffer[length++] = ';';
    append_number(m);
    buffer[length++] = final;
    out.append(buffer, length);
}

// The C0 byte of a character with Ctrl, when it has one.
std::optional<char> control_byte(KeyCode c) {
    switch (c) {
        case '!': case '1': return '1';
        case ')': case '0': return '0';
        case '(': case '9': return '9';
        case '+': case '=': return '=';
        case ':': case ';': return ';';
        case '"': case '\'': return '\'';
        case ',': case '<': return ',';
        case '.': case '>': return '.';
        case '/': case '?': return '\x1f';
        // A terminal sends NUL for Ctrl and Space, and typed so it comes
        // back as C-Space: the pane gets the same byte.
        case ' ': case '2': return '\0';
        default: break;
    }
    // Maps '3' to '7' onto 0x1b to 0x1f: '3' is 51, and 51 - 24 is 27, the ESC byte.
    if (c >= '3' && c <= '7') return static_cast<char>(c - 24);
    // Keeping the low five bits gives upper and lower case the same byte: 'a' (0x61) and 'A'
    // (0x41) both become 0x01.
    if (c >= 0x40 && c <= 0x7e) return static_cast<char>(c & 0x1f);
    return std::nullopt;
}

// Builds the xterm modifier number, 1 plus 1 for Shift, 2 for Meta and 4 for Ctrl. Ctrl with Shift
// is 6, and the three together are 8.
unsigned modifier_parameter(KeyCode key) {
    unsigned m = 1;
    if (key & keys::kShift) m += 1;
    if (key & kAnyMeta) m += 2;
    if (key & keys::kCtrl) m += 4;
    return m;
}

// Cursor keys, Home, End, F1 to F4 and the "~" keys with Ctrl or Shift (Meta
// may come with them): CSI 1 ; m <letter> and CSI n ; m ~, the forms
// terminals send and the key decoder reads back.
bool append_modified_editing_key(std::string& out, KeyCode key) {
    // Meta alone is left to append_vt10x, which writes ESC before the unmodified sequence.
    if (!(key & (keys::kCtrl | keys::kShift))) return false;
    // The mask also drops the cursor and keypad flags, so a modified arrow has the same form
    // whatever the cursor key mode is.
    const KeyCode base = key & keys::kKeyMask;
    if (base < keys::kSpecialBase) return false;
    const unsigned m = modifier_parameter(key);
    switch (static_cast<SpecialKey>(base - keys::kSpecialBase)) {
        case SpecialKey::Up: append_csi_with_modifier(out, 1, m, 'A'); return true;
        case SpecialKey::Down: append_csi_with_modifier(out, 1, m, 'B'); return true;
        case SpecialKey::Right: append_csi_with_modifier(out, 1, m, 'C'); return true;
        case SpecialKey::Left: append_csi_with_modifier(out, 1, m, 'D'); return true;
        case SpecialKey::End: append_csi_with_modifier(out, 1, m, 'F'); return true;
        case SpecialKey::Home: append_csi_with_modifier(out, 1, m, 'H'); return true;
        case SpecialKey::IC: append_csi_with_modifier(out, 2, m, '~'); return true;
        case SpecialKey::DC: append_csi_with_modifier(out, 3, m, '~'); return true;
        case SpecialKey::PPage: append_csi_with_modifier(out, 5, m, '~'); return true;
        case SpecialKey::NPage: append_csi_with_modifier(out, 6, m, '~'); return true;
        default: break;
    }
    const KeyCode f1 = keys::special_key(SpecialKey::F1);
    if (base >= f1 && base < f1 + 4) {
        // Relies on F1 to F4 having consecutive numbers. Ctrl and F3 give 'P' + 2, that is ESC [ 1
        // ; 5 R.
        append_csi_with_modifier(out, 1, m, static_cast<char>('P' + (base - f1)));
        return true;
    }
    // The numbers skip 16 and 22, so they are looked up and not computed. Shift and F6 use index 1
    // and give ESC [ 17 ; 2 ~.
    static constexpr unsigned kFunctionNumbers[] = {15, 17, 18, 19, 20, 21, 23, 24};  // F5-F12
    const KeyCode f5 = f1 + 4;
    if (base >= f5 && base < f5 + std::size(kFunctionNumbers)) {
        append_csi_with_modifier(out, kFunctionNumbers[base - f5], m, '~');
        return true;
    }
    return false;
}

// Ctrl keys that keep their plain form in extended-keys mode 1.
bool ctrl_plain_in_mode1(KeyCode base) {
    return base == ' ' || base == '/' || base == '@' || base == '^' || (base >= '2' && base <= '8') ||
           (base >= 0x40 && base <= 0x7e);
}

bool append_vt10x(std::string& out, std::uint32_t modes, KeyCode key);
bool append_extended(std::string& out, KeyCode key, bool csi_u);

// Tries the traditional bytes first and the extended form when there are none. This works on one
// string because append_vt10x restores its length on failure. Passing 0 for the modes selects the
// plain cursor and keypad forms.
bool append_plain_or_extended(std::string& out, KeyCode key, bool csi_u) {
    return append_vt10x(out, 0, key) || append_extended(out, key, csi_u);
}

// UTF-8 mouse coordinates: one byte below 0x80, else two.
void append_mouse_utf8(std::string& out, unsigned value) {
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else {
        // Two bytes reach up to 0x7FF, and encode_mouse_event keeps its values within that. A
        // value of 200 becomes 0xC3 0x88.
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

}  // namespace key_encode_detail

using namespace key_encode_detail;

// Meant for names fixed in the code, where a failed lookup is a programming error, so it throws
// instead of returning an empty result.
KeyCode parse_named_key(std::string_view name) {
    auto key = keys::key_string_lookup_string(name);
    if (!key) throw BrokenInvariant("named key must parse");
    return *key;
}

// Finds the fixed sequence of a special key. Meta is removed before comparing because the caller
// writes its ESC prefix; Ctrl and Shift stay in the comparison. Up gives ESC O A with its cursor
// flag and ESC [ A without it.
std::optional<std::string_view> standard_vt10x_sequence(KeyCode key) {
    const KeyCode k = key & ~kAnyMeta;
    const KeyCode base = k & keys::kKeyMask;
    if (base < keys::kSpecialBase || base - keys::kSpecialBase >= kSpecialKeys) return std::nullopt;
    const StandardEntry& entry = standard_entries()[base - keys::kSpecialBase];
    if (entry.code == 0) return std::nullopt;
    if (k == entry.code) return entry.flagged;
    if (!entry.plain.empty() && k == (entry.code & ~(keys::flag::kCursor | keys::flag::kKeypad))) return entry.plain;
    return std::nullopt;
}

namespace key_encode_detail {

// Writes a modified character in one of the two extended forms. Ctrl and 'a' give ESC [ 97 ; 5 u
// with csi_u, and ESC [ 27 ; 5 ; 97 ~ without. Both checks come before the first append, so a
// false result leaves the string unchanged.
bool append_extended(std::string& out, KeyCode key, bool csi_u) {
    if (!(key & kModified)) return false;
    // BSpace is the DEL character in the extended forms, as a terminal
    // sends it and the key decoder reads it back.
    KeyCode base = key & keys::kKeyMask;
    if (base == keys::special_key(SpecialKey::BSpace)) base = 0x7f;
    if (!is_scalar(base)) return false;
    const unsigned m = modifier_parameter(key);
    out += "\x1b[";
    if (csi_u) {
        append_number(out, base);
        out += ';';
        append_number(out, m);
        out += 'u';
    } else {
        out += "27;";
        append_number(out, m);
        out += ';';
        append_number(out, base);
        out += '~';
    }
    return true;
}

// Writes the traditional bytes of a key: an ESC prefix for Meta, then UTF-8, a fixed sequence or a
// single byte. The prefix goes out before it is known whether the key can be encoded, so the
// failing paths cut the string back to its starting length.
bool append_vt10x(std::string& out, std::uint32_t modes, KeyCode key) {
    const std::size_t start = out.size();
    if (key & keys::kMeta) out += '\x1b';
    const KeyCode base = key & keys::kKeyMask;
    if (base >= 0x80 && base < keys::kUserBase) {
        if (!is_scalar(base)) {
            out.resize(start);
            return false;
        }
        // Ctrl and Shift are dropped for characters beyond ASCII, which have no control byte.
        text::append_utf8(out, static_cast<char32_t>(base));
        return true;
    }
    KeyCode k = key;
    // With a mode off, its flag is removed so that the lookup finds the plain sequence instead of
    // the application one.
    if (!(modes & mode::kKeypad)) k &= ~keys::flag::kKeypad;
    if (!(modes & mode::kCursorKeys)) k &= ~keys::flag::kCursor;
    auto sequence = standard_vt10x_sequence(k);
    if (!sequence) {
        const bool both = (modes & mode::kCursorKeys) && (modes & mode::kKeypad);
        const KeyCode k2 = both ? key : k;
        // A key may carry a flag that its row lacks, which makes the exact comparison fail. The
        // lookup is then repeated without the cursor flag and after that without the keypad flag.
        if (k2 & keys::flag::kCursor) sequence = standard_vt10x_sequence(k2 & ~keys::flag::kCursor);
        if (!sequence && (k2 & keys::flag::kKeypad)) sequence = standard_vt10x_sequence(k2 & ~keys::flag::kKeypad);
    }
    if (sequence) {
        out += *sequence;
        return true;
    }
    // A modified BSpace is still the DEL byte (after ESC with Meta): Ctrl
    // and Shift have no byte of their own for it, as for Tab and Enter.
    if (base == keys::special_key(SpecialKey::BSpace)) {
        out += '\x7f';
        return true;
    }
    // Line feed, Tab and Enter are control characters already and go unchanged with Ctrl.
    // control_byte has no entry for them, so without this test the key would fail.
    const bool ctrl = (key & keys::kCtrl) && base != '\n' && base != '\t' && base != '\r';
    std::optional<char> byte;
    if (!ctrl) {
        // Characters from 0x80 up have returned above, so the value fits one byte. What remains at
        // kUserBase or beyond has no sequence and fails.
        if (base < keys::kUserBase) byte = static_cast<char>(base);
    } else {
        byte = control_byte(base);
    }
    if (!byte) {
        out.resize(start);
        return false;
    }
    out += *byte;
    return true;
}

}  // namespace key_encode_detail

std::optional<std::string> input_key_extended(KeyCode key, bool csi_u) {
    std::optional<std::string> out(std::in_place);
    if (!append_extended(*out, key, csi_u)) out.reset();
    return out;
}

std::optional<std::string> input_key_vt10x(std::uint32_t modes, KeyCode key) {
    std::optional<std::string> out(std::in_place);
    if (!append_vt10x(*out, modes, key)) out.reset();
    return out;
}

// Chooses the encoding for a key by a chain of cases whose order matters: plain ASCII outside the
// extended modes, back-tab, unmodified keys, modified editing keys, and last the form the extended
// mode asks for. It appends to the string and returns false, with nothing added, when the key has
// no encoding.
bool append_encoded_key(std::string& out, std::uint32_t modes, bool csi_u, KeyCode key) {
    // Tab with Shift is BTab, as a terminal sends it and the key decoder
    // reads it.
    if ((key & keys::kKeyMask) == '\t' && (key & keys::kShift)) {
        // Shift is removed because BTab already implies it; the other modifiers are carried over.
        key = keys::special_key(SpecialKey::BTab) | (key & ~keys::kKeyMask & ~keys::kShift);
    }
    const KeyCode base = key & keys::kKeyMask;
    const bool modified = (key & kModified) != 0;
    // An ASCII character with at most Ctrl and Meta, outside the extended
    // modes: its byte (its C0 byte with Ctrl), after ESC with Meta.
    if (base < 0x80 && (key & ~(keys::kKeyMask | keys::kCtrl | kAnyMeta)) == 0 && !(modes & kExtendedKeysAny)) {
        char byte = static_cast<char>(base);
        if ((key & keys::kCtrl) && base != '\n' && base != '\t' && base != '\r') {
            const std::optional<char> control = control_byte(base);
            // Returns before the ESC prefix is written, so a failure leaves no stray byte behind.
            if (!control) return false;
            byte = *control;
        }
        if (key & keys::kMeta) out += '\x1b';
        out += byte;
        return true;
    }
    if (!modified && base >= 0x20 && base <= 0x7e) {
        out += static_cast<char>(base);
        return true;
    }
    if (base == keys::special_key(SpecialKey::BTab)) {
        if (modes & mode::kExtendedKeys2) {
            // Goes back to Tab with Shift, since the extended form needs a character: Shift and
            // Tab give ESC [ 27 ; 2 ; 9 ~ without csi_u. Outside this mode the sequence below is
            // sent, and further modifiers are lost.
            return append_extended(out, '\t' | (key & ~keys::kKeyMask) | keys::kShift, csi_u);
        }
        out += "\x1b[Z";
        return true;
    }
    if (!modified) {
        // Tab, Enter, Escape, backspace and characters go as their bytes.
        if (base == '\t' || base == '\r' || base == 0x1b || base == 0x7f) {
            out += static_cast<char>(base);
            return true;
        }
        if (base == keys::special_key(SpecialKey::BSpace)) {
            out += '\x7f';
            return true;
        }
        if (base >= 0x80 && base < keys::kUserBase) {
            if (!is_scalar(base)) return false;
            text::append_utf8(out, static_cast<char32_t>(base));
            return true;
        }
        return append_vt10x(out, modes, key);
    }
    // Tested before the extended modes, so Ctrl and Up are ESC [ 1 ; 5 A whichever of those modes
    // is on.
    if (append_modified_editing_key(out, key)) return true;
    // The extended forms carry characters (and BSpace as DEL); other
    // modified keys go as they would without extended keys.
    if ((modes & kExtendedKeysAny) && base >= keys::kUserBase && base != keys::special_key(SpecialKey::BSpace)) {
        return append_vt10x(out, modes, key);
    }
    // Tested first, so mode 2 wins if both bits are set, and modified characters take the extended
    // form.
    if (modes & mode::kExtendedKeys2) return append_extended(out, key, csi_u);
    if (modes & mode::kExtendedKeys1) {
        const bool meta = key & keys::kMeta;
        const bool ctrl = key & keys::kCtrl;
        // Mode 1 keeps traditional bytes where they exist: Meta and 'a' are ESC a, and Ctrl and
        // 'a' are 0x01. Ctrl and '1' are not in the plain set and give ESC [ 27 ; 5 ; 49 ~ without
        // csi_u.
        if (meta && !ctrl) return append_plain_or_extended(out, key, csi_u);
        if (ctrl && ctrl_plain_in_mode1(base)) return append_plain_or_extended(out, key, csi_u);
        return append_extended(out, key, csi_u);
    }
    return append_vt10x(out, modes, key);
}

std::optional<std::string> encode_key(std::uint32_t modes, bool csi_u, KeyCode key) {
    std::optional<std::string> out(std::in_place);
    if (!append_encoded_key(*out, modes, csi_u, key)) out.reset();
    return out;
}

// Encodes a mouse event for the reporting modes the pane has set, or returns nothing when they do
// not ask for it. x and y count from 0 and are sent counted from 1. SGR is preferred, then UTF-8,
// then the single-byte form.
std::optional<std::string> encode_mouse_event(std::uint32_t modes, const mouse::MouseEvent& event, std::uint16_t x,
                                              std::uint16_t y) {
    const std::uint32_t reporting = modes & mode::kMouseAny;
    if (reporting == 0 || event.ignored) return std::nullopt;
    // Bit 0x20 marks motion, which is dropped when kMouseButton is the sole reporting mode.
    if (reporting == mode::kMouseButton && (event.button & 0x20)) return std::nullopt;
    const bool all_motion = modes & mode::kMouseAllMotion;
    if (event.report_kind == ' ') {
        // 0x23 is motion with no button held; the mask 0xe3 leaves out the Shift, Meta and Ctrl
        // bits. Without all-motion reporting such an event is dropped if the last one had no
        // button down either.
        if ((event.button & 0xe3) == 0x23 && !all_motion && (event.last_button & 0xc3) == 3) return std::nullopt;
    } else {
        if (!all_motion && (event.raw_button & 0xe3) == 0x23) return std::nullopt;
        if (modes & mode::kMouseSgr) {
            // Decimal numbers need no upper limit here. Button 0 at x 0, y 4 with kind 'M' gives
            // ESC [ < 0 ; 1 ; 5 M. An event of kind ' ' skips this branch and takes an older form
            // below, even in SGR mode.
            return "\x1b[<" + std::to_string(event.raw_button) + ";" + std::to_string(x + 1) + ";" +
                   std::to_string(y + 1) + event.report_kind;
        }
    }
    std::string out = "\x1b[M";
    if (modes & mode::kMouseUtf8) {
        // The limits come from the two-byte maximum of 2047: 2014 + 33 and 2015 + 32 both reach it
        // exactly.
        if (x > 2014 || y > 2014 || event.button > 2015) return std::nullopt;
        append_mouse_utf8(out, event.button + 32u);
        append_mouse_utf8(out, x + 33u);
        append_mouse_utf8(out, y + 33u);
        return out;
    }
    if (event.button + 32u > 255) return std::nullopt;
    out += static_cast<char>(event.button + 32);
    // Positions beyond the byte range are pinned to 255, so columns from 222 on are reported
    // alike. A button too large for a byte drops the event instead, as a pinned value would mean
    // another button.
    out += static_cast<char>(std::min(x + 33u, 255u));
    out += static_cast<char>(std::min(y + 33u, 255u));
    return out;
}

}  // namespace zenk::core::input_keys
