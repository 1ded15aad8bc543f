// Rendering grid lines as text, with or without the sequences that reproduce
// their colours, attributes and hyperlinks.

#include <array>
#include <charconv>
#include <string_view>

#include "grid/frozen_codec.hpp"
#include "zenk/core/capture/capture.hpp"
#include "zenk/text/octal_escape.hpp"

namespace zenk::core {

namespace {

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

// The attributes a reset removes, and the codes that turn each on, in order.
struct AttributeCode {
    Attributes bit;
    std::string_view code;
};
constexpr std::array<AttributeCode, 13> kAttributeCodes{{
    {attr::bright, "1"},
    {attr::dim, "2"},
    {attr::italics, "3"},
    {attr::underscore, "4"},
    {attr::blink, "5"},
    {attr::reverse, "7"},
    {attr::hidden, "8"},
    {attr::strikethrough, "9"},
    {attr::double_underscore, "4:2"},
    {attr::curly_underscore, "4:3"},
    {attr::dotted_underscore, "4:4"},
    {attr::dashed_underscore, "4:5"},
    {attr::overline, "53"},
}};
constexpr Attributes kResettable = [] {
    Attributes all = 0;
    for (const auto& a : kAttributeCodes) all |= a.bit;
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

class Writer {
public:
    Writer(std::string& out, bool octal) : out_(out), octal_(octal) {}

    void esc() { out_ += octal_ ? "\\033" : "\x1b"; }
    void sgr(std::string_view codes) {
        esc();
        out_ += '[';
        out_ += codes;
        out_ += 'm';
    }
    void control(char c, std::string_view octal_form) {
        if (octal_)
            out_ += octal_form;
        else
            out_ += c;
    }
    void terminator() {
        esc();
        out_ += octal_ ? "\\\\" : "\\";
    }
    void link_open(const HyperlinkEntry& link) {
        esc();
        out_ += "]8;";
        if (!link.id.empty()) {
            out_ += "id=";
            out_ += link.id;
        }
        out_ += ';';
        out_ += link.uri;
        terminator();
    }
    void link_close() {
        esc();
        out_ += "]8;;";
        terminator();
    }
    void text(std::string_view t) {
        if (!octal_ || t.size() != 1) {
            out_ += t;
            return;
        }
        const auto c = static_cast<unsigned char>(t[0]);
        if (c == '\\') {
            out_ += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            text::append_octal_escape(out_, c);
        } else {
            out_ += t;
        }
    }

private:
    std::string& out_;
    bool octal_;
};

void write_differences(Writer& w, const GridCell& cell, RenderState& state, const Hyperlinks* hyperlinks) {
    const GridCell& last = state.cell;
    Attributes have = last.attributes;
    Codes codes;
    const bool reset = (have & ~cell.attributes & kResettable) != 0 || (last.us != kDefault && cell.us == kDefault);
    if (reset) {
        codes.add("0");
        have &= attr::acs;
    }
    for (const auto& a : kAttributeCodes)
        if ((cell.attributes & a.bit) && !(have & a.bit)) codes.add(a.code);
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

}  // namespace

void render_with_options(std::span<const GridCell> cells, RenderOptions options, RenderState& state,
                         const Hyperlinks* hyperlinks, std::string& out) {
    const std::size_t line_start = out.size();
    std::size_t end = cells.size();
    if (!options.has(RenderOptions::kKeepTrailing))
        while (end > 0 && cells[end - 1].is_pristine_blank()) --end;

    Writer w(out, options.has(RenderOptions::kOctalEscapes));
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
    if (options.has(RenderOptions::kTrimSpaces))
        while (out.size() > line_start && out.back() == ' ') out.pop_back();
}

void render_stored_line(std::span<const std::uint8_t> stored, std::uint32_t width, RenderOptions options,
                        RenderState& state, const Hyperlinks* hyperlinks, std::string& out) {
    const std::size_t line_start = out.size();
    Writer w(out, options.has(RenderOptions::kOctalEscapes));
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
    const auto keep = [&] {
        kept_size = out.size();
        if (state_moved) kept_state = state, state_moved = false;
    };
    // Any other cell than the common one below: its style written first
    // when it opens a run, its text escaped as asked. Kept out of line, so
    // that the common case stays small enough to be inlined.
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
    frozen::decode(stored.data(), stored.data() + stored.size(),
                   [&](const Pen& style, bool run_start, std::uint8_t cell_width, std::uint8_t flags, bool cluster,
                       char32_t code, std::string_view cluster_text) {
                       ++cells;
                       if (run_start) {
                           style_pending = sequences;
                           run_blank = cell_width == 1 && (flags & cell_flags::cleared) &&
                                       !(flags & cell_flags::padding) && style == Pen{};
                       }
                       if (flags & cell_flags::padding) return keep();
                       if (cluster || style_pending || !plain_ascii(code))
                           return other_cell(style, cluster, code, cluster_text);
                       // Most cells: one printable ASCII character, written as
                       // it is in every mode.
                       out.push_back(static_cast<char>(code));
                       if (!run_blank || code != ' ') keep();
                   });
    if (!keep_trailing) {
        out.resize(kept_size);
        if (state_moved) state = kept_state;
    } else if (cells < width) {
        if (sequences) {
            write_differences(w, GridCell{}, state, hyperlinks);
            state.cell = GridCell{};
        }
        out.append(width - cells, ' ');
    }
    if (state.link_open) {
        w.link_close();
        state.link_open = false;
    }
    if (options.has(RenderOptions::kTrimSpaces))
        while (out.size() > line_start && out.back() == ' ') out.pop_back();
}

std::string render_with_options(std::span<const GridCell> cells, RenderOptions options, RenderState& state,
                                const Hyperlinks* hyperlinks) {
    std::string out;
    render_with_options(cells, options, state, hyperlinks, out);
    return out;
}

}  // namespace zenk::core
