// Rendering grid lines as text, with or without the sequences that reproduce
// their colours, attributes and hyperlinks.

#include <array>
#include <charconv>
#include <cstring>
#include <string_view>

#include "capture/capture_buffer.hpp"
#include "capture/line_render.hpp"
#include "grid/frozen_codec.hpp"
#include "zenk/core/capture/capture.hpp"
#include "zenk/text/octal_escape.hpp"

namespace zenk::core {

namespace {

using capture_buffer::put;

constexpr Colour kDefault = colour::default_colour;

// A short list of SGR codes joined by ';', built without allocating.
struct Codes {
    std::array<char, 64> buf{};
    std::size_t len = 0;

    std::string_view view() const { return {buf.data(), len}; }
    bool empty() const { return len == 0; }
    void add(std::string_view code) {
        if (len != 0) buf[len++] = ';';
        for (char c : code) buf[len++] = c;
    }
    void add(std::uint32_t number) {
        char tmp[12];
        auto r = std::to_chars(tmp, tmp + sizeof tmp, number);
        add(std::string_view(tmp, static_cast<std::size_t>(r.ptr - tmp)));
    }
};

// The attributes a reset removes.
constexpr Attributes kResettable = [] {
    Attributes all = 0;
    for (const auto& a : kAttributeSgr) all |= a.bit;
    return all;
}();

enum class Which { Fg, Bg, Us };

Codes colour_codes(Colour c, Which which) {
    Codes codes;
    const std::string_view lead = which == Which::Fg ? "38" : which == Which::Bg ? "48" : "58";
    if (c & colour::rgb_flag) {
        codes.add(lead);
        codes.add("2");
        codes.add(static_cast<std::uint32_t>((c >> 16) & 0xFF));
        codes.add(static_cast<std::uint32_t>((c >> 8) & 0xFF));
        codes.add(static_cast<std::uint32_t>(c & 0xFF));
    } else if (c & colour::palette_flag) {
        codes.add(lead);
        codes.add("5");
        codes.add(static_cast<std::uint32_t>(c & 0xFF));
    } else if (which == Which::Us) {
        // only palette and RGB underline colours have a code
    } else if (c >= 0 && c <= 7) {
        codes.add(static_cast<std::uint32_t>(c + (which == Which::Fg ? 30 : 40)));
    } else if (c == kDefault) {
        codes.add(which == Which::Fg ? "39" : "49");
    } else if (c >= 90 && c <= 97) {
        codes.add(static_cast<std::uint32_t>(which == Which::Fg ? c : c + 10));
    }
    return codes;
}

template <class Out>
class Writer {
public:
    Writer(Out& out, bool octal) : out_(out), octal_(octal) {}

