#include "zenk/core/grid/grid.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "grid/ascii_run_bytes.hpp"
#include "grid/frozen_codec.hpp"
#include "zenk/text/utf8.hpp"
#include "zenk/core/grid/line_clock.hpp"

namespace zenk::core {
namespace {

// Tables are compacted once they pass this size and twice what was in use
// after the last compaction.
constexpr std::uint32_t kMinTableBudget = 4096;

// A name for a grid's tables no other grid's tables have had.
std::uint64_t new_tables_name() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The character when `text` is exactly one well-formed character.
std::optional<char32_t> single_character(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t pos = 0;
    const char32_t first = zenk::text::decode_next_lossy(text, pos);
    if (pos != text.size()) return std::nullopt;
    if (first == zenk::text::kReplacementCharacter && text != "\xEF\xBF\xBD") return std::nullopt;
    return first;
}

// A visible line's cells as the frozen encoder sees them.
struct StoredSource {
    std::span<const StoredCell> cells;
    const StyleTable& styles;
    const ClusterTable& clusters;

    std::size_t size() const { return cells.size(); }
    frozen::CellParts parts(std::size_t i) const {
        const StoredCell c = cells[i];
        frozen::CellParts p{c.width(), c.flags(), c.is_cluster(), ' ', {}};
        if (p.cluster)
            p.text = clusters[c.cluster_number()];
        else
            p.code = c.code();
        return p;
    }
    const Pen& style(std::size_t i) const { return styles[cells[i].style]; }
    bool same_style(std::size_t i, std::size_t j) const { return cells[i].style == cells[j].style; }
};

// GridCells (reflowed lines) as the frozen encoder sees them.
struct GridCellSource {
    std::span<const GridCell> cells;

    std::size_t size() const { return cells.size(); }
    frozen::CellParts parts(std::size_t i) const {
        const GridCell& c = cells[i];
        const std::string_view text = c.text();
        frozen::CellParts p{static_cast<std::uint8_t>(c.width), static_cast<std::uint8_t>(c.flags), false, ' ', {}};
        if (text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80) {
            p.code = static_cast<unsigned char>(text[0]);
            return p;
        }
        if (const auto code = single_character(text)) {
            p.code = *code;
        } else {
            p.cluster = true;
            p.text = text;
        }
        return p;
    }
    Pen style(std::size_t i) const { return cells[i].style(); }
    bool same_style(std::size_t i, std::size_t j) const {
        const GridCell& a = cells[i];
        const GridCell& b = cells[j];
        return a.fg == b.fg && a.bg == b.bg && a.us == b.us && a.link == b.link && a.attributes == b.attributes;
    }
};

GridCell make_grid_cell(const Pen& style, std::uint8_t width, std::uint8_t flags, bool cluster, char32_t code,
                        std::string_view text) {
    GridCell c;
    c.set_style(style);
    c.width = width & 3;
    c.flags = flags & 0x3F;
    if (cluster)
        c.set_text(text);
    else
        c.set_char(code);
    return c;
}

// Lays logical lines out at a new width as their cells stream in, so that a
// reflow never gathers a whole logical line (which may span the entire
// history) in one place. `emit` gets each finished line's cells (only those
// written; the rest of the line is blank) and flags.
template <typename Emit>
class Reflower {
public:
    Reflower(std::uint32_t width, Emit emit) : width_(width), emit_(std::move(emit)) {}

    void begin(std::uint8_t flags) {
        cells_.clear();
        flags_ = flags;
    }

    void add(const GridCell& cell) {
        const std::uint32_t cell_width = std::max<std::uint32_t>(cell.width, 1);
        const bool fits = cell_width <= width_;
        const std::uint32_t advance = fits ? cell_width : 1;
        if (!cells_.empty() && cells_.size() + advance > width_) {
            emit_(std::span<const GridCell>(cells_), static_cast<std::uint8_t>(flags_ | line_flags::wrapped));
            cells_.clear();
            flags_ = 0;
        }
        // A character wider than the whole line would stick out of it: it
        // becomes a blank, as a wide character pushed against the right edge
        // does.
        cells_.push_back(fits ? cell : GridCell());
        for (std::uint32_t k = 1; k < advance; ++k) cells_.push_back(GridCell::padding_for(cell));
    }

