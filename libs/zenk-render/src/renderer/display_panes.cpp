// Display-panes labels, their targets, and the frame that clears them.
#include "zenk/render/renderer/display_panes.hpp"

#include <algorithm>
#include <limits>

#include "renderer/cursor_position.hpp"
#include "renderer/large_glyphs.hpp"
#include "zenk/core/options/option_store.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/core/style/colour.hpp"
#include "zenk/render/renderer/pane_screen.hpp"
#include "zenk/render/renderer/status.hpp"
#include "zenk/render/renderer/style_encoding.hpp"

namespace zenk::render::display_panes {
namespace {

// Works out a label for each pane with room for its index, and turns the labels into targets, a
// count, an overlay frame or a frame that blanks them. All of these start from display_pane_specs,
// so they agree with each other as long as the session and options are unchanged between calls. A
// spec holds the text runs to draw and, for each run, the area to blank later. The overlay hides
// the cursor and the clearing frame shows it again. Positions are computed in 64 bits and capped
// at 65535 when stored.
std::uint16_t u16(std::uint64_t value) { return static_cast<std::uint16_t>(std::min<std::uint64_t>(value, 65535)); }
// Stops at 0, so a label wider than the space left of its centre starts at column 0 instead of
// wrapping to a huge number.
std::uint64_t sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// Adds a run and its clear area together, so everything drawn can be blanked again. It keeps
// references, so the spec and the SGR string must outlive it, and the spec may be moved only after
// the last add.
class LabelBuilder {
public:
    explicit LabelBuilder(DisplayPaneSpec& spec, const std::string& sgr) : spec_(spec), sgr_(sgr) {}

