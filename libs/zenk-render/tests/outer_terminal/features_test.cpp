/*
 * Checks how an outer terminal's features are worked out from TERM, COLORTERM, TERM_PROGRAM, the
 * client's explicit features and the option store. Most tests build a context, resolve it against
 * a store and compare features_string(), which lists features in a fixed order whatever order they
 * were given in. Others look at the wanted flags, which come from options, and at single
 * capability templates. The last tests cover how a context is filled from an environment and a
 * client, and the name check behind the vt100 rule.
 */
#include <gtest/gtest.h>

#include "render_test_support.hpp"
#include "zenk/render/outer_terminal/outer_terminal.hpp"

namespace zenk::render {
namespace {

using testing::server_scope;
using testing::set_option;

// Builds a context from the parts that matter for feature rules; the program version and the UTF-8
// flag keep their defaults.
OuterTerminalContext context_of(std::optional<std::string> term, std::optional<std::string> colorterm = std::nullopt,
                                std::optional<std::string> program = std::nullopt,
                                std::vector<std::string> features = {}) {
    OuterTerminalContext c;
    c.term = std::move(term);
    c.colorterm = std::move(colorterm);
    c.term_program = std::move(program);
    c.features = std::move(features);
    return c;
}

// One row of the table below: the inputs of a context, and in features the exact string expected.
// The why text is printed when the row fails.
struct FeatureCase {
    const char* why;
    std::optional<std::string> term;
    std::optional<std::string> colorterm;
    std::optional<std::string> program;
    std::vector<std::string> explicit_features;
    const char* features;
};

// The rules add up, so a row's result is the union of what each matching source gives. For
// "alacritty" with COLORTERM "24bit", the vt100 rule gives bpaste, focus and title, and COLORTERM
// gives RGB, which brings 256 with it. Unknown or empty explicit features are dropped, and "rgb"
// is reported as "RGB".
TEST(OuterTerminalFeatures, ResolvedFromTerminalTypeWithDefaultOptions) {
    const FeatureCase cases[] = {
        {"xterm rule; the xterm* entry and the vt100 rule add nothing new", "xterm-256color", {}, {}, {},
         "256,bpaste,ccolour,clipboard,cstyle,extkeys,focus,mouse,RGB,strikethrough,title"},
        {"screen: the screen* entry and the vt100 rule", "screen", {}, {}, {}, "bpaste,focus,title"},
        {"no rule gives screen 256 colours", "screen-256color", {}, {}, {}, "bpaste,focus,title"},
        {"a client inside a zenk pane", "screen-256color", {}, "zenk", {},
         "256,bpaste,ccolour,clipboard,hyperlinks,cstyle,extkeys,focus,mouse,overline,RGB,strikethrough,title,"
         "usstyle"},
        {"the zenk rule without TERM", {}, {}, "zenk", {},
         "256,bpaste,ccolour,clipboard,hyperlinks,cstyle,extkeys,focus,mouse,overline,RGB,strikethrough,title,"
         "usstyle"},
        {"TERM_PROGRAM zenk is case-sensitive", "dumb", {}, "Zenk", {}, ""},
        {"rxvt-unicode rule, rxvt* entry, vt100 focus", "rxvt-unicode-256color", {}, {}, {},
         "256,bpaste,ccolour,cstyle,focus,ignorefkeys,mouse,title"},
        {"iTerm by TERM_PROGRAM in any case, plus the xterm rule", "xterm-256color", {}, "ITERM.app", {},
         "256,bpaste,ccolour,clipboard,hyperlinks,cstyle,extkeys,focus,margins,mouse,osc7,RGB,strikethrough,sync,"
         "title,usstyle"},
        {"foot rule, vt100 focus", "foot", {}, {}, {},
         "256,bpaste,clipboard,cstyle,extkeys,focus,mouse,RGB,strikethrough,title"},
        {"mintty by TERM_PROGRAM, with the xterm rule", "xterm", {}, "mintty", {},
         "256,bpaste,ccolour,clipboard,cstyle,extkeys,focus,margins,mouse,overline,RGB,strikethrough,title,usstyle"},
        {"mintty inside TERM", "mintty-direct", {}, {}, {},
         "256,bpaste,ccolour,clipboard,cstyle,extkeys,margins,mouse,overline,RGB,strikethrough,title,usstyle"},
        {"linux console is vt100-like only", "linux", {}, {}, {}, "bpaste,focus,title"},
        {"st is vt100-like", "st-256color", {}, {}, {}, "bpaste,focus,title"},
        {"an unknown terminal has nothing", "dumb", {}, {}, {}, ""},
        {"TERM is case-sensitive", "XTERM-256COLOR", {}, {}, {}, ""},
        {"no TERM and no TERM_PROGRAM", {}, {}, {}, {}, ""},
        {"COLORTERM truecolor in any case adds RGB", {}, "TrueColor", {}, {}, "256,RGB"},
        {"COLORTERM 24bit adds RGB", "alacritty", "24bit", {}, {}, "256,bpaste,focus,RGB,title"},
        {"a COLORTERM holding 256 adds 256 only", "dumb", "xterm-256", {}, {}, "256"},
        {"explicit features of an unknown terminal", "vt220", {}, {}, {"sync", "rgb", "nonsense", ""},
         "256,RGB,sync"},
        {"explicit features on top of the rules", "screen", {}, {}, {"mouse", "usstyle"},
         "bpaste,focus,mouse,title,usstyle"},
    };
    // An untouched store, so the rows rest on the default option values, including the default
    // terminal-features entries.
    const core::options::OptionStore options;
    for (const FeatureCase& c : cases) {
        const OuterTerminal t =
            OuterTerminal::resolve(options, context_of(c.term, c.colorterm, c.program, c.explicit_features));
        EXPECT_EQ(t.features_string(), c.features) << c.why;
    }
}

// A wanted flag says what the options ask for, apart from what the terminal can do. The same xterm
// context is resolved before and after the options change, so a difference can only come from the
// store.
TEST(OuterTerminalFeatures, WantedFlagsComeFromTheOptions) {
    core::options::OptionStore options;
    const auto xterm = context_of("xterm-256color");
    OuterTerminal t = OuterTerminal::resolve(options, xterm);
    EXPECT_FALSE(t.focus_wanted);
    EXPECT_FALSE(t.extended_keys_wanted);
    EXPECT_TRUE(t.clipboard_wanted);  // set-clipboard defaults to external
    EXPECT_FALSE(t.mouse_wanted);

    set_option(options, server_scope(), "focus-events", "on");
    set_option(options, server_scope(), "extended-keys", "always");
    set_option(options, server_scope(), "set-clipboard", "off");
    // The mouse is a session option, unlike the server options above, so it is set on session "s"
    // alone and shows up only when resolving for that session.
    set_option(options, testing::session_scope("s"), "mouse", "on");
    const auto s = testing::sname("s");
    // The flags are fixed when a terminal is resolved; t must be resolved again to see the new
    // values.
    t = OuterTerminal::resolve_for_session(options, &s, xterm);
    EXPECT_TRUE(t.focus_wanted);
    EXPECT_TRUE(t.extended_keys_wanted);
    EXPECT_FALSE(t.clipboard_wanted);
    EXPECT_TRUE(t.mouse_wanted);
    // Without a session the global session value answers.
    EXPECT_FALSE(OuterTerminal::resolve(options, xterm).mouse_wanted);
    set_option(options, {proto::OptionScopeSelector::SessionGlobal{}}, "mouse", "on");
    EXPECT_TRUE(OuterTerminal::resolve(options, xterm).mouse_wanted);
}

// An entry is a pattern followed by features, split at colons. Spaces around the pattern and the
// features are dropped, and the empty feature after the last colon is ignored. "vt2*" matches
// vt220 but not vt100, so each terminal gets the features of its own entry only.
TEST(OuterTerminalFeatures, TerminalFeaturesOptionMatchesTrimmedPatterns) {
    core::options::OptionStore options;
    set_option(options, server_scope(), "terminal-features[0]", " vt2*: sync : overline:");
    set_option(options, server_scope(), "terminal-features[1]", "vt100:RGB");
    EXPECT_EQ(OuterTerminal::resolve(options, context_of("vt220")).features_string(), "overline,sync");
    EXPECT_EQ(OuterTerminal::resolve(options, context_of("vt100")).features_string(), "256,RGB");
    // Without TERM the option is not read.
    EXPECT_EQ(OuterTerminal::resolve(options, context_of(std::nullopt)).features_string(), "");
}

// An override entry is a pattern followed by capabilities: a bare name sets a flag, "name=value" a
// template, and "name@" removes one. They work on top of the rules, in order, so
// "vt100:XT:Enbp@:Dsfcs@" first gains bpaste, focus and title from XT and then loses the first
// two. Unlike terminal-features, the pattern keeps its spaces, so " xterm*" matches nothing here.
TEST(OuterTerminalFeatures, TerminalOverrides) {
    struct Case {
        const char* why;
        const char* term;
        std::vector<const char*> overrides;
        const char* features;
    };
    const Case cases[] = {
        {"Ms@ removes the clipboard template", "xterm-256color", {"xterm*:Ms@"},
         "256,bpaste,ccolour,cstyle,extkeys,focus,mouse,RGB,strikethrough,title"},
        {"an override pattern is not trimmed", "xterm-256color", {" xterm*:Ms@"},
         "256,bpaste,ccolour,clipboard,cstyle,extkeys,focus,mouse,RGB,strikethrough,title"},
        {"XT makes a terminal xterm-like", "vt100", {"vt1*:XT"}, "bpaste,focus,title"},
        {"Tc adds RGB", "vt220", {"vt220:Tc"}, "256,RGB"},
        {"flags set by name, case ignored", "vt220", {"vt220:SMOL:sxl:Rect:Cmg:setulc"},
         "margins,overline,rectfill,sixel,usstyle"},
        {"a removal clears a flag a rule set", "mintty", {"mintty:smol@:Ol@"},
         "256,bpaste,ccolour,clipboard,cstyle,extkeys,margins,mouse,RGB,strikethrough,title"},
        {"a removal after XT wins over what XT added", "vt100", {"vt100:XT:Enbp@:Dsfcs@"}, "title"},
        {"templates given by value", "vt220", {"vt220:Ss=\\E[%p1%d q:Se=\\E[0 q:Sync=\\E[?2026%?%p1%{1}%-%tl%eh%;"},
         "cstyle,sync"},
        {"an entry for another terminal does nothing", "vt220", {"xterm*:Tc:sync=x"}, ""},
        {"later entries apply after earlier ones", "vt220", {"vt*:Ms=x", "vt220:Ms@"}, ""},
    };
    for (const Case& c : cases) {
        // A new store for each row keeps the overrides of one row from reaching the next.
        core::options::OptionStore options;
        // The index gives the order of application, which the "vt*:Ms=x" then "vt220:Ms@" row
        // depends on: swapped, the template would be left set.
        for (std::size_t i = 0; i < c.overrides.size(); ++i)
            set_option(options, server_scope(), "terminal-overrides[" + std::to_string(i) + "]", c.overrides[i]);
        EXPECT_EQ(OuterTerminal::resolve(options, context_of(c.term)).features_string(), c.features) << c.why;
    }
}

// Overrides are applied before explicit features fill in their templates, so a user's value wins
// over the built-in one and only the gaps are filled.
TEST(OuterTerminalFeatures, OverrideValuesAndPrecedence) {
    core::options::OptionStore options;
    set_option(options, server_scope(), "terminal-overrides[0]", "vt100:XT:Cr=\\E]112\\007:Ss=\\E[%p1%dX");
    // cstyle and ccolour each cover a set and a reset template, while the override gives just one
    // of each pair: Ss for the style and Cr for the colour.
    OuterTerminal t = OuterTerminal::resolve(options, context_of("vt100", {}, {}, {"cstyle", "ccolour"}));
    EXPECT_TRUE(t.xt);
    EXPECT_TRUE(t.xterm_like);
    // The stored template is already unescaped: \E has become ESC and the octal \007 BEL.
    EXPECT_EQ(t.capability(Capability::CursorColourReset), "\x1b]112\x07");
    // A feature never replaces a template an override set; it fills the rest.
    EXPECT_EQ(t.capability(Capability::CursorStyleSet), "\x1b[%p1%dX");
    EXPECT_EQ(t.capability(Capability::CursorStyleReset), "\x1b[2 q");
    EXPECT_EQ(t.capability(Capability::CursorColourSet), "\x1b]12;%p1%s\x07");

    // hls sets the flag and the template together; enmg the margins flag and its template.
    set_option(options, server_scope(), "terminal-overrides[0]", "vt100:hls=\\E]8;%p1%s;%p2%s\\E\\\\:Enmg=\\E[?69h");
    t = OuterTerminal::resolve(options, context_of("vt100"));
    EXPECT_TRUE(t.hyperlinks);
    // The option text ends in two backslashes, which unescape to one, giving the ESC backslash
    // that closes an OSC 8 link.
    EXPECT_EQ(t.capability(Capability::Hyperlink), "\x1b]8;%p1%s;%p2%s\x1b\\");
    EXPECT_TRUE(t.margins);
    EXPECT_EQ(t.capability(Capability::MarginsOn), "\x1b[?69h");
    // Setting Enmg raises the margins flag but does not supply the matching off template, so code
    // that turns margins off must cope with its absence.
    EXPECT_FALSE(t.capability(Capability::MarginsOff));
}

// A context is built in two steps: the environment gives the terminal's names, then the client
// adds its features and UTF-8 flag to a copy.
TEST(OuterTerminalContext, FromEnvironmentAndClientTerminal) {
    const std::unordered_map<std::string, std::string> env{
        {"TERM", "xterm-kitty"}, {"COLORTERM", ""}, {"TERM_PROGRAM", "kitty"}, {"TERM_PROGRAM_VERSION", "0.30"},
        {"HOME", "/root"}};
    const OuterTerminalContext c = OuterTerminalContext::from_environment(&env);
    EXPECT_EQ(c.term, "xterm-kitty");
    EXPECT_EQ(c.colorterm, std::nullopt);  // empty counts as absent
    EXPECT_EQ(c.term_program, "kitty");
    EXPECT_EQ(c.term_program_version, "0.30");
    EXPECT_FALSE(c.utf8);
    // A null environment is allowed and equals a default context.
    EXPECT_EQ(OuterTerminalContext::from_environment(nullptr), OuterTerminalContext{});

    // Each list entry may itself hold several features: " rgb , sync," is split at the commas and
    // trimmed, and the empty pieces are dropped, as is the empty second entry. That leaves rgb,
    // sync and mouse in their given order.
    const OuterTerminalContext client =
        c.with_client_terminal(proto::ClientTerminalContext{{" rgb , sync,", "", "mouse"}, true});
    EXPECT_EQ(client.features, (std::vector<std::string>{"rgb", "sync", "mouse"}));
    EXPECT_TRUE(client.utf8);
    // The names taken from the environment survive the merge.
    EXPECT_EQ(client.term, "xterm-kitty");

    // The 256 was not asked for; RGB implies it, just as it does for the COLORTERM rows.
    EXPECT_EQ(OuterTerminalContext{}.with_client_terminal({{"rgb, sync"}, false}).explicit_features_string(),
              "256,RGB,sync");
    // Only the explicit features count, not what TERM would give.
    EXPECT_EQ(client.explicit_features_string(), "256,mouse,RGB,sync");
}

// Longer names such as "foot-extra" count as well as the bare ones, and case matters.
TEST(OuterTerminalFeatures, LooksVt100Like) {
    for (const char* yes : {"screen", "screen-256color", "xterm", "rxvt", "foot-extra", "linux", "alacritty", "wezterm",
                            "kitty", "st", "vte-256color"})
        EXPECT_TRUE(looks_vt100_like(yes)) << yes;
    // "scree" and "s" stop one letter short of "screen" and "st". "vt100" itself does not qualify,
    // which is why the override test needs XT to give it the common features.
    for (const char* no : {"", "scree", "vt100", "Xterm", "dumb", "s"}) EXPECT_FALSE(looks_vt100_like(no)) << no;
}

}  // namespace
}  // namespace zenk::render