    void end() {
        emit_(std::span<const GridCell>(cells_), static_cast<std::uint8_t>(flags_ & ~line_flags::wrapped));
        cells_.clear();
    }

private:
    std::uint32_t width_;
    Emit emit_;
    std::vector<GridCell> cells_;
    std::uint8_t flags_ = 0;
};

}  // namespace

Grid::Grid(std::uint32_t width, std::uint32_t height, std::uint64_t history_limit, Clock clock)
    : history_(history_limit),
      history_limit_(history_limit),
      width_(std::max<std::uint32_t>(width, 1)),
      clock_(std::move(clock)),
      style_budget_(kMinTableBudget),
      cluster_budget_(kMinTableBudget),
      tables_(new_tables_name()) {
    const std::int64_t t = now();
    height = std::max<std::uint32_t>(height, 1);
    lines_.resize(height);
    for (GridLine& line : lines_) line.time = t;
    order_lines();
}

Grid Grid::copy() const {
    Grid copied(*this);
    copied.tables_ = new_tables_name();
    return copied;
}

std::int64_t Grid::read_clock() const { return clock_ ? clock_() : local_time_now(); }

void Grid::order_lines() {
    // The rows as they were last put in order (lines_ may have grown or
    // shrunk since, while a resize moves lines).
    const std::size_t rows = rows_.size() / 2;
    bool ordered = rows == lines_.size();
    for (std::uint32_t y = 0; ordered && y < rows; ++y) ordered = rows_[row0_ + y] == y;
    if (!ordered && rows == lines_.size()) {
        std::vector<GridLine> in_order;
        in_order.reserve(lines_.size());
        for (std::uint32_t y = 0; y < rows; ++y) in_order.push_back(std::move(lines_[rows_[row0_ + y]]));
        lines_ = std::move(in_order);
    }
    rows_.assign(2 * lines_.size(), 0);
    row0_ = 0;
    for (std::uint32_t y = 0; y < lines_.size(); ++y) rows_[y] = y;
    row_revisions_.assign(lines_.size(), ++revision_);
}

void Grid::touch_rows(std::uint32_t first, std::uint32_t last) {
    if (lines_.empty() || first > last) return;
    last = std::min<std::uint32_t>(last, height() - 1);
    ++revision_;
    std::fill(row_revisions_.begin() + first, row_revisions_.begin() + last + 1, revision_);
}

// --- Reading ------------------------------------------------------------------

std::optional<LineInfo> Grid::line_info(std::size_t index) const {
    if (index < history_.size()) return LineInfo{history_[index].time, history_[index].flags};
    index -= history_.size();
    if (index >= lines_.size()) return std::nullopt;
    const GridLine& l = line(static_cast<std::uint32_t>(index));
    return LineInfo{l.time, l.flags};
}

bool Grid::read_line(std::size_t index, std::vector<GridCell>& cells, bool to_width) const {
    cells.clear();
    if (index < history_.size()) {
        read_frozen(history_[index], cells);
    } else if (index - history_.size() < lines_.size()) {
        const GridLine& line = this->line(static_cast<std::uint32_t>(index - history_.size()));
        // Made in place: a followed pane's rows are read after every burst
        // of output, and building each cell and copying it in cost more
        // than the rest of reading the row.
        const std::size_t used = line.cells.size();
        cells.resize(used);
        GridCell* out = cells.data();
        for (std::size_t i = 0; i < used; ++i) expand_into(line.cells[i], out[i]);
    } else {
        return false;
    }
    if (to_width && cells.size() < width_) cells.resize(width_);
    return true;
}

std::string Grid::render_text(std::size_t index) const {
    std::vector<GridCell> cells;
    std::string out;
    if (!read_line(index, cells, false)) return out;
    for (const GridCell& c : cells)
        if (!c.is_padding()) out += c.text();
    const auto end = out.find_last_not_of(' ');
    out.resize(end == std::string::npos ? 0 : end + 1);
    return out;
}

// --- Cells --------------------------------------------------------------------

GridCell Grid::expand(StoredCell cell) const {
    GridCell c;
    expand_into(cell, c);
    return c;
}

std::uint32_t Grid::intern_style(const Pen& pen) {
    if (styles_.size() >= style_budget_) compact_tables();
    last_pen_style_ = styles_.intern(pen);
    last_pen_ = pen;
    return last_pen_style_;
}

StoredCell Grid::blank_cell(Colour bg) {
    if (bg == colour::default_colour) return StoredCell::blank();
    if (bg != last_bg_) {
        if (styles_.size() >= style_budget_) compact_tables();
        Pen pen;
        pen.bg = bg;
        last_bg_style_ = styles_.intern(pen);
        last_bg_ = bg;
    }
    return StoredCell::blank(last_bg_style_);
}

std::uint32_t Grid::content_bits(std::string_view text) {
    if (text.empty()) return ' ';
    if (text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80) return static_cast<unsigned char>(text[0]);
    if (const auto code = single_character(text))
        return StoredCell::character(*code, 0, 0).bits & StoredCell::kContentMask;
    if (clusters_.size() >= cluster_budget_) compact_tables();
    return clusters_.intern(text) | StoredCell::kClusterBit;
}

std::string_view Grid::text(StoredCell cell, char (&buffer)[4]) const {
    if (cell.is_cluster()) return clusters_[cell.cluster_number()];
    return {buffer, zenk::text::write_utf8(cell.code(), buffer)};
}

StoredCell Grid::store(const GridCell& cell) {
    StoredCell out;
    out.bits = content_bits(cell.text());
    out.set_width(static_cast<std::uint8_t>(cell.width));
    out.set_flags(static_cast<std::uint8_t>(cell.flags));
    out.style = style_number(cell.style());
    return out;
}

void Grid::set_cell(std::uint32_t y, std::uint32_t x, const GridCell& cell) {
    if (y >= height() || x >= width_) return;
    const StoredCell stored = store(cell);
    GridLine& line = line_mut(y);
    line.at(x) = stored;
    line.trim();
}

// --- Frozen lines ---------------------------------------------------------------

std::span<const std::uint8_t> Grid::freeze(const GridLine& line, std::vector<std::uint8_t>& buffer) const {
    // Scrolling freezes a line per line feed, so runs of plain cells (one
    // style, width and flags) take a direct path; runs of wide characters
    // with their padding go through the general encoder.
    frozen::Output out(buffer);
    const StoredCell* cells = line.cells.data();
    std::size_t n = line.cells.size();
    while (n > 0 && cells[n - 1].is_implied_blank()) --n;
    constexpr std::uint32_t kMeta = ~(StoredCell::kContentMask);
    std::size_t i = 0;
    while (i < n) {
        const StoredCell first = cells[i];
        if (first.width() >= 2) {
            // This run and everything after it, the general way.
            frozen::encode(StoredSource{{cells + i, n - i}, styles_, clusters_}, out);
            break;
        }
        frozen::put_run_header(out, first.width(), first.flags(), first.is_cluster(), false, styles_[first.style]);
        if (!first.is_cluster()) {
            // One pass finds the run's end and writes its characters, after
            // a byte left for the count (runs of fewer than 128 cells); a
            // longer count moves the characters up to make room.
            std::uint8_t* const count_at = out.reserve(1 + (n - i) * 4 + 8);
            std::uint8_t* p = count_at + 1;
            std::size_t j = i;
            // Eight cells at a time while all are ASCII of the run's kind: a
            // cell read as 64 bits (content and meta bits, then the style)
            // differs from `want` only in its seven low bits.
            static_assert(sizeof(StoredCell) == 8 && offsetof(StoredCell, style) == 4);
            const std::uint64_t want = (std::uint64_t{first.style} << 32) | (first.bits & kMeta);
            constexpr std::uint64_t kAsciiBits = 0x7F;
            // Sixteen at a time with AVX2, where the processor has it.
            const std::size_t narrowed = n - j >= 16 ? detail::ascii_run_bytes(cells + j, n - j, want, p) : 0;
            p += narrowed;
            j += narrowed;
#if defined(__SSE2__)
            // Sixteen at a time with the vector instructions: once `want` is
            // taken away, each 64-bit lane holds just its character, which
            // the three packs narrow to a byte.
            const __m128i want_lanes = _mm_set1_epi64x(static_cast<long long>(want));
            const __m128i other_bits = _mm_set1_epi64x(static_cast<long long>(~kAsciiBits));
            while (j + 16 <= n) {
                __m128i lanes[8];
                __m128i any = _mm_setzero_si128();
                for (int k = 0; k < 8; ++k) {
                    lanes[k] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + j) + k), want_lanes);
                    any = _mm_or_si128(any, lanes[k]);
                }
                const __m128i off = _mm_cmpeq_epi8(_mm_and_si128(any, other_bits), _mm_setzero_si128());
                if (_mm_movemask_epi8(off) != 0xFFFF) break;
                const __m128i low = _mm_packs_epi16(_mm_packs_epi32(lanes[0], lanes[1]), _mm_packs_epi32(lanes[2], lanes[3]));
                const __m128i high = _mm_packs_epi16(_mm_packs_epi32(lanes[4], lanes[5]), _mm_packs_epi32(lanes[6], lanes[7]));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(low, high));
                p += 16;
                j += 16;
            }
