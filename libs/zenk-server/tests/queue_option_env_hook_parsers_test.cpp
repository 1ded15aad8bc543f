/*
 * Checks the parsers that set and show options, environment variables and hooks. Most rows are
 * about scope: which of the server, global, session, window or pane levels a mix of flags, target
 * and option name ends up at, and which mixes are refused. Tables of word lists run through two
 * shared helpers, and small builder types or lambdas fill in the usual request fields so that a
 * row states what differs. Several error rows contain more than one problem and so also fix the
 * order in which the checks run.
 */
#include "queue/option_env_hook_parsers.hpp"

#include "queue_parser_test_support.hpp"

namespace zenk::server::queue {
namespace {

using namespace parser_testing;
using proto::Request;
using OptionScope = proto::OptionScopeSelector;
using Scope = proto::ScopeSelector;

// The option parsers take a second argument that selects the window form of the command. These
// four wrappers fix it, which gives them the one-argument shape the case tables call.
proto::Result<Request> queued_set_option(CommandTokens tokens) { return parse_set_option(std::move(tokens), false); }
proto::Result<Request> queued_set_window_option(CommandTokens tokens) { return parse_set_option(std::move(tokens), true); }
proto::Result<Request> queued_show_options(CommandTokens tokens) { return parse_show_options(std::move(tokens), false); }
proto::Result<Request> queued_show_window_options(CommandTokens tokens) { return parse_show_options(std::move(tokens), true); }

void expect_option_requests(const std::vector<RequestCase>& cases) {
    for (const auto& c : cases) {
        auto result = c.parser(CommandTokens(c.words));
        // ASSERT leaves only this helper, so a refused row hides the rest of its table but not the
        // checks that follow in the test.
        ASSERT_TRUE(result) << c.why << ": " << result.error();
        EXPECT_EQ(*result, c.expected) << c.why;
    }
}

void expect_option_errors(const std::vector<ErrorCase>& cases) {
    // Uses EXPECT, so every row is checked even after a mismatch, unlike in the helper above.
    for (const auto& c : cases) EXPECT_EQ(error_text(c.parser(CommandTokens(c.words))), server_error(c.error)) << c.why;
}

// Options have a separate global level for server, session and window, so -g alone does not settle
// the scope; the option's own kind does.
const OptionScope kOptionServer{OptionScope::ServerGlobal{}};
const OptionScope kOptionSessionGlobal{OptionScope::SessionGlobal{}};
const OptionScope kOptionWindowGlobal{OptionScope::WindowGlobal{}};
// Environment and hook requests use a different scope type with a single global level, so the
// option constants cannot stand in for it.
const Scope kScopeGlobal{Scope::Global{}};

// The expected request of a set-option row. The defaults describe a plain replace, so a row lists
// values only up to the last one that differs. The fields are filled by position, so reordering
// them would silently change rows whose neighbouring flags are all bool.
struct QueuedOptionSet {
    OptionScope scope;
    std::string name;
    // Empty when no value word was given, as in the -u and -U rows.
    std::optional<std::string> value;
    proto::SetOptionMode mode = proto::SetOptionMode::Replace;
    bool only_if_unset = false;
    bool unset = false;
    bool unset_pane_overrides = false;

