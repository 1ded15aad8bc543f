// Feature names, the built-in terminal rules and the resolution of an outer
// terminal from a client's context and the options.
#include <array>
#include <initializer_list>

#include "zenk/core/glob/glob.hpp"
#include "zenk/core/options/option_store.hpp"
#include "zenk/render/outer_terminal/outer_terminal.hpp"
#include "zenk/text/whitespace.hpp"

namespace zenk::render {
namespace {

using C = Capability;
using proto::OptionName;

// Only A to Z are folded; other bytes must be equal. Different lengths fail at once, which also
// keeps the index valid for both texts.
bool equals_ascii_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A variable that is set but empty counts as absent, so later code need only test whether the
// optional holds a value.
std::optional<std::string> non_empty(const std::unordered_map<std::string, std::string>& env, const char* name) {
    auto it = env.find(name);
    if (it == env.end() || it->second.empty()) return std::nullopt;
    return it->second;
}

// Fills a template only when it is absent. This is what lets a sequence set by an override survive
// feature names applied after it.
void fill(OuterTerminal& t, C c, std::string_view value) {
    auto& slot = t.capability(c);
    if (!slot) slot = std::string(value);
}

// Used for modes that need a sequence to enter and one to leave: half a pair does not count as the
// feature.
bool both(const OuterTerminal& t, C a, C b) { return t.capability(a) && t.capability(b); }

void apply_all(OuterTerminal& t, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) t.apply_feature_name(name);
}

// A missing TERM matches no prefix. The comparison is case-sensitive.
bool term_starts_with(const std::optional<std::string>& term, std::string_view prefix) {
    return term && term->starts_with(prefix);
}

// The rules for terminals known by name, each applied when its condition holds.
void apply_builtin_rules(OuterTerminal& t) {
    // The tests are independent and not a chain, so one client can match several. TERM
    // "xterm-256color" with TERM_PROGRAM "mintty" gets both the first and the last list. Feature
    // names only add, so the lists merge whatever their order.
    const auto& term = t.context.term;
    const auto& program = t.context.term_program;
    // TERM may contain the word anywhere in this exact case, while TERM_PROGRAM must equal it, in
    // any case.
    if ((term && term->find("mintty") != std::string::npos) || (program && equals_ascii_ci(*program, "mintty"))) {
        apply_all(t, {"256", "RGB", "bpaste", "clipboard", "mouse", "strikethrough", "title", "ccolour", "cstyle",
                      "extkeys", "margins", "overline", "usstyle"});
    }
    if (program && *program == "zenk") {  // a client inside one of our own panes
        apply_all(t, {"256", "RGB", "bpaste", "clipboard", "mouse", "strikethrough", "title", "ccolour", "cstyle",
                      "extkeys", "focus", "overline", "usstyle", "hyperlinks"});
    }
    if (term_starts_with(term, "rxvt-unicode")) {
        apply_all(t, {"256", "bpaste", "ccolour", "cstyle", "mouse", "title", "ignorefkeys"});
    }
    if ((program && equals_ascii_ci(*program, "iterm.app")) || term_starts_with(term, "iterm")) {
        apply_all(t, {"256", "RGB", "bpaste", "clipboard", "mouse", "strikethrough", "title", "cstyle", "extkeys",
                      "margins", "usstyle", "sync", "osc7", "hyperlinks"});
    }
    if (term_starts_with(term, "foot")) {
        apply_all(t, {"256", "RGB", "bpaste", "clipboard", "mouse", "strikethrough", "title", "cstyle", "extkeys"});
    }
    if (term_starts_with(term, "xterm")) {
        apply_all(t, {"256", "RGB", "bpaste", "clipboard", "mouse", "strikethrough", "title", "ccolour", "cstyle",
                      "extkeys", "focus"});
    }
}

// Reads entries of the form "pattern:name:name" and applies the names when the pattern matches
// TERM. "xterm*:RGB: title" adds RGB and title for every TERM starting with xterm. Unlike in the
// overrides, a doubled colon is no escape here: it encloses an empty name, which matches no
// feature.
void apply_terminal_features_option(OuterTerminal& t, const core::options::OptionStore& options) {
    if (!t.context.term) return;
    const std::string& term = *t.context.term;
    for (std::string_view entry : options.resolve_array_values(nullptr, OptionName::TerminalFeatures)) {
        // Without a colon this is npos: the whole entry is then the pattern and the loop below
        // does not run.
        std::size_t colon = entry.find(':');
        const std::string_view pattern = text::trim(entry.substr(0, colon));
        if (pattern.empty() || !core::glob::fnmatch(pattern, term)) continue;
        while (colon != std::string_view::npos) {
            const std::size_t start = colon + 1;
            colon = entry.find(':', start);
            // The last name has no colon after it, so npos is passed on as the length and takes
            // the rest of the entry. A trailing colon puts start at the very end, which substr
            // accepts and answers with an empty name.
            t.apply_feature_name(text::trim(entry.substr(start, colon == std::string_view::npos ? colon : colon - start)));
        }
    }
}

// An absent option value matches nothing, so the feature counts as not wanted. The comparison is
// exact, including case.
bool one_of(std::optional<std::string_view> value, std::initializer_list<std::string_view> values) {
    if (!value) return false;
    for (std::string_view v : values)
        if (*value == v) return true;
    return false;
}

// A session option's value for the session, or its global value without one
// (a lookup at the server level alone would skip the global session level).
std::optional<std::string_view> session_option(const core::options::OptionStore& options,
                                               const proto::SessionName* session, OptionName option) {
    if (session != nullptr) return options.resolve(session, option);
    core::options::OptionScopeView global;
    global.kind = core::options::OptionScopeView::Kind::SessionGlobal;
    // The returned view refers to the text of the stored entry and is no copy, so it should be
    // used before the options change.
    if (const auto* entry = options.resolve_query(global, core::options::OptionQuery::from_option(option))) {
        return std::string_view(entry->rendered);
    }
    // With no global entry set, the option's own default text is the answer.
    return core::options::option_metadata(option).default_value.text_value;
}

}  // namespace