#endif
            while (j + 8 <= n) {
                std::uint64_t block[8];
                std::memcpy(block, cells + j, sizeof block);
                std::uint64_t differs = 0;
                for (const std::uint64_t cell : block) differs |= cell ^ want;
                if ((differs & ~kAsciiBits) != 0) break;
                for (int k = 0; k < 8; ++k) p[k] = static_cast<std::uint8_t>(block[k]);
                p += 8;
                j += 8;
            }
            for (; j < n; ++j) {
                const StoredCell c = cells[j];
                if (((c.bits ^ first.bits) & kMeta) != 0 || c.style != first.style) break;
                const char32_t code = c.code();
                if (code < 0x80)
                    *p++ = static_cast<std::uint8_t>(code);
                else
                    p += zenk::text::write_utf8(code, reinterpret_cast<char*>(p));
            }
            const std::size_t text_bytes = static_cast<std::size_t>(p - (count_at + 1));
            std::uint8_t count_bytes[10];
            std::size_t count_size = 0;
            for (std::uint64_t v = j - i;; v >>= 7) {
                if (v < 0x80) {
                    count_bytes[count_size++] = static_cast<std::uint8_t>(v);
                    break;
                }
                count_bytes[count_size++] = static_cast<std::uint8_t>(v | 0x80);
            }
            if (count_size == 1) {
                // The common case, a run shorter than 128 cells: one byte,
                // stored without a call to memcpy.
                *count_at = count_bytes[0];
            } else {
                std::memmove(count_at + count_size, count_at + 1, text_bytes);
                std::memcpy(count_at, count_bytes, count_size);
            }
            out.advance(count_size + text_bytes);
            i = j;
            continue;
        }
        std::size_t j = i + 1;
        while (j < n && ((cells[j].bits ^ first.bits) & kMeta) == 0 && cells[j].style == first.style) ++j;
        frozen::put_varint(out, j - i);
        for (std::size_t k = i; k < j; ++k) {
            const std::string_view text = clusters_[cells[k].cluster_number()];
            frozen::put_varint(out, text.size());
            frozen::put_bytes(out, text);
        }
        i = j;
    }
    return out.bytes();
}

