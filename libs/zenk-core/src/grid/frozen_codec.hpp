// The encoding of frozen history lines (see frozen_line.hpp).
//
// A line is a sequence of runs. A run is a header byte, an optional flags
// byte, an optional style, a count and that many items:
//   header bits 0-1  width of every cell of the run
//          bit 2     items are clusters (a length and that many bytes); else
//                    each item is one code point in UTF-8
//          bit 3     each item is followed by width - 1 padding cells (" ",
//                    width 0, the padding flag plus the item's selected flag,
//                    the same style)
//          bit 4     a style follows; else the default style
//          bit 5     a flags byte follows; else bit 6 set means "cleared"
//                    and bit 6 clear means no flags
//   style: a mask byte (fg, bg, us, link, attributes present) and the
//          present fields, little-endian (4, 4, 4, 4 and 2 bytes)
//   count: unsigned LEB128, at least 1
// Trailing cells that equal the implied blank are not written.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "zenk/text/utf8.hpp"
#include "zenk/core/grid/grid_cell.hpp"
#include "zenk/core/grid/pen.hpp"
#include "zenk/core/grid/stored_cell.hpp"

namespace zenk::core::frozen {

inline constexpr std::uint8_t kCluster = 0x04;
inline constexpr std::uint8_t kPadded = 0x08;
inline constexpr std::uint8_t kStyle = 0x10;
inline constexpr std::uint8_t kFlagsByte = 0x20;
inline constexpr std::uint8_t kCleared = 0x40;

// One cell as the encoder sees it.
struct CellParts {
    std::uint8_t width = 1;
    std::uint8_t flags = 0;
    bool cluster = false;
    char32_t code = ' ';         // when not a cluster
    std::string_view text;       // when a cluster
};

// A byte buffer written through a position; its size only grows, so
// reusing it costs no clearing.
class Output {
public:
    explicit Output(std::vector<std::uint8_t>& buffer) : buffer_(buffer) {}

