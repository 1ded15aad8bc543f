// The source of variable values for format expansion.
//
// The format engine reads every value through `FormatVariables`: a built-in variable
// (`format_value`), any variable by name (`format_value_by_name`), whether a session or
// window name exists (`format_name_exists`, for the `N` modifier) and loop renderings
// (`format_loop`, for the `S`, `W`, `P` and `L` modifiers). An answer of nothing means "no
// value": the engine turns it into empty text or, for a loop, evaluates the item without it.
// The live server answers this interface from its state; `FormatValueList` is the plain list
// of (name, value) pairs used for parse-time values and `%if` conditions, and
// `FormatValueSpan` the same over pairs owned elsewhere.
//
// Thread-safety: the interface is read-only (every operation is const). An implementor that
// may be read concurrently can serve several expansions at once; `FormatValueList` can.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zenk::core {

struct FormatExpandState;
class FormatVariables;

// The template of one loop item (`#{W:...}` and the like), handed by the engine to
// `FormatVariables::format_loop`. The source expands it once per item against that item's
// variables; each expansion runs under the expansion state of the item that holds the loop,
// so the depth and work limits of the whole expansion hold across items and nested loops.
// The template itself is not exposed: a source cannot expand it with a state of its own.
class FormatLoopBody {
public:
    FormatLoopBody(FormatExpandState& state, std::string_view template_text)
        : state_(state), template_(template_text) {}
    FormatLoopBody(const FormatLoopBody&) = delete;
    FormatLoopBody& operator=(const FormatLoopBody&) = delete;

    // The template expanded against one item's variables.
    std::string expand(const FormatVariables& item) const;

private:
    FormatExpandState& state_;
    std::string_view template_;
};

// The twenty variables that a `FormatContext` answers from its own fields.
enum class FormatVariable : std::uint8_t {
    SessionName,
    SessionWindows,
    SessionAttached,
    SessionWidth,
    SessionHeight,
    WindowIndex,
    WindowId,
    WindowName,
    WindowRawFlags,
    WindowPanes,
    WindowWidth,
    WindowHeight,
    WindowLayout,
    WindowActive,
    WindowLastFlag,
    PaneIndex,
    PaneId,
    PaneActive,
    PaneWidth,
    PaneHeight,
};

// Exact, case-sensitive lookup of a built-in variable by its name ("session_name", ...).
std::optional<FormatVariable> format_variable_from_name(std::string_view name);

// The name of a built-in variable.
std::string_view format_variable_name(FormatVariable variable);

class FormatVariables {
public:
    virtual ~FormatVariables() = default;

    // The value of a built-in variable, or nothing.
    virtual std::optional<std::string> format_value(FormatVariable variable) const = 0;

    // The value of any variable by name, or nothing. Used for every variable reference and
    // one-letter alias.
    virtual std::optional<std::string> format_value_by_name(std::string_view name) const = 0;

    // Whether a name exists: kind 's' asks about session names, no kind about window names of
    // the current session. Nothing when the implementor does not serve the question.
    virtual std::optional<bool> format_name_exists(std::optional<char> kind, std::string_view name) const;

    // One rendering of the loop's template per item of the loop named by `letter` ('S', 'W',
    // 'P' or 'L'), each made with `body.expand` and concatenated; with `count_only`, the number
    // of items in decimal. Nothing when the implementor does not serve the loop.
    virtual std::optional<std::string> format_loop(char letter, const FormatLoopBody& body, bool count_only) const;

    // Where the text of the context's pane (its history, then its screen) first holds
    // `pattern`, a regular expression or plain text, in any case or exactly: the line's
    // number, from 1 at the oldest line; 0 when no line does. Nothing when the implementor
    // has no pane text to search.
    virtual std::optional<std::uint64_t> format_search_content(std::string_view pattern, bool regex,
                                                               bool ignore_case) const;

protected:
    FormatVariables() = default;
    FormatVariables(const FormatVariables&) = default;
    FormatVariables& operator=(const FormatVariables&) = default;
};

// A plain list of (name, value) pairs. A name may occur more than once: the last pair with
// that exact name answers. It has no built-in variables and serves no name tests or loops.
class FormatValueList final : public FormatVariables {
public:
    using Pair = std::pair<std::string, std::string>;

    FormatValueList() = default;
    explicit FormatValueList(std::vector<Pair> pairs) : pairs_(std::move(pairs)) {}

    void add(std::string name, std::string value);
    const std::vector<Pair>& pairs() const { return pairs_; }

    std::optional<std::string> format_value(FormatVariable variable) const override;
    std::optional<std::string> format_value_by_name(std::string_view name) const override;

private:
    std::vector<Pair> pairs_;
};

// The same answers over pairs owned by the caller, which must outlive the view.
class FormatValueSpan final : public FormatVariables {
public:
    explicit FormatValueSpan(std::span<const FormatValueList::Pair> pairs) : pairs_(pairs) {}

    std::optional<std::string> format_value(FormatVariable variable) const override;
    std::optional<std::string> format_value_by_name(std::string_view name) const override;

private:
    std::span<const FormatValueList::Pair> pairs_;
};

}  // namespace zenk::core