    // Deliberately implicit: it lets a row name a QueuedOptionSet where the table expects a
    // Request.
    operator Request() const {
        return Request::from(
            proto::SetOptionByNameRequest{scope, name, value, mode, only_if_unset, unset, unset_pane_overrides});
    }
};

// The option names are chosen by kind: escape-time belongs to the server, status and status-format
// to sessions, mode-keys to windows, and allow-rename can be set on a pane. Names starting with @
// are user options, which have no fixed kind.
TEST(QueueOptionParsers, SetOptionSettlesTheScope) {
    // A pane target is narrowed to the option's kind. For s:1.2, allow-rename goes to the pane,
    // mode-keys to window 1, and status to session s; a user option also goes to the session. In
    // the other direction, -w with just a session picks its window 0. In "-wts" the t takes the
    // rest of the word, so it means -w -t s. -U counts as window scope and sets both unset and
    // unset_pane_overrides.
    expect_option_requests({
        {"-g: the session's global level", queued_set_option, {"-g", "status", "off"}, QueuedOptionSet{kOptionSessionGlobal, "status", "off"}},
        {"-s: the server", queued_set_option, {"-s", "escape-time", "10"}, QueuedOptionSet{kOptionServer, "escape-time", "10"}},
        {"-g of a window option: the window's global level", queued_set_option, {"-g", "mode-keys", "vi"},
         QueuedOptionSet{kOptionWindowGlobal, "mode-keys", "vi"}},
        {"-g of a server option: the server's level", queued_set_option, {"-g", "escape-time", "10"},
         QueuedOptionSet{kOptionServer, "escape-time", "10"}},
        {"-w -g: the window's global level", queued_set_option, {"-w", "-g", "mode-keys", "vi"},
         QueuedOptionSet{kOptionWindowGlobal, "mode-keys", "vi"}},
        {"...as one word, as the command line reads it", queued_set_option, {"-gw", "mode-keys", "vi"},
         QueuedOptionSet{kOptionWindowGlobal, "mode-keys", "vi"}},
        {"a target glued to its letter", queued_set_option, {"-wts", "mode-keys", "vi"},
         QueuedOptionSet{OptionScope{window("s", 0)}, "mode-keys", "vi"}},
        {"-w with a session target: its window 0", queued_set_option, {"-w", "-t", "s", "mode-keys", "vi"},
         QueuedOptionSet{OptionScope{window("s", 0)}, "mode-keys", "vi"}},
        {"-p with a pane target", queued_set_option, {"-p", "-t", "s:1.2", "allow-rename", "on"},
         QueuedOptionSet{OptionScope{pane("s", 1, 2)}, "allow-rename", "on"}},
        {"pane target, pane option: the pane", queued_set_option, {"-t", "s:1.2", "allow-rename", "on"},
         QueuedOptionSet{OptionScope{pane("s", 1, 2)}, "allow-rename", "on"}},
        {"pane target, window option: its window", queued_set_option, {"-t", "s:1.2", "mode-keys", "vi"},
         QueuedOptionSet{OptionScope{window("s", 1)}, "mode-keys", "vi"}},
        {"pane target, session option: its session", queued_set_option, {"-t", "s:1.2", "status", "off"},
         QueuedOptionSet{OptionScope{sname("s")}, "status", "off"}},
        {"pane target, user option: its session", queued_set_option, {"-t", "s:1.2", "@mine", "x"},
         QueuedOptionSet{OptionScope{sname("s")}, "@mine", "x"}},
        {"-U: window scope, unset with the pane overrides", queued_set_option, {"-U", "-t", "s:1", "allow-rename"},
         QueuedOptionSet{OptionScope{window("s", 1)}, "allow-rename", std::nullopt, proto::SetOptionMode::Replace, false,
                   true, true}},
        {"-a appends", queued_set_option, {"-a", "-g", "status-format", "x"},
         QueuedOptionSet{kOptionSessionGlobal, "status-format", "x", proto::SetOptionMode::Append}},
        {"-o and -u", queued_set_option, {"-o", "-u", "-g", "status"},
         QueuedOptionSet{kOptionSessionGlobal, "status", std::nullopt, proto::SetOptionMode::Replace, true, true}},
        {"-- ends the flags; a repeated flag counts once", queued_set_option, {"-g", "-g", "--", "status", "on"},
         QueuedOptionSet{kOptionSessionGlobal, "status", "on"}},
        {"a user option needs no scope check", queued_set_option, {"-s", "@mine", "x"}, QueuedOptionSet{kOptionServer, "@mine", "x"}},
        {"window form -g", queued_set_window_option, {"-g", "mode-keys", "vi"}, QueuedOptionSet{kOptionWindowGlobal, "mode-keys", "vi"}},
        {"window form, pane target: its window", queued_set_window_option, {"-t", "s:2.1", "mode-keys", "vi"},
         QueuedOptionSet{OptionScope{window("s", 2)}, "mode-keys", "vi"}},
    });
    // The window form already counts as -w, so a single -s makes two scopes, and -p is not a flag
    // there but the option name. "-gx" is likewise read as a name, and it is reported as unknown
    // although no scope was given either: the name is looked up before a missing scope is
    // reported. Some messages name the sibling command: -w without a target speaks of
    // set-window-option, and a surplus word in the window form speaks of set-option.
    expect_option_errors({
        {"two scopes", queued_set_option, {"-s", "-w", "status"}, "set-option accepts at most one of -s, -w, or -p"},
        {"-U is window scope", queued_set_option, {"-p", "-U", "-t", "s:1.0", "allow-rename"},
         "set-option accepts at most one of -s, -w, or -p"},
        {"window form: -s alone is two", queued_set_window_option, {"-s", "mode-keys"},
         "set-option accepts at most one of -s, -w, or -p"},
        {"no name", queued_set_option, {"-g"}, "missing set-option option"},
        {"a third word", queued_set_option, {"-g", "status", "on", "extra"}, "unexpected argument 'extra' for set-option"},
        {"window form names set-option", queued_set_window_option, {"-g", "mode-keys", "vi", "x"},
         "unexpected argument 'x' for set-option"},
        {"a word with a letter of no flag is the name", queued_set_option, {"-gx", "status"}, "unknown option: -gx"},
        {"window form: -p is the name", queued_set_window_option, {"-p", "allow-rename"}, "unknown option: -p"},
        {"server scope refused", queued_set_option, {"-s", "status", "on"}, "server scope is not supported for this option"},
        {"-p without a target", queued_set_option, {"-p", "allow-rename", "on"}, "set-option -p requires a pane target"},
        {"-p with a window target", queued_set_option, {"-p", "-t", "s:1", "allow-rename", "on"},
         "set-option -p requires a pane target"},
        {"pane scope refused", queued_set_option, {"-p", "-t", "s:1.0", "status", "on"},
         "pane scope is not supported for this option"},
        {"window scope refused", queued_set_option, {"-w", "-g", "status", "on"}, "window scope is not supported for this option"},
        {"-w without a target", queued_set_option, {"-w", "mode-keys", "vi"}, "set-window-option requires a window target or -g"},
        {"window form without a target", queued_set_window_option, {"mode-keys", "vi"},
         "set-window-option requires a window target or -g"},
        {"no scope at all", queued_set_option, {"status", "on"}, "set-option requires a target or one of -g, -s, -w, or -p"},
        {"session target, window option", queued_set_option, {"-t", "s", "mode-keys", "vi"},
         "target scope is not supported for this option"},
        {"-t without a value", queued_set_option, {"-g", "-t"}, "missing -t target"},
    });
    // The value check of the option table comes last and passes unchanged.
    EXPECT_EQ(error_text(queued_set_option(words({"-g", "base-index", "many"}))),
              "invalid set-option request: base-index expects a number greater than or equal to 0");
}

TEST(QueueOptionParsers, ShowOptionsReadsClustersAndScopes) {
    // The name is empty when all options of the scope are asked for; value_only is what -v sets.
    auto shown = [](OptionScope scope, std::optional<std::string> name = std::nullopt, bool value_only = false) {
        return Request::from(proto::ShowOptionsRequest{std::move(scope), std::move(name), value_only});
    };
    // "-gv" is split because both letters are flags, while "-gx" is taken whole as the option
    // name; it needs -t s in that row because no -g was read. -s wins over a target, which is
    // dropped without an error. Without a scope flag the target's own kind is used, so s:1 stays a
    // window.
    expect_option_requests({
        {"a cluster of switches", queued_show_options, {"-gv", "status"}, shown(kOptionSessionGlobal, "status", true)},
        {"-gx is no cluster: the name", queued_show_options, {"-t", "s", "-gx"}, shown(OptionScope{sname("s")}, "-gx")},
        {"-s", queued_show_options, {"-s"}, shown(kOptionServer)},
        {"-wg", queued_show_options, {"-wg"}, shown(kOptionWindowGlobal)},
        {"-w with a session target", queued_show_options, {"-w", "-t", "s"}, shown(OptionScope{window("s", 0)})},
        {"-p with a pane target", queued_show_options, {"-p", "-t", "s:1.2"}, shown(OptionScope{pane("s", 1, 2)})},
        {"the target's own kind", queued_show_options, {"-t", "s:1"}, shown(OptionScope{window("s", 1)})},
        {"-q has no effect", queued_show_options, {"-q", "-g"}, shown(kOptionSessionGlobal)},
        {"-s drops the target", queued_show_options, {"-s", "-t", "s"}, shown(kOptionServer)},
        {"window form -g", queued_show_window_options, {"-g"}, shown(kOptionWindowGlobal)},
        {"window form, pane target", queued_show_window_options, {"-v", "-t", "s:1.2", "mode-keys"},
         shown(OptionScope{window("s", 1)}, "mode-keys", true)},
    });
    // The window form knows -q and -s as letters but refuses them. That is why "-gq" is still
    // split as a cluster and the error names just "-q", where a cluster with an unknown letter
    // would have become the name.
    expect_option_errors({
        {"window form refuses -q", queued_show_window_options, {"-q"}, "unsupported show-window-options flag: -q"},
        {"...also in a cluster", queued_show_window_options, {"-gq"}, "unsupported show-window-options flag: -q"},
        {"...and -s", queued_show_window_options, {"-s"}, "unsupported show-window-options flag: -s"},
        {"window form needs a target", queued_show_window_options, {}, "show-window-options -w requires a target"},
        {"no scope", queued_show_options, {}, "show-options requires -g, -s, or a target"},
        {"-g with -p", queued_show_options, {"-gp"}, "show-options does not support combining -g and -p"},
        {"two scopes", queued_show_options, {"-s", "-w"}, "show-options accepts at most one of -s, -w, or -p"},
        {"-w without a target", queued_show_options, {"-w"}, "show-options -w requires a target"},
        {"-p without a target", queued_show_options, {"-p"}, "show-options -p requires a target"},
        {"-p with a window target", queued_show_options, {"-p", "-t", "s:1"}, "show-options -p requires a pane target"},
        {"a second word", queued_show_options, {"-g", "a", "b"}, "unexpected argument 'b' for show-options"},
        {"-t without a value", queued_show_options, {"-t"}, "missing -t target"},
    });
}

TEST(QueueEnvironmentParsers, SetEnvironmentModesAndScopes) {
    using M = proto::SetEnvironmentMode;
    // The variable is "A" in every expected request, so the rows differ only in scope, value, mode
    // and the two switches. Unset and remove carry an empty string when no value was given.
    auto set = [](Scope scope, std::string value, M mode, bool hidden = false, bool format = false) {
        return Request::from(proto::SetEnvironmentRequest{std::move(scope), "A", std::move(value), mode, hidden, format});
    };
    // -r and -u share one mode field, so the later one wins in either order. A value given with
    // them is not needed but is kept, as the last row shows with "v".
    expect_option_requests({
        {"-g sets", parse_set_environment, {"-g", "A", "1"}, set(kScopeGlobal, "1", M::Set)},
        {"-t names a session", parse_set_environment, {"-t", "s", "-h", "-F", "A", "#{x}"},
         set(Scope{sname("s")}, "#{x}", M::Set, true, true)},
        {"-u needs no value", parse_set_environment, {"-g", "-u", "A"}, set(kScopeGlobal, "", M::Unset)},
        {"-r needs no value", parse_set_environment, {"-g", "-r", "A"}, set(kScopeGlobal, "", M::Remove)},
        {"the later of -r and -u", parse_set_environment, {"-g", "-r", "-u", "A"}, set(kScopeGlobal, "", M::Unset)},
        {"...either way", parse_set_environment, {"-g", "-u", "-r", "A", "v"}, set(kScopeGlobal, "v", M::Remove)},
    });
    // The scope must come from exactly one of -g and -t: giving both fails with the same message
    // as giving neither. "no value" applies to a plain set only, since -r and -u accepted a bare
    // name above.
    expect_option_errors({
        {"neither -g nor -t", parse_set_environment, {"A", "1"}, "set-environment requires exactly one of -g or -t target"},
        {"both", parse_set_environment, {"-g", "-t", "s", "A", "1"},
         "set-environment requires exactly one of -g or -t target"},
        {"no name", parse_set_environment, {"-g"}, "missing set-environment name"},
        {"no value", parse_set_environment, {"-g", "A"}, "no value specified"},
        {"a third word", parse_set_environment, {"-g", "A", "1", "2"}, "unexpected argument '2' for set-environment"},
        {"-t without a value", parse_set_environment, {"-t"}, "missing -t target"},
    });
    // Only the refusal is checked, not its wording. An empty target counts as given, so this is
    // not the "missing -t target" case.
    EXPECT_FALSE(parse_set_environment(words({"-t", "", "A", "1"}))) << "an empty session name";
}

TEST(QueueEnvironmentParsers, ShowEnvironmentRefusesUnknownDashWords) {
    // "--" is the way to ask for a variable whose name starts with a dash: "-x" after it is a
    // name, while before it the word would be refused.
    expect_option_requests({
        {"-g", parse_show_environment, {"-g"}, Request::from(proto::ShowEnvironmentRequest{kScopeGlobal, std::nullopt, false, false})},
        {"-t, -h, -s and a name", parse_show_environment, {"-t", "s", "-h", "-s", "PATH"},
         Request::from(proto::ShowEnvironmentRequest{Scope{sname("s")}, "PATH", true, true})},
        {"-- ends the flags", parse_show_environment, {"-g", "--", "-x"},
         Request::from(proto::ShowEnvironmentRequest{kScopeGlobal, "-x", false, false})},
    });
    // Stricter than show-options, which would read "-gx" as a name. Here the whole word is refused
    // and quoted, and so is a lone "-".
    expect_option_errors({
        {"a word with a letter of no flag is refused whole", parse_show_environment, {"-gx"},
         "unsupported show-environment flag: -gx"},
        {"a lone dash", parse_show_environment, {"-g", "-"}, "unsupported show-environment flag: -"},
        {"no scope", parse_show_environment, {}, "show-environment requires exactly one of -g or -t target"},
        {"a second word", parse_show_environment, {"-g", "A", "B"}, "unexpected argument 'B' for show-environment"},
    });
}

// The expected request of a set-hook row, with defaults for a plain, persistent "cmd". As with
// QueuedOptionSet the fields are positional, and a row stops at the last one that differs.
struct QueuedHookSet {
    Scope scope;
    // Rows using -u or -R set this to nullopt, because those forms are accepted without a command.
    std::optional<std::string> command = "cmd";
    bool append = false;
    bool unset = false;
    bool run_immediately = false;
    // Empty means the hook was named without brackets, which is distinct from index 0.
    std::optional<std::uint32_t> index = std::nullopt;