    void esc() { put(out_, octal_ ? std::string_view("\\033") : std::string_view("\x1b")); }
    void sgr(std::string_view codes) {
        esc();
        put(out_, '[');
        put(out_, codes);
        put(out_, 'm');
    }
    void control(char c, std::string_view octal_form) {
        if (octal_)
            put(out_, octal_form);
        else
            put(out_, c);
    }
    void terminator() {
        esc();
        put(out_, octal_ ? std::string_view("\\\\") : std::string_view("\\"));
    }
    void link_open(const HyperlinkEntry& link) {
        esc();
        put(out_, std::string_view("]8;"));
        if (!link.id.empty()) {
            put(out_, std::string_view("id="));
            put(out_, std::string_view(link.id));
        }
        put(out_, ';');
        put(out_, std::string_view(link.uri));
        terminator();
    }
    void link_close() {
        esc();
        put(out_, std::string_view("]8;;"));
        terminator();
    }
    void text(std::string_view t) {
        if (!octal_ || t.size() != 1) {
            put(out_, t);
            return;
        }
        const auto c = static_cast<unsigned char>(t[0]);
        if (c == '\\') {
            put(out_, std::string_view("\\\\"));
        } else if (c < 0x20 || c == 0x7F) {
            std::string escaped;
            text::append_octal_escape(escaped, c);
            put(out_, std::string_view(escaped));
        } else {
            put(out_, t);
        }
    }
private:
    Out& out_;
    bool octal_;
};

template <class Out>
void write_differences(Writer<Out>& w, const GridCell& cell, RenderState& state, const Hyperlinks* hyperlinks) {
    const GridCell& last = state.cell;
    // The common case, a cell in the style of the last: nothing to write.
    if (cell.fg == last.fg && cell.bg == last.bg && cell.us == last.us && cell.attributes == last.attributes &&
        cell.link == last.link)
        return;
    Attributes have = last.attributes;
    Codes codes;
    const bool reset = (have & ~cell.attributes & kResettable) != 0 || (last.us != kDefault && cell.us == kDefault);
    if (reset) {
        codes.add("0");
        have &= attr::acs;
    }
    for (const auto& a : kAttributeSgr)
        if ((cell.attributes & a.bit) && !(have & a.bit)) codes.add(a.parameter);
    if (!codes.empty()) w.sgr(codes.view());

    const Colour now[] = {cell.fg, cell.bg, cell.us};
    const Colour before[] = {last.fg, last.bg, last.us};
    const Which which[] = {Which::Fg, Which::Bg, Which::Us};
    for (int i = 0; i < 3; ++i) {
        const Codes list = colour_codes(now[i], which[i]);
        if (list.empty()) continue;
        const bool write = reset ? (list.view() != "39" && list.view() != "49")
                                 : list.view() != colour_codes(before[i], which[i]).view();
        if (write) w.sgr(list.view());
    }

    if ((cell.attributes & attr::acs) && !(have & attr::acs)) w.control('\x0e', "\\016");
    if (!(cell.attributes & attr::acs) && (have & attr::acs)) w.control('\x0f', "\\017");

    if (hyperlinks && cell.link != last.link) {
        if (const HyperlinkEntry* link = cell.link ? hyperlinks->find(cell.link) : nullptr) {
            w.link_open(*link);
            state.link_open = true;
        } else if (state.link_open) {
            w.link_close();
            state.link_open = false;
        }
    }
}

// A character written as its one byte in every mode: printable ASCII
// other than the backslash that octal escapes double.
bool plain_ascii(char32_t code) { return code >= 0x20 && code < 0x7F && code != '\\'; }

// Whether any of the eight bytes of `word` is 0 or from 0x80 on: the top
// bit of b | (b - 1) is set for those alone (a borrow out of a zero byte
// only sets more bits of a word already found).
bool has_zero_or_high_byte(std::uint64_t word) {
    return ((word | (word - 0x0101010101010101u)) & 0x8080808080808080u) != 0;
}

std::uint64_t load_word(const std::uint8_t* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Whether the `n` bytes at `p` are each one character of plain text:
// ASCII other than U+0000, told eight at a time.
bool plain_text_bytes(const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        if (has_zero_or_high_byte(load_word(p + i))) return false;
    for (; i < n; ++i)
        if (p[i] == 0 || p[i] >= 0x80) return false;
    return true;
}

// Whether the `n` bytes at `p` are each a plain_ascii character, told
// eight at a time: with no top bit set, adding 0x60 to every byte sets it
// for those from 0x20 on, adding 1 for 0x7F alone, and no byte carries.
bool plain_ascii_bytes(const std::uint8_t* p, std::size_t n) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t word = load_word(p + i);
        if ((word & kHigh) != 0 || ((word + 0x60 * kOnes) & kHigh) != kHigh || ((word + kOnes) & kHigh) != 0 ||
            has_zero_or_high_byte(word ^ (0x5C * kOnes)))
            return false;
    }
    for (; i < n; ++i)
        if (!plain_ascii(p[i])) return false;
    return true;
}

}  // namespace