// A null environment gives a context with nothing set, which later leaves out every rule that
// depends on TERM, COLORTERM or TERM_PROGRAM.
OuterTerminalContext OuterTerminalContext::from_environment(
    const std::unordered_map<std::string, std::string>* environment) {
    OuterTerminalContext context;
    if (environment == nullptr) return context;
    context.term = non_empty(*environment, "TERM");
    context.colorterm = non_empty(*environment, "COLORTERM");
    context.term_program = non_empty(*environment, "TERM_PROGRAM");
    context.term_program_version = non_empty(*environment, "TERM_PROGRAM_VERSION");
    return context;
}

// Returns a copy with the client's own features and UTF-8 flag; the values taken from the
// environment stay. The feature list is replaced, not extended. One string may hold several names:
// "RGB, title" becomes two entries, and blank pieces are dropped.
OuterTerminalContext OuterTerminalContext::with_client_terminal(const proto::ClientTerminalContext& terminal) const {
    OuterTerminalContext context = *this;
    context.features.clear();
    for (const std::string& text : terminal.features) {
        std::string_view rest = text;
        while (true) {
            const std::size_t comma = rest.find(',');
            const std::string_view piece = text::trim(rest.substr(0, comma));
            if (!piece.empty()) context.features.emplace_back(piece);
            // The last piece must leave the loop here: npos + 1 wraps to 0, so the line below
            // would remove nothing and the loop would never end.
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    context.utf8 = terminal.utf8;
    return context;
}

// Applies the names to a fresh terminal and reads them back, which brings them to one form:
// unknown names vanish, repeats merge, and the order is fixed. The names title and rgb add 256,
// RGB and title, in that order.
std::string OuterTerminalContext::explicit_features_string() const {
    OuterTerminal terminal;
    terminal.context = *this;
    for (const std::string& name : features) terminal.apply_feature_name(name);
    return terminal.features_string();
}

// Switches on what one feature name stands for, in any case. It only adds: flags become true and
// absent templates are filled, while present ones are kept. Repeating a name or changing the order
// of names therefore makes no difference, and an unknown name does nothing.
void OuterTerminal::apply_feature_name(std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');

    if (lower == "256") {
        colours_256 = true;
    } else if (lower == "rgb") {
        // Direct colour brings the 256 colours and ax with it, so features_string then lists both
        // 256 and RGB.
        ax = colours_256 = direct_colour = true;
    } else if (lower == "bpaste") {
        fill(*this, C::BracketedPasteOn, "\x1b[?2004h");
        fill(*this, C::BracketedPasteOff, "\x1b[?2004l");
    } else if (lower == "ccolour") {
        // "%p1%s" is a terminfo placeholder for a string parameter; render_prelude fills it with
        // text such as "rgb:cd/00/00".
        fill(*this, C::CursorColourSet, "\x1b]12;%p1%s\x07");
        fill(*this, C::CursorColourReset, "\x1b]112\x07");
    } else if (lower == "clipboard") {
        fill(*this, C::ClipboardSet, "\x1b]52;%p1%s;%p2%s\x07");
    } else if (lower == "cstyle") {
        // "%p1%d" takes the style number, 1 to 6 from parse_cursor_style_option, or 0 where no
        // reset template exists.
        fill(*this, C::CursorStyleSet, "\x1b[%p1%d q");
        fill(*this, C::CursorStyleReset, "\x1b[2 q");
    } else if (lower == "extkeys") {
        fill(*this, C::ExtendedKeysOn, "\x1b[>4;2m");
        fill(*this, C::ExtendedKeysOff, "\x1b[>4m");
    } else if (lower == "focus") {
        fill(*this, C::FocusOn, "\x1b[?1004h");
        fill(*this, C::FocusOff, "\x1b[?1004l");
    } else if (lower == "hyperlinks") {
        // Both the flag and the template are set, but features_string looks at the template alone.
        // An override that empties the template thus also takes the name out of the list.
        hyperlinks = true;
        fill(*this, C::Hyperlink, "\x1b]8;%p1%s;%p2%s\x1b\\");
    } else if (lower == "ignorefkeys") {
        ignore_function_keys = true;
    } else if (lower == "margins") {
        // The flag is needed beside the templates: the attach and transition sequences write these
        // only while margins is true.
        margins = true;
        fill(*this, C::MarginsOn, "\x1b[?69h");
        fill(*this, C::MarginsOff, "\x1b[?69l");
    } else if (lower == "mouse") {
        mouse = true;
    } else if (lower == "osc7") {
        fill(*this, C::WorkingDirectoryStart, "\x1b]7;");
        fill(*this, C::WorkingDirectoryEnd, "\x07");
    } else if (lower == "overline") {
        overline = true;
    } else if (lower == "rectfill") {
        rectangle_fill = true;
    } else if (lower == "sixel") {
        sixel = true;
    } else if (lower == "strikethrough") {
        strikethrough = true;
    } else if (lower == "sync") {
        // The condition computes the parameter minus 1 and picks "l" when that is not zero,
        // otherwise "h". append_render_frame passes 1 for the start, giving ESC[?2026h, and 2 for
        // the end, giving ESC[?2026l.
        fill(*this, C::SynchronizedUpdate, "\x1b[?2026%?%p1%{1}%-%tl%eh%;");
    } else if (lower == "title") {
        fill(*this, C::TitleStart, "\x1b]0;");
        fill(*this, C::TitleEnd, "\x07");
    } else if (lower == "usstyle") {
        underline_styles = true;
    }
}

// Lists the features as they stand after all rules and overrides, judged from flags and templates
// and not from the names that were applied. The names are those apply_feature_name understands, so
// the result can be fed back to it. A new feature needs an entry in both places.
std::string OuterTerminal::features_string() const {
    const std::array<std::pair<std::string_view, bool>, 20> names{{
        {"256", colours_256},
        {"bpaste", both(*this, C::BracketedPasteOn, C::BracketedPasteOff)},
        {"ccolour", both(*this, C::CursorColourSet, C::CursorColourReset)},
        {"clipboard", capability(C::ClipboardSet).has_value()},
        {"hyperlinks", capability(C::Hyperlink).has_value()},
        {"cstyle", both(*this, C::CursorStyleSet, C::CursorStyleReset)},
        {"extkeys", both(*this, C::ExtendedKeysOn, C::ExtendedKeysOff)},
        {"focus", both(*this, C::FocusOn, C::FocusOff)},
        {"ignorefkeys", ignore_function_keys},
        {"margins", margins},
        {"mouse", mouse},
        {"osc7", both(*this, C::WorkingDirectoryStart, C::WorkingDirectoryEnd)},
        {"overline", overline},
        {"rectfill", rectangle_fill},
        {"RGB", direct_colour},
        {"sixel", sixel},
        {"strikethrough", strikethrough},
        {"sync", capability(C::SynchronizedUpdate).has_value()},
        {"title", both(*this, C::TitleStart, C::TitleEnd)},
        {"usstyle", underline_styles},
    }};
    std::string out;
    for (const auto& [name, on] : names) {
        if (!on) continue;
        if (!out.empty()) out += ',';
        out += name;
    }
    return out;
}

// Builds the terminal in layers: built-in rules, the terminal-features option, COLORTERM, the
// overrides, what xt and tc imply, and last the client's own features. Feature names only fill
// gaps, so the overrides are the one layer that can replace or take away what came before.
OuterTerminal OuterTerminal::resolve_for_session(const core::options::OptionStore& options,
                                                 const proto::SessionName* session,
                                                 const OuterTerminalContext& context) {
    OuterTerminal t;
    t.context = context;
    // The wanted flags hold what the options ask for, apart from what the terminal can do. The
    // sequences for these modes are written only when both agree. Mouse is looked up for the
    // session, the other three at the level above it.
    t.focus_wanted = one_of(options.resolve(nullptr, OptionName::FocusEvents), {"on"});
    t.extended_keys_wanted = one_of(options.resolve(nullptr, OptionName::ExtendedKeys), {"on", "always"});
    t.clipboard_wanted = one_of(options.resolve(nullptr, OptionName::SetClipboard), {"external", "on"});
    t.mouse_wanted = one_of(session_option(options, session, OptionName::Mouse), {"on"});

    apply_builtin_rules(t);
    apply_terminal_features_option(t, options);

    // The two direct-colour values must match in full, in any case. For the weaker rule it is
    // enough that "256" occurs somewhere in the text.
    if (const auto& colorterm = context.colorterm) {
        if (equals_ascii_ci(*colorterm, "24bit") || equals_ascii_ci(*colorterm, "truecolor")) {
            t.apply_feature_name("RGB");
        } else if (colorterm->find("256") != std::string::npos) {
            t.apply_feature_name("256");
        }
    }

    // Must run before the two tests below, because an override can set or clear xt and tc, which
    // those tests read.
    t.apply_terminal_override_options(options);
    // An override with xt gives a terminal of unknown name the same treatment as one whose TERM
    // has a known prefix.
    if (t.xt || (context.term && looks_vt100_like(*context.term))) {
        t.xterm_like = true;
        // These names leave any template that an override has already set as it is.
        apply_all(t, {"bpaste", "focus", "title"});
    }
    if (t.tc) t.apply_feature_name("RGB");
    // Overrides win over what the two rules above just added.
    if (t.xt || t.tc) t.apply_terminal_override_options(options);

    // The client's own features come last and can add to the result, but they cannot replace a
    // template that is already set.
    for (const std::string& name : context.features) t.apply_feature_name(name);
    return t;
}

// Tests prefixes, so variants match as well: "screen-256color" gives true, "dumb" gives false. The
// comparison is case-sensitive, and a short prefix such as "st" accepts every TERM that begins
// with it.
bool looks_vt100_like(std::string_view term) {
    static constexpr std::array<std::string_view, 10> kPrefixes{"screen",    "xterm",   "rxvt",  "foot", "linux",
                                                                "alacritty", "wezterm", "kitty", "st",   "vte"};
    for (std::string_view prefix : kPrefixes)
        if (term.starts_with(prefix)) return true;
    return false;
}

}  // namespace zenk::render