    // The hook name and the persistent lifecycle are fixed here, so every row that uses this type
    // has to name after-new-window.
    operator Request() const {
        return Request::from(proto::SetHookMutationRequest{scope, proto::HookName::AfterNewWindow, command,
                                                           proto::HookLifecycle::Persistent, append, unset,
                                                           run_immediately, index});
    }
};

TEST(QueueHookParsers, SetHookScopesAndIndexes) {
    // The bracketed number is cut off the hook name and a leading plus is allowed, so "[3]" and
    // "[+3]" both give 3. Scope follows the same pattern as for options: -w with a session picks
    // window 0, and without -w or -p the target keeps its own kind.
    expect_option_requests({
        {"-g", parse_set_hook, {"-g", "after-new-window", "cmd"}, QueuedHookSet{kScopeGlobal}},
        {"an index", parse_set_hook, {"-g", "after-new-window[3]", "cmd"}, QueuedHookSet{kScopeGlobal, "cmd", false, false, false, 3}},
        {"an index with +", parse_set_hook, {"-g", "after-new-window[+3]", "cmd"},
         QueuedHookSet{kScopeGlobal, "cmd", false, false, false, 3}},
        {"session target, -a", parse_set_hook, {"-t", "s", "-a", "after-new-window", "cmd"},
         QueuedHookSet{Scope{sname("s")}, "cmd", true}},
        {"-w with a session target: window 0", parse_set_hook, {"-w", "-t", "s", "after-new-window", "cmd"},
         QueuedHookSet{Scope{window("s", 0)}}},
        {"-p with a pane target", parse_set_hook, {"-p", "-t", "s:1.2", "after-new-window", "cmd"},
         QueuedHookSet{Scope{pane("s", 1, 2)}}},
        {"the target's own kind", parse_set_hook, {"-t", "s:1", "after-new-window", "cmd"}, QueuedHookSet{Scope{window("s", 1)}}},
        {"-u needs no command", parse_set_hook, {"-g", "-u", "after-new-window"},
         QueuedHookSet{kScopeGlobal, std::nullopt, false, true}},
        {"-R needs no command", parse_set_hook, {"-g", "-R", "after-new-window"},
         QueuedHookSet{kScopeGlobal, std::nullopt, false, false, true}},
    });
    // Scope is checked first: "-gx" is read as the hook name, yet the error is about the missing
    // scope, and the -p and -w rows without a command still report their target. An index must fit
    // in 32 bits, and 4294967296 is one past the largest. With a closing bracket the index is
    // split off, so "bogus[1]" is reported as bogus; without one, "after-new-window[3" is looked
    // up as a whole name.
    expect_option_errors({
        {"-w and -p", parse_set_hook, {"-w", "-p", "-t", "s:1.2", "after-new-window", "c"},
         "set-hook does not support combining -w and -p"},
        {"-g and a target", parse_set_hook, {"-g", "-t", "s", "after-new-window", "c"}, "set-hook -g does not accept a target"},
        {"-p without a target", parse_set_hook, {"-p", "after-new-window"}, "set-hook -p requires a target"},
        {"-p with a window target", parse_set_hook, {"-p", "-t", "s:1", "after-new-window"},
         "set-hook -p requires a pane target"},
        {"-w without a target", parse_set_hook, {"-w", "after-new-window"}, "set-hook -w requires a target"},
        {"-gx is no flag", parse_set_hook, {"-gx", "after-new-window"}, "set-hook requires -g or a target"},
        {"no hook", parse_set_hook, {"-g"}, "missing set-hook hook"},
        {"empty index", parse_set_hook, {"-g", "after-new-window[]", "c"}, "invalid hook index: after-new-window[]"},
        {"letters", parse_set_hook, {"-g", "after-new-window[x]", "c"}, "invalid hook index: after-new-window[x]"},
        {"past 32 bits", parse_set_hook, {"-g", "after-new-window[4294967296]", "c"},
         "invalid hook index: after-new-window[4294967296]"},
        {"unclosed", parse_set_hook, {"-g", "after-new-window[3", "c"}, "unknown hook: after-new-window[3"},
        {"unknown name", parse_set_hook, {"-g", "no-such-hook", "c"}, "unknown hook: no-such-hook"},
        {"unknown name with an index", parse_set_hook, {"-g", "bogus[1]", "c"}, "unknown hook: bogus"},
        {"no command", parse_set_hook, {"-g", "after-new-window"}, "missing set-hook command"},
        {"a third word", parse_set_hook, {"-g", "after-new-window", "c", "d"}, "unexpected argument 'd' for set-hook"},
    });
}

TEST(QueueHookParsers, ShowHooksScopes) {
    // The two bools record that -w or -p was given, separately from the scope, so a window target
    // and a -w request can be told apart.
    auto shown = [](Scope scope, bool window, bool pane, std::optional<proto::HookName> hook = std::nullopt) {
        return Request::from(proto::ShowHooksRequest{std::move(scope), window, pane, hook});
    };
    // With -g, both -w and -p may be set together because no target has to satisfy them. With a
    // target the two exclude each other, as the error rows show.
    expect_option_requests({
        {"-g", parse_show_hooks, {"-g"}, shown(kScopeGlobal, false, false)},
        {"-g takes -w and -p together", parse_show_hooks, {"-g", "-w", "-p"}, shown(kScopeGlobal, true, true)},
        {"-w with a session target", parse_show_hooks, {"-w", "-t", "s"}, shown(Scope{window("s", 0)}, true, false)},
        {"-p with a pane target", parse_show_hooks, {"-p", "-t", "s:1.2"}, shown(Scope{pane("s", 1, 2)}, false, true)},
        {"a session and a hook", parse_show_hooks, {"-t", "s", "after-new-window"},
         shown(Scope{sname("s")}, false, false, proto::HookName::AfterNewWindow)},
    });
    // show-hooks does not split off an index, so "after-new-window[1]" is looked up as it stands
    // and is unknown, though set-hook would accept the same text. -p needs a target that names a
    // pane; a session is not widened to one, whereas -w does widen a session to its window 0.
    expect_option_errors({
        {"-g and a target", parse_show_hooks, {"-g", "-t", "s"}, "show-hooks -g does not accept a target"},
        {"-w and -p", parse_show_hooks, {"-w", "-p", "-t", "s:1.2"}, "show-hooks does not support combining -w and -p"},
        {"-w without a target", parse_show_hooks, {"-w"}, "show-hooks -w requires a target"},
        {"-p without a target", parse_show_hooks, {"-p"}, "show-hooks -p requires a target"},
        {"-p with a session target", parse_show_hooks, {"-p", "-t", "s"}, "show-hooks -p requires a pane target"},
        {"no scope", parse_show_hooks, {}, "show-hooks requires -g or a target"},
        {"no index here", parse_show_hooks, {"-g", "after-new-window[1]"}, "unknown hook: after-new-window[1]"},
        {"a second word", parse_show_hooks, {"-g", "after-new-window", "x"}, "unexpected argument 'x' for show-hooks"},
    });
}

}  // namespace
}  // namespace zenk::server::queue