namespace capture_lines {

template <class Out>
void render_cells(std::span<const GridCell> cells, RenderOptions options, RenderState& state,
                  const Hyperlinks* hyperlinks, Out& out) {
    const std::size_t line_start = out.size();
    std::size_t end = cells.size();
    if (!options.has(RenderOptions::kKeepTrailing))
        while (end > 0 && cells[end - 1].is_pristine_blank()) --end;

    Writer<Out> w(out, options.has(RenderOptions::kOctalEscapes));
    const bool sequences = options.has(RenderOptions::kEscapeSequences);
    for (std::size_t x = 0; x < end; ++x) {
        const GridCell& cell = cells[x];
        if (cell.is_padding()) continue;
        if (sequences) {
            write_differences(w, cell, state, hyperlinks);
            state.cell = cell;
        }
        w.text(cell.text());
    }
    if (state.link_open) {
        w.link_close();
        state.link_open = false;
    }
    if (options.has(RenderOptions::kTrimSpaces)) capture_buffer::trim_spaces(out, line_start);
}

template <class Out>
void render_stored(std::span<const std::uint8_t> stored, std::uint32_t width, RenderOptions options,
                   RenderState& state, const Hyperlinks* hyperlinks, Out& out) {
    const std::size_t line_start = out.size();
    Writer<Out> w(out, options.has(RenderOptions::kOctalEscapes));
    const bool sequences = options.has(RenderOptions::kEscapeSequences);
    const bool keep_trailing = options.has(RenderOptions::kKeepTrailing);
    // Trailing pristine blanks are not rendered: what stands after the last
    // other cell is taken back at the end, output and state.
    std::size_t kept_size = out.size();
    RenderState kept_state = state;
    bool state_moved = false;
    // A run's cells share one style, so only its first character cell can
    // write differences.
    bool style_pending = false;
    bool run_blank = false;
    std::uint32_t cells = 0;
    const auto keep_at = [&](std::size_t size) {
        kept_size = size;
        if (state_moved) kept_state = state, state_moved = false;
    };
    const auto keep = [&] { keep_at(out.size()); };
    // Any other cell than the common one below: its style written first
    // when it opens a run, its text escaped as asked. Kept out of line, so
    // that the common case stays small.
    const auto other_cell = [&](const Pen& style, bool cluster, char32_t code,
                                std::string_view cluster_text) __attribute__((noinline)) {
        char buffer[4];
        const std::string_view text =
            cluster ? cluster_text
                    : (code == 0 ? std::string_view(" ")
                                 : std::string_view(buffer, zenk::text::write_utf8(code, buffer)));
        if (style_pending) {
            GridCell cell;
            cell.set_style(style);
            write_differences(w, cell, state, hyperlinks);
            state.cell = cell;
            style_pending = false;
            state_moved = true;
        }
        w.text(text);
        if (!run_blank || text != " ") keep();
    };
    // One character cell (padding cells have no text but count as written).
    const auto cell = [&](const Pen& style, std::uint8_t flags, bool cluster, char32_t code,
                          std::string_view cluster_text) {
        ++cells;
        if (flags & cell_flags::padding) return keep();
        if (cluster || style_pending || !plain_ascii(code)) return other_cell(style, cluster, code, cluster_text);
        put(out, static_cast<char>(code));
        if (!run_blank || code != ' ') keep();
    };
    // Run by run (frozen_codec.hpp).
    const std::uint8_t* p = stored.data();
    const std::uint8_t* const end = p + stored.size();
    while (p < end) {
        const std::uint8_t header = *p++;
        std::uint8_t flags = 0;
        if (header & frozen::kFlagsByte)
            flags = *p++;
        else if (header & frozen::kCleared)
            flags = cell_flags::cleared;
        const Pen style = (header & frozen::kStyle) ? frozen::get_style(p) : Pen{};
        const std::uint64_t count = frozen::get_varint(p);
        const std::uint8_t cell_width = header & 3;
        style_pending = sequences;
        run_blank = cell_width == 1 && (flags & cell_flags::cleared) && !(flags & cell_flags::padding) && style == Pen{};
        const bool padded = (header & frozen::kPadded) != 0;
        if (!(header & frozen::kCluster) && !padded && !(flags & cell_flags::padding) &&
            count <= static_cast<std::uint64_t>(end - p) && plain_ascii_bytes(p, static_cast<std::size_t>(count))) {
            // Most runs: printable ASCII, a byte a cell, written as it is in
            // every mode once the style, if any, is.
            const auto n = static_cast<std::size_t>(count);
            std::size_t k = 0;
            if (style_pending && n > 0) cell(style, flags, false, p[k++], {});
            const std::size_t from = out.size();
            put(out, p + k, n - k);
            cells += static_cast<std::uint32_t>(n - k);
            if (!run_blank) {
                if (n > k) keep();
            } else {
                // Only what is not a blank keeps the blanks before it.
                std::size_t last = n;
                while (last > k && p[last - 1] == ' ') --last;
                if (last > k) keep_at(from + (last - k));
            }
            p += n;
            continue;
        }
        const std::uint8_t padding_flags = cell_flags::padding | (flags & cell_flags::selected);
        for (std::uint64_t k = 0; k < count; ++k) {
            if (header & frozen::kCluster) {
                const auto length = static_cast<std::size_t>(frozen::get_varint(p));
                cell(style, flags, true, char32_t{0}, std::string_view(reinterpret_cast<const char*>(p), length));
                p += length;
            } else {
                cell(style, flags, false, frozen::get_code(p), std::string_view());
            }
            if (padded)
                for (std::uint8_t c = 1; c < cell_width; ++c) cell(style, padding_flags, false, char32_t{' '}, {});
        }
    }
    if (!keep_trailing) {
        out.resize(kept_size);
        if (state_moved) state = kept_state;
    } else if (cells < width) {
        if (sequences) {
            write_differences(w, GridCell{}, state, hyperlinks);
            state.cell = GridCell{};
        }
        capture_buffer::put_spaces(out, width - cells);
    }
    if (state.link_open) {
        w.link_close();
        state.link_open = false;
    }
    if (options.has(RenderOptions::kTrimSpaces)) capture_buffer::trim_spaces(out, line_start);
}

template <class Out>
void render_stored_plain(std::span<const std::uint8_t> stored, std::uint32_t width, bool trim, Out& out) {
    const std::size_t line_start = out.size();
    const std::uint8_t* p = stored.data();
    const std::uint8_t* const end = p + stored.size();
    std::size_t x = 0;
    while (p < end) {
        const std::uint8_t header = *p++;
        std::uint8_t flags = 0;
        if (header & frozen::kFlagsByte) flags = *p++;
        if (header & frozen::kStyle) frozen::skip_style(p);
        const std::uint64_t count = frozen::get_varint(p);
        const bool shown = !(flags & cell_flags::padding);
        x += (header & frozen::kPadded) ? count * (header & 3) : count;
        if (header & frozen::kCluster) {
            for (std::uint64_t k = 0; k < count; ++k) {
                const auto length = static_cast<std::size_t>(frozen::get_varint(p));
                if (shown) put(out, p, length);
                p += length;
            }
            continue;
        }
        // Most runs: a byte a character, none of them U+0000, copied whole.
        if (count <= static_cast<std::uint64_t>(end - p) && plain_text_bytes(p, static_cast<std::size_t>(count))) {
            if (shown) put(out, p, static_cast<std::size_t>(count));
            p += count;
            continue;
        }
        const std::uint8_t* const first = p;
        for (std::uint64_t k = 0; k < count; ++k) {
            const std::uint8_t b = *p;
            p += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        }
        if (!shown) continue;
        const std::size_t from = out.size();
        put(out, first, static_cast<std::size_t>(p - first));
        // U+0000 shows as a blank.
        for (std::size_t i = from; i < out.size(); ++i)
            if (out[i] == 0) out.set(i, ' ');
    }
    if (trim)
        capture_buffer::trim_spaces(out, line_start);
    else if (x < width)
        capture_buffer::put_spaces(out, width - x);
}

#define ZENK_CAPTURE_LINES_DEFINE(Out)                                                                         \
    template void render_cells<Out>(std::span<const GridCell>, RenderOptions, RenderState&, const Hyperlinks*,   \
                                       Out&);                                                                    \
    template void render_stored<Out>(std::span<const std::uint8_t>, std::uint32_t, RenderOptions, RenderState&,  \
                                        const Hyperlinks*, Out&);                                                \
    template void render_stored_plain<Out>(std::span<const std::uint8_t>, std::uint32_t, bool, Out&);
ZENK_CAPTURE_LINES_DEFINE(capture_buffer::TextOut)
ZENK_CAPTURE_LINES_DEFINE(capture_buffer::BytesOut)
#undef ZENK_CAPTURE_LINES_DEFINE

}  // namespace capture_lines

void render_with_options(std::span<const GridCell> cells, RenderOptions options, RenderState& state,
                         const Hyperlinks* hyperlinks, std::string& out) {
    capture_buffer::TextOut text(out);
    capture_lines::render_cells(cells, options, state, hyperlinks, text);
}

void render_stored_line(std::span<const std::uint8_t> stored, std::uint32_t width, RenderOptions options,
                        RenderState& state, const Hyperlinks* hyperlinks, std::string& out) {
    capture_buffer::TextOut text(out);
    capture_lines::render_stored(stored, width, options, state, hyperlinks, text);
}

std::string render_with_options(std::span<const GridCell> cells, RenderOptions options, RenderState& state,
                                const Hyperlinks* hyperlinks) {
    std::string out;
    render_with_options(cells, options, state, hyperlinks, out);
    return out;
}

}  // namespace zenk::core