void Grid::freeze_lines(std::size_t first, std::size_t count, LineRing& out) const {
    std::vector<std::uint8_t> buffer;
    for (std::size_t index = first; index < first + count && index < line_count(); ++index) {
        if (index < history_.size()) {
            const FrozenLine frozen_line = history_[index];
            out.push_back(frozen_line.bytes(), frozen_line.time, frozen_line.flags);
            continue;
        }
        const GridLine& visible = line(static_cast<std::uint32_t>(index - history_.size()));
        out.push_back(freeze(visible, buffer), visible.time, visible.flags);
    }
}

void Grid::read_frozen(const FrozenLine& line, std::vector<GridCell>& cells) {
    cells.clear();
    const auto bytes = line.bytes();
    frozen::decode(bytes.data(), bytes.data() + bytes.size(),
                   [&](const Pen& style, bool, std::uint8_t width, std::uint8_t flags, bool cluster, char32_t code,
                       std::string_view text) {
                       cells.push_back(make_grid_cell(style, width, flags, cluster, code, text));
                   });
}

GridLine Grid::thaw(const FrozenLine& frozen_line) {
    GridLine out;
    out.time = frozen_line.time;
    out.flags = frozen_line.flags;
    std::uint32_t style = 0;
    const auto bytes = frozen_line.bytes();
    frozen::decode(bytes.data(), bytes.data() + bytes.size(),
                   [&](const Pen& pen, bool run_start, std::uint8_t width, std::uint8_t flags, bool cluster,
                       char32_t code, std::string_view text) {
                       if (run_start) style = styles_.intern(pen);
                       StoredCell c = cluster ? StoredCell::cluster(clusters_.intern(text), width, style, flags)
                                              : StoredCell::character(code, width, style, flags);
                       out.cells.push_back(c);
                   });
    return out;
}

