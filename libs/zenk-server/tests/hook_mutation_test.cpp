/*
 * Checks the steps around set-hook and show-hooks that need no running server: recognizing a
 * client-attached hook that unsets itself, rewriting it into a one-shot hook, validating flag
 * combinations, choosing the scope to show and rendering the listing. Most tests walk a table of
 * cases, with the expected value or error in each row. The requests are plain values and the
 * listing test fills its own HookStore, so the tests share no state and may run in any order.
 */
#include "hooks/hook_mutation.hpp"

#include <gtest/gtest.h>

#include "session_names.hpp"

namespace zenk::server::hook_mutation {
namespace {

using proto::HookLifecycle;
using proto::HookName;
using session_names::sname;

proto::ScopeSelector hook_scope_session(std::string_view name) { return {sname(name)}; }

TEST(HookMutation, SelfUnsettingClientAttachedForms) {
    struct Case {
        const char* why;
        proto::ScopeSelector scope;
        HookName hook;
        std::string command;
        std::optional<std::string> shell;  // the extracted command; none when not the form
        // The same word with its quotes kept, ready to be put back after "run-shell" without
        // quoting it again.
        std::string quoted;
    };
    // The unset names session S and client-attached; the form counts only when both agree with the
    // scope and hook of the binding.
    const std::string tail = "; set-hook -u -t S client-attached";
    // The first three rows match, the others each break one condition. In the third, the shell
    // text 'it'\''s' closes the quote, adds an escaped quote and opens it again, so the command is
    // it's while the quoted word stays as written. The whole text has to match: a trailing " now"
    // is enough to refuse it.
    const Case cases[] = {
        {"the form", hook_scope_session("S"), HookName::ClientAttached, "run-shell 'echo hi'" + tail, "echo hi",
         "'echo hi'"},
        {"surrounding and inner spaces", hook_scope_session("S"), HookName::ClientAttached,
         "  run-shell   'x'   ;  set-hook  -u -t S  client-attached ", "x", "'x'"},
        {"a literal quote inside the word", hook_scope_session("S"), HookName::ClientAttached,
         "run-shell 'it'\\''s'" + tail, "it's", "'it'\\''s'"},
        {"another session in the unset", hook_scope_session("S"), HookName::ClientAttached,
         "run-shell 'x'; set-hook -u -t T client-attached", std::nullopt, ""},
        {"another hook", hook_scope_session("S"), HookName::ClientDetached, "run-shell 'x'" + tail, std::nullopt, ""},
        {"a window scope",
         {proto::WindowTarget{sname("S"), 0}},
         HookName::ClientAttached,
         "run-shell 'x'" + tail,
         std::nullopt,
         ""},
        {"an unquoted command", hook_scope_session("S"), HookName::ClientAttached, "run-shell x" + tail, std::nullopt,
         ""},
        {"an unterminated quote", hook_scope_session("S"), HookName::ClientAttached, "run-shell 'x; set-hook",
         std::nullopt, ""},
        {"more after the unset", hook_scope_session("S"), HookName::ClientAttached, "run-shell 'x'" + tail + " now",
         std::nullopt, ""},
    };
    for (const Case& c : cases) {
        auto found = extract_self_unsetting_shell_command(c.scope, c.hook, c.command, HookLifecycle::Persistent);
        // ASSERT, because the lines below dereference both optionals once the row is known to
        // match.
        ASSERT_EQ(found.has_value(), c.shell.has_value()) << c.why;
        if (!found) continue;
        EXPECT_EQ(found->shell_command, *c.shell) << c.why;
        EXPECT_EQ(found->quoted_word, c.quoted) << c.why;
    }
    // The same text as a matching row, but a hook that is already one-shot is not taken as the
    // form.
    EXPECT_FALSE(extract_self_unsetting_shell_command(hook_scope_session("S"), HookName::ClientAttached,
                                                      "run-shell 'x'" + tail, HookLifecycle::OneShot));
}

// The form is stored one-shot as run-shell of the quoted word; with -a (or
// any other mutation) it is stored as given.
TEST(HookMutation, NormalizingStoresTheFormOneShotThroughRunShell) {
    proto::SetHookMutationRequest request;
    request.scope = hook_scope_session("S");
    request.hook = HookName::ClientAttached;
    request.command = "run-shell 'echo a'; set-hook -u -t S client-attached";
    // The unset part is dropped, since the one-shot lifecycle takes over its job: "run-shell 'echo
    // a'; set-hook -u ..." becomes "run-shell 'echo a'".
    const auto normalized = normalize_set_hook_mutation_request(request);
    EXPECT_EQ(normalized.command, "run-shell 'echo a'");
    EXPECT_EQ(normalized.lifecycle, HookLifecycle::OneShot);

    // The original request still holds the full text, so it is the append flag alone that stops
    // the rewrite.
    request.append = true;
    EXPECT_EQ(normalize_set_hook_mutation_request(request), request);

    // Without the unset part the command is no longer the form, so the requested persistent
    // lifecycle is kept.
    const auto plain = mutation_from_set_hook(proto::SetHookRequest{hook_scope_session("S"), HookName::ClientAttached,
                                                                    *normalized.command, HookLifecycle::Persistent});
    EXPECT_EQ(plain.command, "run-shell 'echo a'");
    EXPECT_EQ(plain.lifecycle, HookLifecycle::Persistent);
}

TEST(HookMutation, ValidationOfTheFlags) {
    struct Case {
        const char* why;
        std::optional<std::string> command;
        bool append, unset, run_now;
        std::optional<std::uint32_t> index;
        const char* error;  // nullptr when valid
    };
    // -R is valid only by itself: a command, -a, -u or an index each refuse it. -u accepts an
    // index but no command. A command is required when neither -R nor -u is given, which is why
    // the first row passes without one.
    const Case cases[] = {
        {"-R alone", std::nullopt, false, false, true, std::nullopt, nullptr},
        {"-R with a command", "x", false, false, true, std::nullopt, "set-hook -R only accepts a hook name"},
        {"-R with -a", std::nullopt, true, false, true, std::nullopt, "set-hook -R only accepts a hook name"},
        {"-R with -u", std::nullopt, false, true, true, std::nullopt, "set-hook -R only accepts a hook name"},
        {"-R with an index", std::nullopt, false, false, true, 2u, "set-hook -R only accepts a hook name"},
        {"-u with a command", "x", false, true, false, std::nullopt, "set-hook -u does not accept a command"},
        {"-u with an index", std::nullopt, false, true, false, 1u, nullptr},
        {"no command", std::nullopt, false, false, false, std::nullopt, "set-hook requires a command"},
        {"-a with a command", "x", true, false, false, std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        // A fresh request for each row, so no flag carries over from the row before.
        proto::SetHookMutationRequest request;
        request.command = c.command;
        request.append = c.append;
        request.unset = c.unset;
        request.run_immediately = c.run_now;
        request.index = c.index;
        const auto valid = validate_hook_mutation_request(request);
        if (c.error == nullptr) {
            EXPECT_TRUE(valid) << c.why;
        } else {
            ASSERT_FALSE(valid) << c.why;
            // Validation errors are server errors, whose message text starts with this prefix; the
            // table leaves it out.
            EXPECT_EQ(valid.error().message(), std::string("server error: ") + c.error) << c.why;
        }
    }
}

TEST(HookMutation, ShowSelection) {
    using Global = ShowHooksSelection::Global;
    const proto::ScopeSelector global{proto::ScopeSelector::Global{}};
    const proto::ScopeSelector session = hook_scope_session("s");
    const proto::ScopeSelector window{proto::WindowTarget{sname("s"), 3}};
    const proto::ScopeSelector pane{proto::PaneTarget{sname("s"), 3, 1}};
    struct Case {
        proto::ScopeSelector scope;
        bool window_level, pane_level;
        // Set for a valid combination; when empty, the error below is expected instead.
        std::optional<ShowHooksSelection> selected;
        const char* error;
    };
    // Without flags the scope selects itself. With a global scope either flag gives Global{true}.
    // With -w a session falls back to its window 0, a window keeps its index 3, and a pane is
    // refused rather than widened to its window. With -p a pane target is needed unless the scope
    // is global, and both flags together are refused even there.
    const Case cases[] = {
        {global, false, false, ShowHooksSelection{Global{false}}, nullptr},
        {global, true, false, ShowHooksSelection{Global{true}}, nullptr},
        {global, false, true, ShowHooksSelection{Global{true}}, nullptr},
        {session, false, false, ShowHooksSelection{sname("s")}, nullptr},
        {session, true, false, ShowHooksSelection{proto::WindowTarget{sname("s"), 0}}, nullptr},
        {window, true, false, ShowHooksSelection{proto::WindowTarget{sname("s"), 3}}, nullptr},
        {pane, false, false, ShowHooksSelection{proto::PaneTarget{sname("s"), 3, 1}}, nullptr},
        {pane, false, true, ShowHooksSelection{proto::PaneTarget{sname("s"), 3, 1}}, nullptr},
        {pane, true, false, std::nullopt, "show-hooks -w requires a session or window target"},
        {session, false, true, std::nullopt, "show-hooks -p requires a pane target"},
        {window, false, true, std::nullopt, "show-hooks -p requires a pane target"},
        {global, true, true, std::nullopt, "show-hooks does not support combining -w and -p"},
    };
    for (const Case& c : cases) {
        const auto selected = resolve_show_hooks_selection({c.scope, c.window_level, c.pane_level, std::nullopt});
        if (c.selected) {
            ASSERT_TRUE(selected) << c.error;
            EXPECT_EQ(*selected, *c.selected);
        } else {
            ASSERT_FALSE(selected);
            EXPECT_EQ(selected.error().message(), std::string("server error: ") + c.error);
        }
    }
}

TEST(HookMutation, Listings) {
    core::HookStore store;
    const proto::ScopeSelector global{proto::ScopeSelector::Global{}};
    // Without options the command takes index 0; the append option in the next call adds a second
    // command at index 1 instead of replacing the first.
    ASSERT_TRUE(
        store.set_with_options(global, HookName::AfterNewWindow, "display-message new", HookLifecycle::Persistent, {}));
    ASSERT_TRUE(store.set_with_options(global, HookName::AfterNewWindow, "display-message more",
                                       HookLifecycle::Persistent, {std::nullopt, true}));
    ASSERT_TRUE(store.set_with_options(global, HookName::CommandError, "display-message failed",
                                       HookLifecycle::Persistent, {}));
    const ShowHooksSelection all{ShowHooksSelection::Global{false}};

    const std::string listing = render_show_hooks(store, all, std::nullopt);
    // In the global listing, shipped hooks without a command appear as a bare name on their own
    // line.
    EXPECT_NE(listing.find("after-kill-pane\nafter-list-buffers\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("after-new-window[0] display-message new\nafter-new-window[1] display-message more\n"),
              std::string::npos);
    // Not a shipped name, but it holds a command now.
    EXPECT_NE(listing.find("command-error[0] display-message failed\n"), std::string::npos);
    // Neither shipped nor holding a command, so the name is left out of the full listing.
    EXPECT_EQ(listing.find("paste-buffer-changed"), std::string::npos);
    // Asking for a single hook follows the same rule: a shipped name without a command prints
    // bare, while another name without one prints nothing.
    EXPECT_EQ(render_show_hooks(store, all, HookName::AfterQueue), "after-queue\n");
    EXPECT_EQ(render_show_hooks(store, all, HookName::PasteBufferDeleted), "");

    // Bare names belong to the global listing. A session shows just what is stored on it, and the
    // global hooks set above do not appear there.
    EXPECT_EQ(render_show_hooks(store, ShowHooksSelection{sname("s")}, std::nullopt), "");
    ASSERT_TRUE(store.set_with_options({proto::WindowTarget{sname("s"), 0}}, HookName::WindowRenamed, "x",
                                       HookLifecycle::Persistent, {}));
    EXPECT_EQ(render_show_hooks(store, ShowHooksSelection{proto::WindowTarget{sname("s"), 0}}, std::nullopt),
              "window-renamed[0] x\n");
    // Bindings are kept per window: the one stored on window 0 is not seen from window 1 of the
    // same session.
    EXPECT_EQ(render_show_hooks(store, ShowHooksSelection{proto::WindowTarget{sname("s"), 1}}, std::nullopt), "");
}

}  // namespace
}  // namespace zenk::server::hook_mutation
