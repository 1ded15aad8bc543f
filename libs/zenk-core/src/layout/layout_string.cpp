// Layout strings: "checksum,body", where the body prints every cell's size
// and position, the split structure and each leaf's pane number.
#include <charconv>

#include "zenk/core/layout/layout_tree.hpp"
#include "zenk/core/window/pane.hpp"
#include "zenk/types/terminal_size_limit.hpp"

namespace zenk::core {

namespace {

// Reads and writes a whole split tree as text. Writing lists pane numbers in leaf order, has the
// tree print itself and puts a checksum of that body in front. Reading is strict: the checksum
// must match before the recursive parser runs, the parser must use up the body, and surplus leaves
// are then removed from the end until leaves and panes agree in number. The parser's state is one
// shared position and a depth count, so its calls must follow the order of the text. A failure
// returns an error and no tree.
proto::ZenkError invalid_layout() { return proto::ZenkError::server("invalid layout"); }

constexpr char kEnd = '\0';  // the end marker; a NUL inside the text is refused anyway

class LayoutParser {
public:
    explicit LayoutParser(std::string_view body) : text_(body) {}

    // Gives the end marker past the text instead of reading out of bounds. A caller that must tell
    // a real NUL from the end has to ask at_end as well.
    char peek_char() const { return pos_ < text_.size() ? text_[pos_] : kEnd; }
    bool at_end() const { return pos_ >= text_.size(); }

    proto::Result<void> expect(char c) {
        if (at_end() || text_[pos_] != c) return proto::fail(invalid_layout());
        ++pos_;
        return {};
    }