GridLine Grid::import_line(const Grid& from, std::size_t index) {
    if (index < from.history_size()) {
        GridLine line = thaw(from.history_[index]);
        line.cut(width_);
        return line;
    }
    const GridLine& source = from.line(static_cast<std::uint32_t>(index - from.history_size()));
    GridLine out;
    out.time = source.time;
    out.flags = source.flags;
    const std::uint32_t count = std::min(source.used(), width_);
    out.cells.reserve(count);
    std::uint32_t from_style = 0;
    std::uint32_t to_style = 0;  // style 0 is the default in every grid
    for (std::uint32_t x = 0; x < count; ++x) {
        StoredCell c = source.cells[x];
        if (c.style != from_style) {
            from_style = c.style;
            to_style = styles_.intern(from.styles_[c.style]);
        }
        c.style = to_style;
        if (c.is_cluster()) {
            const CellText text = *CellText::from(from.clusters_[c.cluster_number()]);
            c.set_content(clusters_.intern(text.view()) | StoredCell::kClusterBit);
        }
        out.cells.push_back(c);
    }
    return out;
}

void Grid::set_line(std::uint32_t y, GridLine line) {
    if (y >= height()) return;
    line_mut(y) = std::move(line);
}

void Grid::compact_tables() {
    std::vector<bool> used_styles(styles_.size());
    std::vector<bool> used_clusters(clusters_.size());
    for (const GridLine& line : lines_) {
        for (const StoredCell c : line.cells) {
            used_styles[c.style] = true;
            if (c.is_cluster()) used_clusters[c.cluster_number()] = true;
        }
    }
    std::vector<std::uint32_t> style_map;
    std::vector<std::uint32_t> cluster_map;
    styles_.compact(used_styles, style_map);
    clusters_.compact(used_clusters, cluster_map);
    for (GridLine& line : lines_) {
        for (StoredCell& c : line.cells) {
            c.style = style_map[c.style];
            if (c.is_cluster()) c.set_content(cluster_map[c.cluster_number()] | StoredCell::kClusterBit);
        }
    }
    tables_ = new_tables_name();
    style_budget_ = std::max(kMinTableBudget, styles_.size() * 2);
    cluster_budget_ = std::max(kMinTableBudget, clusters_.size() * 2);
    last_pen_ = Pen{};
    last_pen_style_ = 0;
    last_bg_ = colour::default_colour;
    last_bg_style_ = 0;
}

// --- Scrolling --------------------------------------------------------------------

void Grid::reset_line(GridLine& line, Colour bg, std::int64_t now) {
    line.clear(blank_cell(bg), width_, now);
}

void Grid::push_history(const GridLine& line) {
    if (history_limit_ == 0) return;
    const std::span<const std::uint8_t> bytes = freeze(line, encode_buffer_);
    // A full history drops its oldest line (a limit lowered behind our back
    // must not let the ring grow past it either).
    while (history_.size() >= history_limit_) history_.pop_front();
    history_.push_back(bytes, now(), line.flags);
    scrolled_ = std::min<std::uint64_t>(history_.size(), scrolled_ + 1);
}

void Grid::scroll_region_up(std::uint32_t top, std::uint32_t bottom, Colour bg, bool to_history) {
    if (top > bottom || bottom >= height()) return;
    if (to_history && history_enabled_) push_history(line(top));
    const std::uint32_t rows = height();
    const std::uint32_t slot = rows_[row0_ + top];
    if (top == 0 && bottom == rows - 1) {
        // The whole screen (a flood of lines scrolls it once a line): the
        // window moves down by one row, or back to the start of rows_ when
        // it would run past the end.
        if (++row0_ + rows > rows_.size()) {
            std::copy(rows_.begin() + row0_, rows_.begin() + row0_ + rows - 1, rows_.begin());
            row0_ = 0;
        }
    } else {
        const auto window = rows_.begin() + row0_;
        std::copy(window + top + 1, window + bottom + 1, window + top);
    }
    rows_[row0_ + bottom] = slot;
    reset_line(lines_[slot], bg, now());
    touch_rows(top, bottom);
}

