// Reading "#[...]" directives into buckets, and the entry points of styled
// format drawing.
#include "zenk/render/renderer/format_draw.hpp"

#include "renderer/cursor_position.hpp"
#include "renderer/format_draw_internal.hpp"
#include "zenk/core/formats/expand.hpp"
#include "zenk/core/utf8/text_cell.hpp"
#include "zenk/render/renderer/style_encoding.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::render {
namespace format_draw {
namespace {

using core::StyleAlign;
using core::StyleList;

// Reads text with "#[...]" directives into styled cells and turns a laid-out line into terminal
// output. parse_expanded_styles feeds characters and directives to a ParseState, which sorts cells
// into buckets by alignment and list position. format_draw_line hands those buckets to the layout
// and collects the canvas cells and ranges as a FormattedLine, which render_formatted_line writes
// out at a position. Control characters are dropped while reading, so text cannot bring its own
// escape sequences to the terminal. Truncation works on the markup itself and does not build
// cells.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// Takes just the colours and attributes, the part of a style that serves as defaults; alignment,
// list and range are not carried along.
core::StyleBase colours_of(const core::Style& style) {
    return core::StyleBase{style.fg, style.bg, style.us, style.attributes};
}

// Focus and markers count only while Inside. After does not stop a later list=on from opening the
// list again.
enum class ListState : std::uint8_t { Before, Inside, After };

// Holds the running style, the defaults that directives refer to, and the bucket that receives the
// next character. The utf8 config is kept by reference and must outlive the state.
class ParseState {
public:
    ParseState(const core::Style& base, const core::Utf8Config& utf8)
        : current_(base), defaults_(colours_of(base)), base_colours_(colours_of(base)), utf8_(utf8) {
        // Indexed by StyleAlign, so the order must match that enum. Unaligned text shares the left
        // bucket.
        align_to_bucket_ = {Left, Left, Centre, Right, AbsoluteCentre};
    }

    const core::Style& current() const { return current_; }

    void push_char(char32_t cp) {
        std::string text;
        text::append_utf8(text, cp);
        const std::size_t width = core::text_width(text, utf8_);
        DrawBucket& bucket = parsed_.buckets[bucket_];
        if (width == 0) {
            // A zero-width character such as a combining mark joins the cell before it and adds no
            // columns. At the start of a bucket there is nothing to join, and it is dropped.
            if (!bucket.cells.empty()) bucket.cells.back().text += text;
            return;
        }
        bucket.push(DrawCell{std::move(text), current_, RangeKey::of(current_.range),
                             static_cast<std::uint8_t>(width > 255 ? 255 : width)});
    }

    void apply_directive(std::string_view directive) {
        // Taken before parsing because style_parse changes current_, and push and set need the
        // colours in force before this directive.
        const core::StyleBase saved = colours_of(current_);
        // A directive that does not parse changes neither the defaults nor the bucket.
        if (!core::style_parse(current_, defaults_, directive)) return;

        // Fill belongs to the whole line: the last one named wins, and going back to the default
        // colour does not remove it.
        if (current_.fill != core::colour::default_colour) parsed_.fill = current_.fill;

        // Push is not a stack. It replaces the defaults, and pop goes straight back to the base
        // colours however many pushes came before. Set replaces the base as well, so a later pop
        // returns to the new one.
        switch (current_.default_action) {
            case core::StyleDefaultAction::Push: defaults_ = saved; break;
            case core::StyleDefaultAction::Pop: defaults_ = base_colours_; break;
            case core::StyleDefaultAction::Set: base_colours_ = defaults_ = saved; break;
            case core::StyleDefaultAction::None: break;
        }
        // current_ carries over to the next directive, so an action left in place would be carried
        // out again there.
        current_.default_action = core::StyleDefaultAction::None;

        const std::size_t list_width = parsed_.buckets[List].width;
        switch (current_.list) {
            case StyleList::On:
                if (list_state_ != ListState::Inside) {
                    list_state_ = ListState::Inside;
                    // The alignment is fixed on entering the list; a further list=on inside it
                    // does not move the list.
                    parsed_.list_align = current_.align;
                }
                // A repeated list=on ends an open focus. If the focus began at list column 10 and
                // 4 columns followed, it spans 10 to 14.
                if (parsed_.focus_start && !parsed_.focus_end) parsed_.focus_end = list_width;
                bucket_ = List;
                break;
            case StyleList::None:
                if (list_state_ == ListState::Inside) {
                    if (parsed_.focus_start && !parsed_.focus_end) parsed_.focus_end = list_width;
                    // From here on, text with the list's alignment goes to the bucket after the
                    // list, not back in front of it. For a left list this covers unaligned text
                    // too.
                    align_to_bucket_[static_cast<std::size_t>(parsed_.list_align)] = AfterList;
                    if (parsed_.list_align == StyleAlign::Left) {
                        align_to_bucket_[static_cast<std::size_t>(StyleAlign::None)] = AfterList;
                    }
                    list_state_ = ListState::After;
                }
                bucket_ = align_to_bucket_[static_cast<std::size_t>(current_.align)];
                break;
            case StyleList::Focus:
                // Only the first focus in the list counts. It records a column and leaves the
                // current bucket alone.
                if (list_state_ == ListState::Inside && !parsed_.focus_start) parsed_.focus_start = list_width;
                break;
            case StyleList::LeftMarker:
            case StyleList::RightMarker: {
                const Bucket marker = current_.list == StyleList::LeftMarker ? LeftMarker : RightMarker;
                // Only the first text for each marker is kept: once its bucket has cells, a later
                // marker directive is ignored.
                if (list_state_ == ListState::Inside && parsed_.buckets[marker].cells.empty()) {
                    // A focus still open when a marker starts is dropped, so a later focus can
                    // take its place.
                    if (parsed_.focus_start && !parsed_.focus_end) parsed_.focus_start.reset();
                    bucket_ = marker;
                }
                break;
            }
        }
    }