    // Scans the run of digits first, then converts exactly that run. No digits is an error, and so
    // is a value past 32 bits: 4294967296 makes from_chars report out of range.
    proto::Result<std::uint32_t> parse_number() {
        const std::size_t start = pos_;
        while (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
        if (pos_ == start) return proto::fail(invalid_layout());
        std::uint32_t value = 0;
        const auto [end, ec] = std::from_chars(text_.data() + start, text_.data() + pos_, value);
        if (ec != std::errc{} || end != text_.data() + pos_) return proto::fail(invalid_layout());
        return value;
    }

    proto::Result<LayoutCell> parse_cell() {
        // Nesting deeper than any real window could hold would only exhaust
        // the stack here and in every recursive tree operation later.
        if (depth_ >= kMaxDepth) return proto::fail(invalid_layout());
        ++depth_;
        auto cell = parse_cell_body();
        // Runs after a failed body too, so the count keeps matching the calls still open.
        --depth_;
        return cell;
    }

private:
    static constexpr std::size_t kMaxDepth = 1024;

    static bool valid_size(std::uint32_t size) { return size >= 1 && size <= kMaxLayoutSize; }

    // Reads WxH,X,Y, then an optional pane number, then an optional child list: square brackets
    // for top to bottom, braces for left to right.
    proto::Result<LayoutCell> parse_cell_body() {
        LayoutCell cell;
        auto width = parse_number();
        if (!width) return proto::fail(width.error());
        if (auto r = expect('x'); !r) return proto::fail(r.error());
        auto height = parse_number();
        if (!height) return proto::fail(height.error());
        if (auto r = expect(','); !r) return proto::fail(r.error());
        auto x = parse_number();
        if (!x) return proto::fail(x.error());
        if (auto r = expect(','); !r) return proto::fail(r.error());
        auto y = parse_number();
        if (!y) return proto::fail(y.error());
        // A window is at most 65535 cells wide and high, and a pane has at
        // least one cell: other sizes come from no tree of ours and would
        // hand a pane a screen of billions of cells or of none.
        if (!valid_size(*width) || !valid_size(*height)) return proto::fail(invalid_layout());
        cell.width = *width;
        cell.height = *height;
        cell.x = *x;
        cell.y = *y;

        if (peek_char() == ',') {
            // Either this leaf's pane number or the width of the next sibling.
            const std::size_t comma = pos_;
            ++pos_;
            auto number = parse_number();
            if (!number) return proto::fail(number.error());
            // An x after the number means it was a sibling's width, so the comma is handed back to
            // the caller's loop. In 40x24,0,0,39x24,41,0 the first cell reads 39, sees the x and
            // returns at the comma. In 40x24,0,0,7 the 7 is a pane number: it is consumed but not
            // stored.
            if (peek_char() == 'x') pos_ = comma;
        }

        const char next = peek_char();
        if (next == ',' || next == ']' || next == '}' || at_end()) return cell;
        if (next != '[' && next != '{') return proto::fail(invalid_layout());
        const char close = next == '[' ? ']' : '}';
        cell.orientation = next == '[' ? Orientation::TopBottom : Orientation::LeftRight;
        ++pos_;
        std::vector<LayoutCell> children;
        // Reads at least one child, so an empty pair of brackets fails inside parse_cell.
        for (;;) {
            auto child = parse_cell();
            if (!child) return proto::fail(child.error());
            children.push_back(std::move(*child));
            if (peek_char() != ',') break;
            ++pos_;
        }
        if (auto r = expect(close); !r) return proto::fail(r.error());
        cell.children = std::move(children);
        return cell;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
};

// Four hex digits fit 16 bits exactly, so the value cannot overflow. Both letter cases are
// accepted, and so is a leading plus: +1a2 gives 0x1a2.
std::optional<std::uint16_t> parse_checksum(std::string_view digits) {
    if (digits.size() != 4) return std::nullopt;
    std::string_view rest = digits;
    if (rest.front() == '+') rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    std::uint16_t value = 0;
    for (char c : rest) {
        int d = 0;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        value = static_cast<std::uint16_t>(value * 16 + d);
    }
    return value;
}

}  // namespace

// Rotates the 16-bit sum right by one before adding each byte, so the order of the bytes matters.
// For "ab": 0x61, rotated to 0x8030, plus 0x62 gives 0x8092.
std::uint16_t layout_checksum(std::string_view body) {
    std::uint16_t c = 0;
    for (unsigned char b : body) {
        c = static_cast<std::uint16_t>((c >> 1) + ((c & 1) << 15));
        c = static_cast<std::uint16_t>(c + b);
    }
    return c;
}

std::string LayoutTree::dump(std::span<const Pane> panes) const {
    std::vector<std::uint32_t> numbers;
    numbers.reserve(panes.size());
    for (const Pane& pane : panes) numbers.push_back(pane.id.value);
    // leaf_order maps a pane's position to its leaf, while the body is printed leaf by leaf, so
    // the numbers are rearranged first. With order 2, 0, 1 and pane numbers 5, 6, 7 the leaves get
    // 6, 7, 5. A leaf that no pane maps to prints 0.
    if (leaf_order) {
        std::vector<std::uint32_t> by_leaf(panes.size(), 0);
        for (std::size_t i = 0; i < panes.size() && i < leaf_order->size(); ++i)
            if ((*leaf_order)[i] < by_leaf.size()) by_leaf[(*leaf_order)[i]] = numbers[i];
        numbers = std::move(by_leaf);
    }
    std::string body;
    std::size_t next = 0;
    root.dump_body(body, numbers, next);
    static constexpr char hex[] = "0123456789abcdef";
    const std::uint16_t sum = layout_checksum(body);
    std::string out;
    out.reserve(body.size() + 5);
    // Keeps leading zeros, since parse expects the comma at index 4: 0x1a is written as 001a.
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(sum >> shift) & 0xF];
    out += ',';
    out += body;
    return out;
}

proto::Result<LayoutTree> LayoutTree::parse(std::string_view text, std::size_t pane_count) {
    const std::size_t comma = text.find(',');
    // A missing comma gives npos, which also differs from 4, so both substr calls below stay in
    // range.
    if (comma != 4) return proto::fail(invalid_layout());
    const auto expected = parse_checksum(text.substr(0, 4));
    if (!expected) return proto::fail(invalid_layout());
    const std::string_view body = text.substr(5);
    if (layout_checksum(body) != *expected) return proto::fail(invalid_layout());

    LayoutParser parser(body);
    auto root = parser.parse_cell();
    if (!root) return proto::fail(root.error());
    if (!parser.at_end()) return proto::fail(invalid_layout());

    LayoutTree tree{std::move(*root), std::nullopt};
    for (;;) {
        const std::size_t leaves = tree.root.leaf_count();
        if (leaves > pane_count) {
            // Drops the last leaf and counts again. The removal fails when the root is the sole
            // leaf, which is how a pane count of zero ends in an error.
            if (!tree.remove_leaf(leaves - 1)) return proto::fail(invalid_layout());
        } else if (leaves < pane_count) {
            return proto::fail(proto::ZenkError::server("have " + std::to_string(pane_count) +
                                                        " panes but need " +
                                                        std::to_string(leaves)));
        } else {
            break;
        }
    }
    // Must come before the checks below, so that they judge the root as it stands after this step.
    tree.root.fix_root_size_if_needed();
    if (!tree.root.check())
        return proto::fail(proto::ZenkError::server("size mismatch after applying layout"));
    // The window takes the root's size, which must fit the largest window.
    if (tree.root.width > kMaxTerminalCols || tree.root.height > kMaxTerminalRows)
        return proto::fail(invalid_layout());
    tree.root.fix_offsets(0, 0);
    return tree;
}

}  // namespace zenk::core