void Grid::scroll_region_down(std::uint32_t top, std::uint32_t bottom, Colour bg) {
    if (top > bottom || bottom >= height()) return;
    const auto window = rows_.begin() + row0_;
    const std::uint32_t slot = window[bottom];
    std::copy_backward(window + top, window + bottom, window + bottom + 1);
    window[top] = slot;
    reset_line(lines_[slot], bg, now());
    touch_rows(top, bottom);
}

// --- Resizing --------------------------------------------------------------------

void Grid::resize_width(std::uint32_t width) {
    width = std::max<std::uint32_t>(width, 1);
    if (width == width_) return;
    const std::int64_t t = now();
    const std::uint32_t rows = height();

    // The reflowed lines, history and screen; never more than the history
    // can keep and a screenful.
    LineRing out(history_limit_);
    const std::uint64_t keep = history_limit_ > UINT64_MAX - rows ? UINT64_MAX : history_limit_ + rows;
    Reflower reflower(width, [&](std::span<const GridCell> cells, std::uint8_t flags) {
        frozen::Output bytes(encode_buffer_);
        frozen::encode(GridCellSource{cells}, bytes);
        out.push_back(bytes.bytes(), t, flags);
        if (out.size() > keep) out.pop_front();
    });

    std::vector<GridCell> current;
    std::vector<GridCell> next;
    const std::size_t total = line_count();
    const std::size_t history_count_before = history_.size();
    // Old history lines are dropped once read (so a reflow does not hold two
    // copies of the history at its peak): line i is now line i - dropped.
    std::size_t dropped = 0;
    if (total > 0) read_line(0, current, false);
    bool open = false;  // a logical line continues onto the next physical line
    for (std::size_t i = 0; i < total; ++i) {
        const LineInfo info = *line_info(i - dropped);
        const bool has_next = i + 1 < total;
        if (has_next) read_line(i + 1 - dropped, next, false);
        if (!open) {
            reflower.begin(info.flags & ~line_flags::wrapped);
            open = true;
        }
        std::size_t end = current.size();
        std::size_t implied = 0;  // blanks past the stored cells that are part of the text
        if (!info.wrapped()) {
            while (end > 0 && current[end - 1].is_pristine_blank()) --end;
        } else {
            // A wrapped line keeps all its cells, implied blanks included.
            implied = width_ > end ? width_ - end : 0;
            const std::uint32_t next_width = has_next && !next.empty() ? next.front().width : 1;
            // A wide character that did not fit at the end of this line left
            // blank filler cells behind when it wrapped; they are not part of
            // the text, and keeping them would insert a space on every reflow.
            for (std::uint32_t filler = next_width >= 2 ? next_width - 1 : 0; filler > 0; --filler) {
                if (implied > 0)
                    --implied;
                else if (end > 0 && current[end - 1].is_pristine_blank())
                    --end;
                else
                    break;
            }
        }
        for (std::size_t k = 0; k < end; ++k)
            if (!current[k].is_padding()) reflower.add(current[k]);
        for (std::size_t k = 0; k < implied; ++k) reflower.add(GridCell());
        if (!info.wrapped()) {
            reflower.end();
            open = false;
        }
        if (i < history_count_before) {
            history_.pop_front();
            ++dropped;
        }
        std::swap(current, next);
    }
    if (open) reflower.end();
    while (out.size() < rows) out.push_back({}, t, 0);

    // The newest lines are the screen, the rest the history.
    width_ = width;
    for (std::uint32_t y = rows; y-- > 0;) {
        lines_[rows_[row0_ + y]] = thaw(out[out.size() - 1]);
        out.pop_back();
    }
    while (out.size() > history_limit_) out.pop_front();
    history_ = std::move(out);
    order_lines();
    scrolled_ = history_.size();
}