    ParsedFormatDraw finish() && { return std::move(parsed_); }

private:
    ParsedFormatDraw parsed_;
    core::Style current_;
    core::StyleBase defaults_;
    core::StyleBase base_colours_;
    ListState list_state_ = ListState::Before;
    Bucket bucket_ = Left;
    std::array<Bucket, 5> align_to_bucket_{};  // by StyleAlign
    const core::Utf8Config& utf8_;
};

}  // namespace

DrawBucket DrawBucket::slice(std::size_t skip, std::size_t span) const {
    DrawBucket out;
    std::size_t offset = 0;
    for (const DrawCell& cell : cells) {
        const std::size_t start = offset;
        offset += cell.width;
        // With cells of width 1, 2 and 1, a slice of 2 columns from column 2 keeps only the last
        // cell, so the result can be narrower than asked for.
        if (start < skip) continue;
        if (offset > skip + span) break;
        out.push(cell);
    }
    return out;
}

// The other bucket must not be this one, since pushing may move the cells being read.
void DrawBucket::extend(const DrawBucket& other) {
    for (const DrawCell& cell : other.cells) push(cell);
}

ParsedFormatDraw parse_expanded_styles(std::string_view text, const core::Style& base,
                                       const core::Utf8Config& utf8) {
    ParseState state(base, utf8);
    std::size_t pos = 0;
    const std::size_t n = text.size();
    while (pos < n) {
        if (text[pos] != '#') {
            std::size_t bad = 1;
            const auto decoded = text::decode_scalar(text, pos, &bad);
            // Bytes that do not decode become one replacement character, and reading goes on after
            // the bad length.
            const char32_t cp = decoded ? decoded->scalar : text::kReplacementCharacter;
            pos += decoded ? decoded->length : bad;
            if (!is_control(cp)) state.push_char(cp);
            continue;
        }
        if (pos + 1 == n) {
            state.push_char(U'#');
            break;
        }
        if (text[pos + 1] != '[') {
            std::size_t run_end = pos;
            while (run_end < n && text[run_end] == '#') ++run_end;
            const std::size_t run = run_end - pos;
            if (run_end == n || text[run_end] != '[') {
                // Without a "[" behind them, pairs collapse to one "#" and an odd one left over is
                // drawn as well, so "###" gives "##".
                for (std::size_t i = 0; i < (run + 1) / 2; ++i) state.push_char(U'#');
                pos = run_end;
            } else if (run % 2 == 0) {
                // An even run escapes the bracket: "##[" draws "#[" and opens no directive.
                if (!state.current().ignore) {
                    for (std::size_t i = 0; i < run / 2; ++i) state.push_char(U'#');
                    state.push_char(U'[');
                }
                pos = run_end + 1;
            } else {
                if (!state.current().ignore) {
                    for (std::size_t i = 0; i < run / 2; ++i) state.push_char(U'#');
                }
                // With "###[" the first two give one "#", and the next pass starts on "#[" and
                // reads it as a directive.
                pos = run_end - 1;  // the last "#" opens a directive
            }
            continue;
        }
        // "#["
        if (state.current().ignore) {
            // Under ignore the "#" is plain text and so is what follows. No directive is applied
            // any more, so ignore lasts to the end of the text.
            state.push_char(U'#');
            ++pos;
            continue;
        }
        const std::string_view rest = text.substr(pos + 2);
        const auto close = core::formats::format_skip_delimiter(rest, "]");
        // A directive that is never closed ends the reading, and the rest of the text is not
        // drawn.
        if (!close) break;
        state.apply_directive(rest.substr(0, *close));
        pos += 2 + *close + 1;
    }
    return std::move(state).finish();
}

}  // namespace format_draw

// The number is kept only for the kinds that use it; for others it is zeroed so that a leftover
// value cannot make equal keys differ.
RangeKey RangeKey::of(const core::StyleRange& range) {
    using K = core::StyleRange::Kind;
    switch (range.kind) {
        case K::Pane:
        case K::Window:
        case K::Session:
        case K::Control: return {range.kind, range.number};
        default: return {range.kind, 0};
    }
}

