/*
 * Reads the numbered menus that a CLI draws on its screen, turns them into lists of options and
 * finds the one that fits a requested model. The three parsers pass each line to split_row and
 * then apply their own filter to the text after the number, so lines that are not menu rows drop
 * out without an error. Options keep their screen order, which matters because the matcher returns
 * the first hit of a pass.
 */
#include "corvane/runner/model_picker.hpp"

#include "corvane/runner/screen_text.hpp"
#include "text_lines.hpp"
#include "zenk/text/number.hpp"
#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"

namespace corvane::inbox {

using detail::contains;
using zenk::text::trim;

namespace {

// A picker row split into its marker, its number and the text after the
// number's punctuation and at least one blank.
struct PickerRow {
    bool marked = false;
    // Both views point into the line given to split_row, so that line must outlive the row.
    std::string_view digits;
    char punctuation = 0;
    std::string_view text;  // starts after the blanks; may be empty
};

// Steps by whole decoded characters, so blanks of several bytes are skipped too; it stops at bytes
// that do not decode.
std::size_t skip_space(std::string_view s, std::size_t pos) {
    while (pos < s.size()) {
        auto d = zenk::text::decode_scalar(s, pos);
        if (!d || !zenk::text::is_white_space(d->scalar)) break;
        pos += d->length;
    }
    return pos;
}

std::optional<PickerRow> split_row(std::string_view line, std::string_view punctuation) {
    PickerRow row;
    std::size_t pos = skip_space(line, 0);
    if (line.substr(pos).starts_with("›")) {
        row.marked = true;
        pos += std::string_view("›").size();
    } else if (line.substr(pos).starts_with(">")) {
        row.marked = true;
        pos += 1;
    }
    pos = skip_space(line, pos);
    std::size_t digits = pos;
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') ++pos;
    // The bounds test comes before line[pos] is read, since a line may end right after its digits.
    if (pos == digits || pos >= line.size() || punctuation.find(line[pos]) == std::string_view::npos) {
        return std::nullopt;
    }
    row.digits = line.substr(digits, pos - digits);
    row.punctuation = line[pos];
    std::size_t after = pos + 1;
    std::size_t text = skip_space(line, after);
    // A blank must follow the punctuation, so a version such as `5.5` at the start of a line is
    // not taken for row 5.
    if (text == after) return std::nullopt;
    row.text = line.substr(text);
    return row;
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-';
}

// Each search starts again from the front, so a needle formed by joining the pieces around a cut
// is removed too. The needle must not be empty, or the loop would never end.
std::string remove_all(std::string text, std::string_view needle) {
    std::size_t at;
    while ((at = text.find(needle)) != std::string::npos) text.erase(at, needle.size());
    return text;
}

}  // namespace

// Leaves only ASCII letters and digits, so `GPT-5.5 High` and `gpt-5.5-high` both become
// `gpt55high`.
std::string normalize_model_match_text(std::string_view text) {
    std::string out;
    for (char c : detail::ascii_lower(text)) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
    }
    return out;
}

std::vector<ModelPickerOption> parse_model_picker_options(std::string_view screen) {
    std::vector<ModelPickerOption> rows;
    for (std::string_view line : detail::split_lines(screen)) {
        auto row = split_row(trim(line), ".");
        if (!row) continue;
        std::size_t end = 0;
        while (end < row->text.size() && is_name_char(row->text[end])) ++end;
        if (end == 0) continue;
        std::string_view name = row->text.substr(0, end);
        if (!name.starts_with("gpt-")) continue;
        // The current flag is looked for only after the name, while the marker shows where the
        // picker's cursor stands; the two can be on different rows.
        rows.push_back({std::string(name), contains(row->text.substr(end), "(current)"), row->marked});
    }
    return rows;
}

std::vector<EffortPickerOption> parse_effort_picker_options(std::string_view screen) {
    std::vector<EffortPickerOption> rows;
    for (std::string_view line : detail::split_lines(screen)) {
        auto row = split_row(trim(line), ".");
        if (!row || row->text.empty()) continue;
        std::string_view text = trim(row->text);
        std::string lower = detail::ascii_lower(text);
        std::optional<ReasoningEffort> level;
        // Each test looks at the start of the text, so `Extra high` cannot pass as `high`, and any
        // description after the level is ignored.
        if (lower.starts_with("extra high")) {
            level = ReasoningEffort::Xhigh;
        } else if (lower.starts_with("medium")) {
            level = ReasoningEffort::Medium;
        } else if (lower.starts_with("high")) {
            level = ReasoningEffort::High;
        } else if (lower.starts_with("low")) {
            level = ReasoningEffort::Low;
        }
        if (!level) continue;
        rows.push_back({contains(text, "(current)"), row->marked, *level});
    }
    return rows;
}

std::vector<NumberedPickerOption> parse_numbered_picker_options(std::string_view screen) {
    std::vector<NumberedPickerOption> rows;
    for (std::string_view line : detail::split_lines(screen)) {
        // Unlike the other two parsers, this one removes escape sequences itself. The stripped
        // string has to stay alive while the row is used, because the row's views point into it.
        std::string stripped = strip_ansi(line);
        auto row = split_row(trim(stripped), ".)");
        if (!row) continue;
        auto number = zenk::text::parse_int<std::uint64_t>(row->digits);
        if (!number) continue;
        // Without the current tag, the selected row can still match a model name exactly; a row
        // that held nothing else is dropped below.
        std::string label(trim(remove_all(std::string(trim(row->text)), "(current)")));
        if (label.empty()) continue;
        rows.push_back({std::move(label), *number});
    }
    return rows;
}

// Tries three passes from strict to loose and compares the model name only, not the effort. The
// exact pass has to come first: `gpt-5` becomes `gpt5`, which is also contained in `gpt55`, so a
// `gpt-5.5` row higher up would win otherwise.
std::optional<NumberedPickerOption> match_numbered_picker_option(const ModelSwitchRequest& request,
                                                                 const std::vector<NumberedPickerOption>& rows) {
    std::string target = normalize_model_match_text(request.model);
    for (const auto& row : rows) {
        if (normalize_model_match_text(row.label) == target) return row;
    }
    for (const auto& row : rows) {
        if (contains(normalize_model_match_text(row.label), target)) return row;
    }
    // Covers a request longer than the label, such as `claude-opus` against a row that says
    // `Opus`.
    for (const auto& row : rows) {
        if (contains(target, normalize_model_match_text(row.label))) return row;
    }
    return std::nullopt;
}

}  // namespace corvane::inbox