void Grid::resize_height(std::uint32_t height, std::uint32_t& cursor_y) {
    height = std::max<std::uint32_t>(height, 1);
    const std::uint32_t old_height = this->height();
    const std::int64_t t = now();
    order_lines();
    if (height < old_height) {
        std::uint32_t remaining = old_height - height;
        const std::uint32_t below = cursor_y < old_height ? old_height - 1 - cursor_y : 0;
        const std::uint32_t from_bottom = std::min(remaining, below);
        lines_.resize(lines_.size() - from_bottom);
        remaining -= from_bottom;
        if (remaining > 0 && history_enabled_) {
            for (std::uint32_t i = 0; i < remaining; ++i) push_history(lines_[i]);
            lines_.erase(lines_.begin(), lines_.begin() + remaining);
        } else if (remaining > 0) {
            const std::uint32_t dropped = std::min(remaining, cursor_y);
            lines_.erase(lines_.begin(), lines_.begin() + dropped);
            cursor_y -= dropped;
        }
    } else if (height > old_height) {
        std::uint64_t grow = height - old_height;
        const std::uint64_t n = std::min({grow, scrolled_, static_cast<std::uint64_t>(history_.size())});
        if (n > 0 && history_enabled_) {
            std::vector<GridLine> pulled(n);
            for (std::uint64_t i = n; i-- > 0;) {
                pulled[i] = thaw(history_[history_.size() - 1]);
                pulled[i].cut(width_);
                history_.pop_back();
            }
            lines_.insert(lines_.begin(), std::make_move_iterator(pulled.begin()),
                          std::make_move_iterator(pulled.end()));
            cursor_y += static_cast<std::uint32_t>(n);
            scrolled_ -= n;
            grow -= n;
        }
        for (std::uint64_t i = 0; i < grow; ++i) lines_.emplace_back().time = t;
    }
    if (lines_.size() > height) lines_.resize(height);
    while (lines_.size() < height) lines_.emplace_back().time = t;
    order_lines();
    cursor_y = std::min(cursor_y, height - 1);
}

// --- History ---------------------------------------------------------------------

void Grid::set_history_limit(std::uint64_t limit) {
    history_limit_ = limit;
    while (history_.size() > limit) history_.pop_front();
    if (history_.empty()) history_.clear();  // release the ring's memory
    history_.set_limit(limit);
    scrolled_ = std::min<std::uint64_t>(scrolled_, history_.size());
}

void Grid::clear_history() {
    history_.clear();
    scrolled_ = 0;
}

std::uint64_t Grid::history_bytes() const {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < history_.size(); ++i) {
        std::uint64_t length = 0;
        std::uint64_t trailing = 0;  // spaces at the end of the text so far
        const auto bytes = history_[i].bytes();
        frozen::decode(bytes.data(), bytes.data() + bytes.size(),
                       [&](const Pen&, bool, std::uint8_t, std::uint8_t flags, bool cluster, char32_t code,
                           std::string_view text) {
                           if (flags & cell_flags::padding) return;
                           if (!cluster) {
                               length += zenk::text::utf8_length(code);
                               trailing = code == ' ' ? trailing + 1 : 0;
                               return;
                           }
                           length += text.size();
                           const auto last = text.find_last_not_of(' ');
                           trailing = last == std::string_view::npos ? trailing + text.size()
                                                                     : text.size() - last - 1;
                       });
        total += length - trailing + 1;
    }
    return total;
}

bool Grid::delete_history_line(std::size_t index) {
    if (index >= history_.size()) return false;
    history_.erase(index);
    scrolled_ = std::min<std::uint64_t>(scrolled_, history_.size());
    return true;
}

bool Grid::delete_visible_line(std::uint32_t row) {
    if (row >= height()) return false;
    scroll_region_up(row, height() - 1, colour::default_colour, false);
    return true;
}

std::size_t Grid::memory_bytes() const {
    std::size_t total = sizeof(*this) + lines_.capacity() * sizeof(GridLine) +
                        rows_.capacity() * sizeof(std::uint32_t) + row_revisions_.capacity() * sizeof(std::uint64_t) +
                        history_.memory_bytes() + styles_.memory_bytes() +
                        clusters_.memory_bytes() + encode_buffer_.capacity();
    for (const GridLine& line : lines_) total += line.cells.capacity() * sizeof(StoredCell);
    return total;
}

std::vector<ReflowedLine> reflow_logical_line(std::span<const GridCell> cells, std::uint8_t flags,
                                              std::uint32_t width) {
    width = std::max<std::uint32_t>(width, 1);
    std::vector<ReflowedLine> out;
    Reflower reflower(width, [&](std::span<const GridCell> line, std::uint8_t line_flags) {
        ReflowedLine reflowed{{line.begin(), line.end()}, line_flags};
        reflowed.cells.resize(width);
        out.push_back(std::move(reflowed));
    });
    reflower.begin(flags);
    for (const GridCell& cell : cells) reflower.add(cell);
    reflower.end();
    return out;
}

}  // namespace zenk::core