FormattedLine format_draw_line(std::string_view text, const core::Style& base, std::size_t width,
                               const core::Utf8Config& utf8) {
    FormattedLine line;
    line.blank_style = base;
    if (width == 0) return line;
    format_draw::ParsedFormatDraw parsed = format_draw::parse_expanded_styles(text, base, utf8);
    // Fill must be in the blank style before the canvas is built, because the canvas copies that
    // style into each column.
    if (parsed.fill) line.blank_style.fill = *parsed.fill;
    format_draw::Canvas canvas(width, line.blank_style);
    format_draw::layout(std::move(parsed), canvas);
    // The ranges must be read before take_cells moves the cells out of the canvas.
    line.ranges = canvas.ranges();
    line.cells = std::move(canvas).take_cells();
    line.width = width;
    return line;
}

std::string truncate_markup_to_width(std::string_view text, std::size_t max_width, const core::Utf8Config& utf8) {
    std::string out;
    std::size_t used = 0;
    std::size_t pos = 0;
    const std::size_t n = text.size();
    while (pos < n) {
        if (text[pos] != '#') {
            const std::size_t end = std::min(text.find('#', pos), n);
            const std::string_view run = text.substr(pos, end - pos);
            // used never exceeds max_width, which this unsigned subtraction relies on.
            const std::string kept = core::truncate_to_width(run, max_width - used, utf8);
            used += core::text_width(kept, utf8);
            out += kept;
            // A shortened run means the width is used up, so later directives are dropped too:
            // "#[bold]abc" cut to 2 gives "#[bold]ab".
            if (kept.size() < run.size()) break;
            pos = end;
            continue;
        }
        if (pos + 1 < n && text[pos + 1] == '[') {
            const auto close = core::formats::format_skip_delimiter(text.substr(pos + 2), "]");
            if (!close) break;
            // Directives are copied whole and cost no width, so a cut never falls inside one.
            out += text.substr(pos, 2 + *close + 1);
            pos += 2 + *close + 1;
            continue;
        }
        // "##", or a "#" that opens nothing: one "#" drawn.
        if (used + 1 > max_width) break;
        // "##" stays two bytes in the output but counts as the single column it draws.
        const std::size_t length = pos + 1 < n && text[pos + 1] == '#' ? 2 : 1;
        out += text.substr(pos, length);
        used += 1;
        pos += length;
    }
    return out;
}

// Adds up all buckets, list markers included, with no limit from a line width.
std::size_t format_draw_content_width(std::string_view text, const core::Style& base,
                                      const core::Utf8Config& utf8) {
    const format_draw::ParsedFormatDraw parsed = format_draw::parse_expanded_styles(text, base, utf8);
    std::size_t total = 0;
    for (const auto& bucket : parsed.buckets) total += bucket.width;
    return total;
}

// Removes at most one plain space of width 1; otherwise the line is returned as it is.
// Continuation cells store their head's column, so each moves down by one, and the ranges are
// worked out again for the shifted columns.
FormattedLine FormattedLine::trim_leading_ascii_space() const {
    if (cells.empty()) return *this;
    const CanvasCell& first = cells.front();
    if (first.kind != CanvasCell::Kind::Drawn || first.cell.text != " " || first.cell.width != 1) return *this;
    FormattedLine out;
    out.blank_style = blank_style;
    out.cells.assign(cells.begin() + 1, cells.end());
    for (CanvasCell& cell : out.cells)
        if (cell.kind == CanvasCell::Kind::Continuation) --cell.head;  // heads are never column 0 here
    out.width = width == 0 ? 0 : width - 1;
    out.ranges = format_draw::canvas_ranges(out.cells);
    return out;
}

std::string FormattedLine::text() const {
    std::string out;
    for (const CanvasCell& cell : cells) {
        if (cell.kind == CanvasCell::Kind::Drawn) out += cell.cell.text;
        // Empty columns become spaces so later text keeps its column; a continuation adds nothing
        // because its head already gave the whole character.
        if (cell.kind == CanvasCell::Kind::Empty) out += ' ';
    }
    return out;
}

void render_formatted_line(std::string& out, std::uint16_t x, std::uint16_t y, const FormattedLine& line) {
    if (line.width == 0) return;
    out += "\x1b" "7\x1b[0m";
    append_cursor_position(out, y, x);
    const core::Style* previous = nullptr;
    for (const CanvasCell& cell : line.cells) {
        // The terminal has already moved past these columns when it drew the wide character.
        if (cell.kind == CanvasCell::Kind::Continuation) continue;
        const bool drawn = cell.kind == CanvasCell::Kind::Drawn;
        const core::Style& style = drawn ? cell.cell.style : line.blank_style;
        // Style codes are written only where the style changes, after a reset, so attributes of
        // the previous style do not linger. The pointer refers into the line, which outlives the
        // loop.
        if (previous == nullptr || !(*previous == style)) {
            if (previous != nullptr) out += "\x1b[0m";
            append_style_sgr(out, style, true);
            previous = &style;
        }
        if (drawn) {
            out += cell.cell.text;
        } else {
            out += ' ';
        }
    }
    out += "\x1b[0m\x1b" "8";
}

}  // namespace zenk::render