    // Room for `n` more bytes; returns where to write them.
    std::uint8_t* reserve(std::size_t n) {
        if (pos_ + n > buffer_.size()) buffer_.resize(std::max(buffer_.size() * 2, pos_ + n + 64));
        return buffer_.data() + pos_;
    }
    void advance(std::size_t n) { pos_ += n; }
    void push_back(std::uint8_t b) {
        *reserve(1) = b;
        ++pos_;
    }
    std::span<const std::uint8_t> bytes() const { return {buffer_.data(), pos_}; }

private:
    std::vector<std::uint8_t>& buffer_;
    std::size_t pos_ = 0;
};

inline void put_varint(Output& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

inline std::uint64_t get_varint(const std::uint8_t*& p) {
    std::uint64_t v = 0;
    for (unsigned shift = 0;; shift += 7) {
        const std::uint8_t b = *p++;
        v |= std::uint64_t{b & 0x7Fu} << shift;
        if (b < 0x80) return v;
    }
}

inline void put_u32(Output& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline std::uint32_t get_u32(const std::uint8_t*& p) {
    const std::uint32_t v = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
                            (std::uint32_t{p[3]} << 24);
    p += 4;
    return v;
}

inline void put_style(Output& out, const Pen& pen) {
    constexpr Colour d = colour::default_colour;
    const std::uint8_t mask = static_cast<std::uint8_t>((pen.fg != d ? 1 : 0) | (pen.bg != d ? 2 : 0) |
                                                        (pen.us != d ? 4 : 0) | (pen.link != 0 ? 8 : 0) |
                                                        (pen.attributes != 0 ? 16 : 0));
    out.push_back(mask);
    if (mask & 1) put_u32(out, static_cast<std::uint32_t>(pen.fg));
    if (mask & 2) put_u32(out, static_cast<std::uint32_t>(pen.bg));
    if (mask & 4) put_u32(out, static_cast<std::uint32_t>(pen.us));
    if (mask & 8) put_u32(out, pen.link);
    if (mask & 16) {
        out.push_back(static_cast<std::uint8_t>(pen.attributes));
        out.push_back(static_cast<std::uint8_t>(pen.attributes >> 8));
    }
}

inline Pen get_style(const std::uint8_t*& p) {
    Pen pen;
    const std::uint8_t mask = *p++;
    if (mask & 1) pen.fg = static_cast<Colour>(get_u32(p));
    if (mask & 2) pen.bg = static_cast<Colour>(get_u32(p));
    if (mask & 4) pen.us = static_cast<Colour>(get_u32(p));
    if (mask & 8) pen.link = get_u32(p);
    if (mask & 16) {
        pen.attributes = static_cast<Attributes>(p[0] | (p[1] << 8));
        p += 2;
    }
    return pen;
}

// Passes over a stored style without reading it: its mask, then four bytes
// for each colour and the link present and two for the attributes.
inline void skip_style(const std::uint8_t*& p) {
    const std::uint8_t mask = *p++;
    p += 4 * static_cast<unsigned>(std::popcount(static_cast<unsigned>(mask & 0x0F))) + ((mask & 0x10) ? 2 : 0);
}

// UTF-8 written by put_code only, so no validation is needed.
inline char32_t get_code(const std::uint8_t*& p) {
    const std::uint8_t b = *p;
    if (b < 0x80) {
        ++p;
        return b;
    }
    if (b < 0xE0) {
        const char32_t c = (char32_t{b & 0x1Fu} << 6) | (p[1] & 0x3Fu);
        p += 2;
        return c;
    }
    if (b < 0xF0) {
        const char32_t c = (char32_t{b & 0x0Fu} << 12) | (char32_t{p[1] & 0x3Fu} << 6) | (p[2] & 0x3Fu);
        p += 3;
        return c;
    }
    const char32_t c = (char32_t{b & 0x07u} << 18) | (char32_t{p[1] & 0x3Fu} << 12) |
                       (char32_t{p[2] & 0x3Fu} << 6) | (p[3] & 0x3Fu);
    p += 4;
    return c;
}

inline void put_code(Output& out, char32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<std::uint8_t>(code));
        return;
    }
    std::uint8_t* p = out.reserve(4);
    out.advance(zenk::text::write_utf8(code, reinterpret_cast<char*>(p)));
}

inline void put_bytes(Output& out, std::string_view text) {
    std::uint8_t* p = out.reserve(text.size());
    std::memcpy(p, text.data(), text.size());
    out.advance(text.size());
}

// A run header, its flags byte and its style.
inline void put_run_header(Output& out, std::uint8_t width, std::uint8_t flags, bool cluster, bool padded,
                           const Pen& style) {
    std::uint8_t header = width & 3;
    if (cluster) header |= kCluster;
    if (padded) header |= kPadded;
    const bool styled = !(style == Pen{});
    if (styled) header |= kStyle;
    if (flags == cell_flags::cleared)
        header |= kCleared;
    else if (flags != 0)
        header |= kFlagsByte;
    out.push_back(header);
    if (header & kFlagsByte) out.push_back(flags);
    if (styled) put_style(out, style);
}

// Encodes cells 0 .. source.size() - 1 into `out`. Source gives parts(i)
// (CellParts), style(i) (a Pen) and same_style(i, j).
template <typename Source>
void encode(const Source& source, Output& out) {
    std::size_t n = source.size();
    // Trailing implied blanks are left out.
    while (n > 0) {
        const CellParts c = source.parts(n - 1);
        if (c.cluster || c.code != ' ' || c.width != 1 || c.flags != cell_flags::cleared ||
            !(source.style(n - 1) == Pen{}))
            break;
        --n;
    }
    // Whether cells i + 1 .. i + width - 1 are the plain padding of cell i.
    const auto padded_at = [&](std::size_t i, const CellParts& c) {
        if (c.width < 2 || (c.flags & cell_flags::padding)) return false;
        const std::uint8_t want = cell_flags::padding | (c.flags & cell_flags::selected);
        for (std::size_t k = 1; k < c.width; ++k) {
            if (i + k >= n || !source.same_style(i, i + k)) return false;
            const CellParts p = source.parts(i + k);
            if (p.cluster || p.code != ' ' || p.width != 0 || p.flags != want) return false;
        }
        return true;
    };
    std::size_t i = 0;
    while (i < n) {
        const CellParts first = source.parts(i);
        const bool padded = padded_at(i, first);
        const std::size_t step = padded ? first.width : 1;
        std::size_t count = 1;
        std::size_t j = i + step;
        while (j < n && source.same_style(i, j)) {
            const CellParts c = source.parts(j);
            if (c.width != first.width || c.flags != first.flags || c.cluster != first.cluster) break;
            if (padded != padded_at(j, c)) break;
            ++count;
            j += step;
        }
        put_run_header(out, first.width, first.flags, first.cluster, padded, source.style(i));
        put_varint(out, count);
        for (std::size_t k = 0, at = i; k < count; ++k, at += step) {
            const CellParts c = source.parts(at);
            if (c.cluster) {
                put_varint(out, c.text.size());
                put_bytes(out, c.text);
            } else {
                put_code(out, c.code);
            }
        }
        i = j;
    }
}

// Calls sink(style, run_start, width, flags, cluster, code, text) for every
// encoded cell, padding cells included; `style` stays the same object for
// the cells of one run, and run_start is true for a run's first cell.
template <typename Sink>
void decode(const std::uint8_t* p, const std::uint8_t* end, Sink&& sink) {
    while (p < end) {
        const std::uint8_t header = *p++;
        std::uint8_t flags = 0;
        if (header & kFlagsByte)
            flags = *p++;
        else if (header & kCleared)
            flags = cell_flags::cleared;
        const Pen style = (header & kStyle) ? get_style(p) : Pen{};
        const std::uint64_t count = get_varint(p);
        const std::uint8_t width = header & 3;
        const std::uint8_t padding_flags = cell_flags::padding | (flags & cell_flags::selected);
        bool run_start = true;
        for (std::uint64_t k = 0; k < count; ++k) {
            if (header & kCluster) {
                const auto length = static_cast<std::size_t>(get_varint(p));
                sink(style, run_start, width, flags, true, char32_t{0},
                     std::string_view(reinterpret_cast<const char*>(p), length));
                p += length;
            } else {
                sink(style, run_start, width, flags, false, get_code(p), std::string_view());
            }
            run_start = false;
            if (header & kPadded) {
                for (std::uint8_t w = 1; w < width; ++w)
                    sink(style, false, std::uint8_t{0}, padding_flags, false, char32_t{' '}, std::string_view());
            }
        }
    }
}

}  // namespace zenk::core::frozen