    void add(std::string text, std::uint64_t column, std::uint64_t row) {
        // The size must be read before the text is moved on the next line. Bytes serve as columns
        // because labels hold only ASCII digits, letters and spaces.
        spec_.clear_areas.push_back(ClearArea{u16(text.size()), u16(column), u16(row)});
        spec_.runs.push_back(DisplayPaneRun{std::move(text), sgr_, u16(column), u16(row)});
    }

private:
    DisplayPaneSpec& spec_;
    const std::string& sgr_;
};

// The pane index in large digits from (x0, y0): each stretch of filled
// cells becomes a run of spaces, shown in the label's background colour.
void add_large_digits(LabelBuilder& label, std::string_view digits, std::uint64_t x0, std::uint64_t y0) {
    for (std::size_t k = 0; k < digits.size(); ++k) {
        const Glyph* glyph = large_glyph(digits[k]);
        // A digit without a glyph leaves its slot empty, since later digits are placed by k.
        if (glyph == nullptr) continue;
        const std::uint64_t left = x0 + kGlyphAdvance * k;
        for (std::size_t r = 0; r < kGlyphSize; ++r) {
            const std::string_view cells = (*glyph)[r];
            std::size_t c = 0;
            while (c < cells.size()) {
                if (cells[c] != '#') {
                    ++c;
                    continue;
                }
                // A row with filled cells at 0 and 4 gives two one-space runs, so the gap between
                // them keeps showing the pane beneath.
                const std::size_t start = c;
                while (c < cells.size() && cells[c] == '#') ++c;
                label.add(std::string(c - start, ' '), left + start, y0 + r);
            }
        }
    }
}

// Panes 0 to 9 have a digit of their own and get no letter. Pane 10 maps to 'a' and pane 34 to
// 'y', and from 35 on there is none.
std::optional<char> letter_key(std::uint32_t pane_index) {
    if (pane_index < 10 || pane_index > 34) return std::nullopt;
    return static_cast<char>('a' + (pane_index - 10));
}

}  // namespace

// The colour goes on the background layer because large digits are made of spaces. A value that
// does not parse, or a colour without a parameter, gives an empty string, and the run is then
// drawn in default colours.
std::string display_panes_colour(std::string_view value) {
    const auto colour = core::parse_colour(value);
    if (!colour) return {};
    const auto parameter = colour_sgr_parameter(*colour, ColourLayer::Background);
    return parameter ? "\x1b[" + *parameter + "m" : std::string();
}

std::vector<DisplayPaneSpec> display_pane_specs(const core::Session& session,
                                                const core::options::OptionStore& options) {
    const std::string active_sgr =
        display_panes_colour(options.resolve(&session.name, proto::OptionName::DisplayPanesActiveColour).value_or(""));
    const std::string other_sgr =
        display_panes_colour(options.resolve(&session.name, proto::OptionName::DisplayPanesColour).value_or(""));
    const StatusGeometry geometry = StatusGeometry::for_session(session, options);
    const core::Window& window = session.window();

    std::vector<DisplayPaneSpec> specs;
    for (const core::Pane& pane : window.panes) {
        const std::optional<PaneArea> area = pane_area(session, geometry, pane);
        if (!area) continue;
        const std::uint64_t x = area->column, y = area->row, w = area->width, h = area->height;
        std::string digits = std::to_string(pane.index);
        const std::uint64_t n = digits.size();
        // A pane too narrow for even the plain index gets no spec at all, so it is also missing
        // from the targets and the count.
        if (h == 0 || n > w || n >= 65536) continue;

        DisplayPaneSpec spec;
        spec.label = digits;
        spec.session_name = session.name.str();
        spec.window_index = session.active_window;
        spec.pane_index = pane.index;
        // For session "work" and window 1 the target starts "=work:1." and ends with the pane's
        // id, not its index.
        spec.target = "=" + session.name.str() + ":" + std::to_string(session.active_window) + "." +
                      proto::to_string(pane.id);
        LabelBuilder label(spec, pane.index == window.active_pane ? active_sgr : other_sgr);
        const std::optional<char> letter = letter_key(pane.index);

        if (h < 5 || w < kGlyphAdvance * n) {
            std::string text = digits;
            // The letter needs a space and one more column. Pane 12 in 5 columns becomes "12 c",
            // while in 3 columns it stays "12".
            if (letter && n + 2 <= w) (text += ' ') += *letter;
            const std::uint64_t column = sub(x + w / 2, text.size() / 2);
            label.add(std::move(text), column, y + h / 2);
        } else {
            const std::uint64_t half_label = 3 * n;
            // Half a label is taken as 3 columns per digit, so a two-digit index in a pane 20 wide
            // at column 0 starts at 10 - 6 = 4.
            const std::uint64_t x0 = half_label > 65535 ? 0 : sub(x + w / 2, half_label);
            // This branch has a height of at least 5, so h / 2 is at least 2 and the digits never
            // start above the pane.
            const std::uint64_t y0 = y + h / 2 - 2;
            add_large_digits(label, digits, x0, y0);
            // At height 7 the digits start on the pane's second row, which leaves the top row for
            // the size and the last row, y0 + 5, for the letter.
            if (h >= 7) {
                std::string size = std::to_string(w) + "x" + std::to_string(h);
                if (size.size() <= w) {
                    // Puts the size flush with the pane's right edge; the width check above keeps
                    // the subtraction inside the pane.
                    const std::uint64_t column = x + w - size.size();
                    label.add(std::move(size), column, y);
                }
                if (letter) label.add(std::string(1, *letter), sub(x + w / 2 + half_label, 2), y0 + 5);
            }
        }
        specs.push_back(std::move(spec));
    }
    return specs;
}

std::vector<DisplayPaneTarget> display_pane_targets(const core::Session& session,
                                                    const core::options::OptionStore& options) {
    std::vector<DisplayPaneSpec> specs = display_pane_specs(session, options);
    std::vector<DisplayPaneTarget> targets;
    targets.reserve(specs.size());
    // Only the target part of each spec is moved out. The runs and clear areas stay behind and are
    // freed with the specs.
    for (DisplayPaneSpec& spec : specs) targets.push_back(std::move(static_cast<DisplayPaneTarget&>(spec)));
    return targets;
}

std::uint32_t display_panes_label_count(const core::Session& session, const core::options::OptionStore& options) {
    const std::size_t count = display_pane_specs(session, options).size();
    return static_cast<std::uint32_t>(std::min<std::size_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

std::string render_display_panes_overlay(const core::Session& session, const core::options::OptionStore& options) {
    const std::vector<DisplayPaneSpec> specs = display_pane_specs(session, options);
    if (specs.empty()) return {};
    std::string out = "\x1b" "7\x1b[?25l";
    for (const DisplayPaneSpec& spec : specs) {
        for (const DisplayPaneRun& run : spec.runs) {
            append_cursor_position(out, run.row, run.column);
            // Each run starts from a reset, so a run whose SGR is empty does not take on the
            // colour of the run before it.
            out += "\x1b[0m";
            out += run.sgr;
            out += run.text;
        }
    }
    out += "\x1b[0m\x1b" "8";
    return out;
}

// The blanked areas are worked out afresh from the session and options given, so these must match
// the ones the overlay was drawn with. Without any label the result is empty and base_frame is not
// sent either.
std::string render_display_panes_clear_with_base(const core::Session& session,
                                                 const core::options::OptionStore& options,
                                                 std::string_view base_frame) {
    const std::vector<DisplayPaneSpec> specs = display_pane_specs(session, options);
    if (specs.empty()) return {};
    std::string out = "\x1b" "7\x1b[0m";
    for (const DisplayPaneSpec& spec : specs) {
        for (const ClearArea& area : spec.clear_areas) {
            append_cursor_position(out, area.row, area.column);
            out.append(area.length, ' ');
        }
    }
    out += "\x1b[0m\x1b[?25h\x1b" "8";
    // The base frame comes after the blanks, so it paints over the holes they leave.
    out += base_frame;
    return out;
}

std::string render_display_panes_clear(const core::Session& session, const core::options::OptionStore& options,
                                       const FormatExpander& expander) {
    const std::string base =
        render_with_attached_count_prompt_and_pane_title(session, options, 0, std::nullopt, std::nullopt, expander);
    return render_display_panes_clear_with_base(session, options, base);
}

}  // namespace zenk::render::display_panes
