// Laying the buckets of a styled line out on its columns: trimming what does
// not fit, placing each bucket by the list's alignment and scrolling a list
// that is wider than its space around its focus.
#include <algorithm>
#include <initializer_list>

#include "renderer/format_draw_internal.hpp"

namespace zenk::render::format_draw {
namespace {

using core::StyleAlign;
using Widths = std::array<std::size_t, kBucketCount>;

// Places the parsed buckets on a canvas of fixed width. Layout first cuts the bucket widths to
// fit, then picks a placement by the list's alignment, and copies whole characters through
// overlay_bucket. Later copies overwrite earlier ones, so the drawing order decides what stays
// visible where buckets overlap. The canvas keeps wide characters intact, either complete or
// removed, and canvas_ranges then joins neighbouring cells into ranges.
std::size_t sub(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

// Widths after taking one column at a time from the first bucket of `order`
// that still has width, until the buckets of `order` fit in `total`.
Widths trimmed(const Widths& full, std::initializer_list<Bucket> order, std::size_t total) {
    // Buckets not named in the order keep their full width. With left 30, centre 20 and right 40
    // in 80 columns the excess is 10, so centre, being first, drops to 10 and the others stay
    // whole.
    Widths out = full;
    std::size_t sum = 0;
    for (Bucket b : order) sum += full[b];
    std::size_t excess = sub(sum, total);
    for (Bucket b : order) {
        const std::size_t take = std::min(out[b], excess);
        out[b] -= take;
        excess -= take;
    }
    return out;
}

// full_ holds the widths as parsed, while the local t in each placement holds the widths after
// trimming. Comparing the two tells which columns of a bucket to skip.
class Layout {
public:
    Layout(ParsedFormatDraw parsed, Canvas& canvas) : p_(std::move(parsed)), canvas_(canvas), w_(canvas.width()) {
        take_widths();
    }

    void run() {
        switch (p_.list_align) {
            case StyleAlign::None: without_list(); return;
            case StyleAlign::AbsoluteCentre: absolute_centre(); return;
            case StyleAlign::Left:
            case StyleAlign::Centre:
            case StyleAlign::Right: aligned_list(); return;
        }
    }

private:
    // Must run again whenever a bucket's cells change, or the skips and trims would use old
    // widths.
    void take_widths() {
        for (std::size_t i = 0; i < kBucketCount; ++i) full_[i] = p_.buckets[i].width;
    }

    // Copies columns [skip, skip + width) of a bucket to the canvas from
    // column x; a character cut by either edge is left out.
    void overlay_bucket(Bucket b, std::size_t x, std::size_t skip, std::size_t width) {
        if (width == 0) return;
        std::size_t column = x;
        std::size_t offset = 0;
        for (const DrawCell& cell : p_.buckets[b].cells) {
            const std::size_t start = offset;
            offset += cell.width;
            // A wide character cut by the left edge is passed over without moving column, so the
            // next one starts at x and no gap is left.
            if (start < skip) continue;
            if (offset > skip + width) break;
            // Keeps Canvas::place within its bounds, whatever position the caller worked out.
            if (column + cell.width > w_) break;
            canvas_.place(column, cell);
            column += cell.width;
        }
    }

    void first(Bucket b, std::size_t x, std::size_t width) { overlay_bucket(b, x, 0, width); }
    // Keeps the end of the bucket: 40 columns trimmed to 30 skip the first 10.
    void last(Bucket b, std::size_t x, const Widths& t) { overlay_bucket(b, x, full_[b] - t[b], t[b]); }
    void middle(Bucket b, std::size_t x, const Widths& t) {
        // Keeps the middle: 20 columns trimmed to 10 skip 10 - 5 = 5 on the left and lose as many
        // on the right.
        overlay_bucket(b, x, sub(full_[b] / 2, t[b] / 2), t[b]);
    }

    // The absolute-centre bucket cut to the line, drawn last over the middle.
    void absolute_centre_on_top() {
        const std::size_t a = std::min(full_[AbsoluteCentre], w_);
        first(AbsoluteCentre, (w_ - a) / 2, a);
    }

    void without_list() {
        const Widths t = trimmed(full_, {Centre, Right, Left}, w_);
        first(Left, 0, t[Left]);
        last(Right, sub(w_, t[Right]), t);
        // Centres in the gap between the sides, not on the line. With 80 columns, left 30, right
        // 30 and centre 10, the gap is 30 to 49 and the text starts at 30 + 10 - 5 = 35.
        middle(Centre, sub(t[Left] + sub(sub(w_, t[Right]), t[Left]) / 2, t[Centre] / 2), t);
        absolute_centre_on_top();
    }

    void aligned_list() {
        const StyleAlign align = p_.list_align;
        // Buckets named first give way first. A centred list shrinks before any text does, while a
        // left or right list gives way only after the centre text is gone.
        const Widths t = align == StyleAlign::Centre
                             ? trimmed(full_, {List, AfterList, Centre, Right, Left}, w_)
                             : trimmed(full_, {Centre, List, Right, AfterList, Left}, w_);
        if (t[List] == 0) {
            // No room for the list: what follows it joins the text of its side.
            const Bucket side = align == StyleAlign::Left ? Left : align == StyleAlign::Centre ? Centre : Right;
            p_.buckets[side].extend(p_.buckets[AfterList].slice(0, t[AfterList]));
            // The side bucket has just grown, so its width must be read again before without_list
            // trims.
            take_widths();
            without_list();
            return;
        }
        const std::size_t l = t[Left], c = t[Centre], r = t[Right], L = t[List], a = t[AfterList];
        if (align == StyleAlign::Left) {
            first(Left, 0, l);
            last(Right, sub(w_, r), t);
            first(AfterList, l + L, a);
            // The centre text is placed in what remains between the end of the after-list text and
            // the right text.
            const std::size_t k = l + L + a;
            middle(Centre, sub(k + sub(sub(w_, r), k) / 2, c / 2), t);
            overlay_list(l, L);
        } else if (align == StyleAlign::Centre) {
            // The list is centred between left and right text: with 80 columns, sides of 10 and a
            // list of 20, p is 10 + 30 - 10 = 30. Centre text then ends at p and the after-list
            // text starts at p + L.
            const std::size_t p = sub(l + sub(sub(w_, r), l) / 2, L / 2);
            first(Left, 0, l);
            last(Right, sub(w_, r), t);
            first(Centre, sub(p, c), c);
            first(AfterList, p + L, a);
            overlay_list(p, L);
        } else {
            first(Left, 0, l);
            // The after-list text sits at the right edge with the list before it, and the right
            // text moves left to make room for both.
            last(AfterList, sub(w_, a), t);
            first(Right, sub(sub(sub(w_, r), L), a), r);
            middle(Centre, sub(l + sub(sub(sub(sub(w_, r), L), a), l) / 2, c / 2), t);
            overlay_list(sub(sub(w_, L), a), L);
        }
        absolute_centre_on_top();
    }

    void absolute_centre() {
        const Widths sides = trimmed(full_, {Centre, Right, Left}, w_);
        // The sides and the middle group are trimmed separately, each against the full line, so
        // they may overlap. The middle group is drawn later and wins.
        const Widths mid = trimmed(full_, {List, AfterList, AbsoluteCentre}, w_);
        const std::size_t l = sides[Left], c = sides[Centre], r = sides[Right];
        const std::size_t L = mid[List], a = mid[AfterList], A = mid[AbsoluteCentre];
        // Text and list are centred as a pair. With 80 columns, text 10 and list 20, q is 25, the
        // text covers 25 to 34 and the list starts at 35. The after-list text follows and does not
        // count in the centring.
        const std::size_t q = sub(sub(w_, L), A) / 2;
        first(Left, 0, l);
        last(Right, sub(w_, r), sides);
        first(Centre, sub(l + sub(sub(w_, r), l) / 2, c), c);
        first(AbsoluteCentre, q, A);
        overlay_list(q + A, L);
        first(AfterList, q + A + L, a);
    }

    // The list in `width` columns from x: whole when it fits, else a window
    // around the focus with the markers where columns are hidden.
    void overlay_list(std::size_t x, std::size_t width) {
        const std::size_t full = full_[List];
        if (width == 0 || p_.buckets[List].cells.empty()) return;
        if (full <= width) {
            first(List, x, full);
            return;
        }
        const bool centred = p_.list_align == StyleAlign::Centre || p_.list_align == StyleAlign::AbsoluteCentre;
        // Without a focus, a centred list shows its middle and other lists show their beginning.
        const std::size_t fallback = centred ? full / 2 : 0;
        const std::size_t start = p_.focus_start.value_or(fallback);
        const std::size_t end = p_.focus_end.value_or(fallback);
        const std::size_t focus = end >= start ? start + (end - start) / 2 : start;
        // Puts the focus midpoint in the middle of the window. With a list of 100 in 20 columns
        // and focus 50 to 60, the midpoint is 55 and the window starts at 45.
        std::size_t window = sub(focus, width / 2);
        // Near the end the window is pulled back so it stays full: a midpoint of 95 would start it
        // at 85, and it becomes 80.
        if (window + width > full) window = full - width;

        std::size_t list_x = x;
        std::size_t skip = window;
        std::size_t remaining = width;
        const std::size_t left_marker = full_[LeftMarker];
        // The marker covers the window's first columns. skip grows by the same amount as list_x,
        // so the list text still showing does not shift. A marker as wide as the space or wider is
        // left out.
        if (window != 0 && left_marker < width) {
            first(LeftMarker, x, left_marker);
            list_x += left_marker;
            skip += left_marker;
            remaining -= left_marker;
        }
        const std::size_t right_marker = full_[RightMarker];
        // Shown only when columns are hidden on the right and the marker leaves at least one
        // column for the list.
        if (window + width < full && right_marker < remaining) {
            first(RightMarker, x + width - right_marker, right_marker);
            remaining -= right_marker;
        }
        overlay_bucket(List, list_x, skip, remaining);
    }

    ParsedFormatDraw p_;
    Canvas& canvas_;
    std::size_t w_;
    Widths full_{};
};

}  // namespace

// Each column starts as a drawn space in the blank style with no range, so columns no bucket
// reaches still carry the line's colours.
Canvas::Canvas(std::size_t width, const core::Style& blank) {
    CanvasCell space;
    space.kind = CanvasCell::Kind::Drawn;
    space.cell = DrawCell{" ", blank, RangeKey{}, 1};
    cells_.assign(width, space);
}

void Canvas::clear_column(std::size_t column) {
    CanvasCell& at = cells_[column];
    if (at.kind == CanvasCell::Kind::Empty) return;
    // A continuation leads back to its head, so clearing either half of a wide character removes
    // both.
    const std::size_t head = at.kind == CanvasCell::Kind::Continuation ? at.head : column;
    const std::size_t span = cells_[head].kind == CanvasCell::Kind::Drawn ? cells_[head].cell.width : 1;
    for (std::size_t i = head; i < head + span && i < cells_.size(); ++i) {
        if (i == head || (cells_[i].kind == CanvasCell::Kind::Continuation && cells_[i].head == head)) {
            cells_[i] = CanvasCell{};
        }
    }
}

void Canvas::place(std::size_t column, const DrawCell& cell) {
    // Each column is cleared before writing, so no half of an old character is left. Placing a
    // narrow cell on column 5 of a wide one at 4 and 5 also empties column 4.
    for (std::size_t i = column; i < column + cell.width; ++i) clear_column(i);
    CanvasCell& head = cells_[column];
    head.kind = CanvasCell::Kind::Drawn;
    head.cell = cell;
    for (std::size_t i = column + 1; i < column + cell.width; ++i) {
        cells_[i].kind = CanvasCell::Kind::Continuation;
        cells_[i].head = column;
    }
}

std::vector<FormatRange> Canvas::ranges() const { return canvas_ranges(cells_); }

// Walks the columns once, opening a run at the first cell with a range and closing it where the
// range changes or stops. Both ends of a range are inclusive.
std::vector<FormatRange> canvas_ranges(const std::vector<CanvasCell>& cells) {
    using K = core::StyleRange::Kind;
    std::vector<FormatRange> ranges;
    std::optional<RangeKey> run;
    std::size_t run_first = 0;
    const auto close = [&](std::size_t last) {
        // Runs that reach past column 65535 are dropped, since their ends would not fit in 16
        // bits.
        if (run && run_first < 65536 && last < 65536) {
            ranges.push_back(FormatRange{run->kind, run->argument, static_cast<std::uint16_t>(run_first),
                                         static_cast<std::uint16_t>(last), 0});
        }
        run.reset();
    };
    const auto same_run = [](const RangeKey& a, const RangeKey& b) {
        if (a.kind != b.kind) return false;
        // Left, right and user ranges join on kind alone; others need the same argument, so window
        // 1 next to window 2 gives two ranges.
        return a.kind == K::Left || a.kind == K::Right || a.kind == K::User || a.argument == b.argument;
    };
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const CanvasCell& cell = cells[i];
        RangeKey key;
        if (cell.kind == CanvasCell::Kind::Drawn) key = cell.cell.range;
        if (cell.kind == CanvasCell::Kind::Continuation) key = cells[cell.head].cell.range;
        if (key.kind == K::None) {
            // An open run began at an earlier column, so i is at least 1 and i - 1 cannot wrap.
            if (run) close(i - 1);
            continue;
        }
        if (run && same_run(*run, key)) continue;
        if (run) close(i - 1);
        run = key;
        run_first = i;
    }
    // A run that reaches the last column meets no change of range in the loop, so it is closed
    // here.
    if (run) close(cells.size() - 1);
    return ranges;
}

void layout(ParsedFormatDraw parsed, Canvas& canvas) { Layout(std::move(parsed), canvas).run(); }

}  // namespace zenk::render::format_draw
