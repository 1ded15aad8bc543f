/*
 * Fills terminal capability templates with numbers and strings by plain text substitution, and
 * encodes bytes as base64. No capability expression is evaluated: the render functions look for a
 * few fixed placeholder spellings and leave other % sequences in the template as they are. String
 * arguments go through sanitize_template_argument before they are inserted, so a control character
 * in them arrives as a space. Nothing here keeps state between calls.
 */
#include "zenk/render/outer_terminal/templates.hpp"

#include "zenk/text/utf8.hpp"

namespace zenk::render {
namespace {

constexpr std::string_view kNumber = "%p1%d";
constexpr std::string_view kFirstText = "%p1%s";
constexpr std::string_view kSecondText = "%p2%s";
// Reads as "if parameter 1 minus 1 is non-zero then l, else h", so 1 selects h and 2 selects l. It
// is matched as a whole piece of text, so a template that spells the same condition differently is
// left unswitched.
constexpr std::string_view kSyncConditional = "%?%p1%{1}%-%tl%eh%;";

// Every occurrence of `from` replaced by `to`, scanning left to right over the
// original text (a replacement is never searched again).
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    // `from` must not be empty: find would then hit at `pos` itself, `pos` would not advance and
    // the loop would not end. The placeholder constants above meet this.
    std::string out;
    out.reserve(text.size() + to.size());
    std::size_t pos = 0;
    while (true) {
        const std::size_t hit = text.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(text, pos, hit - pos);
        out += to;
        pos = hit + from.size();
    }
    out.append(text, pos);
    return out;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

}  // namespace

// Tests whole scalars above ASCII because a C1 control such as U+009B takes two bytes in UTF-8,
// which a bytewise test would miss. One control becomes one space, so "a", ESC, "b" gives "a b".
std::string sanitize_template_argument(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c < 0x80) {
            out += is_control(c) ? ' ' : static_cast<char>(c);
            ++pos;
            continue;
        }
        // Starts at 1 so that `pos` moves on after a failed decode even if the decoder leaves the
        // count alone.
        std::size_t bad = 1;
        if (auto decoded = text::decode_scalar(text, pos, &bad)) {
            if (is_control(decoded->scalar)) {
                out += ' ';
            } else {
                out.append(text, pos, decoded->length);
            }
            pos += decoded->length;
        } else {
            text::append_utf8(out, text::kReplacementCharacter);
            pos += bad;
        }
    }
    return out;
}

std::string render_int_template(std::string_view tmpl, std::uint32_t number) {
    return replace_all(tmpl, kNumber, std::to_string(number));
}

std::string render_sync_template(std::string_view tmpl, std::uint32_t number) {
    const std::string switched = replace_all(tmpl, kSyncConditional, number == 1 ? "h" : "l");
    return render_int_template(switched, number);
}

std::string render_string_template(std::string_view tmpl, std::string_view text) {
    return replace_all(tmpl, kFirstText, sanitize_template_argument(text));
}

std::string render_string_string_template(std::string_view tmpl, std::string_view first,
                                          std::string_view second) {
    const std::string once = replace_all(tmpl, kFirstText, sanitize_template_argument(first));
    return replace_all(once, kSecondText, sanitize_template_argument(second));
}

std::string render_open_close(const std::optional<std::string>& open,
                              const std::optional<std::string>& close, std::string_view text) {
    if (!open || !close) return {};
    return *open + sanitize_template_argument(text) + *close;
}

std::string encode_base64(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16) |
                                (std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8) |
                                std::uint32_t{static_cast<unsigned char>(bytes[i + 2])};
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // Zero, one or two bytes are left over. The single byte "M" (0x4D) splits into 19 and 16 and
    // gives "TQ==".
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t v = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t v = (std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16) |
                                (std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

}  // namespace zenk::render
