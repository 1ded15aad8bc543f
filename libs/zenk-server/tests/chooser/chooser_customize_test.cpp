// The keys of a customize chooser on a running handler: "u" and C-x on an
// option and on a binding, the refusals a read-only client gets, the prompt
// "s" and Enter open for a row, and the headers that "s" and "u" pass over.
#include "chooser/chooser_customize.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zenk/core/command_parser/command_parser.hpp"
#include "attach/attach_fixture.hpp"
#include "chooser/chooser_keys.hpp"
#include "chooser/chooser_runtime.hpp"
#include "hooks/hook_runtime.hpp"
#include "prompt/prompt_lifecycle.hpp"
#include "chooser/chooser_client_state.hpp"
#include "prompt/prompt_client_state.hpp"

namespace zenk::server {
namespace {

using testing::session_named;

// The one client that each test acts as: SetUp attaches it, and the helpers read back its chooser
// and prompt slots.
constexpr std::uint32_t kCustomizer = 42;

// Starts each test with a client attached to session "work" and a Customize chooser open on it. A
// test picks a row with select, sends a key with press, then reads the result back from the
// handler's options, bindings or prompt. The helpers that lock the state hold it only for their
// own scope, so no helper's lock is still held when a key is pressed.
struct CustomizeKeys : testing::AttachFixture {
    // Empty until SetUp attaches the client, since the receiver is what attaching returns. It
    // carries the controls sent to that client, which redrawn searches.
    std::optional<async::Receiver<AttachControl>> shown;

    // The order matters: the session has to exist before a client attaches to it, and the client
    // has to be attached before a chooser can open for it. A fatal failure here keeps the test
    // body from running.
    void SetUp() override {
        AttachFixture::SetUp();
        new_session("work");
        shown.emplace(attach(kCustomizer, "work"));
        ModeTreeLaunch launch;
        launch.kind = ModeTreeKind::Customize;
        const HookRuntime hooks;
        ASSERT_TRUE(run(mode_tree_runtime::open_mode_tree(handler, launch, kCustomizer, std::nullopt, hooks)));
        // The other helpers dereference this slot without testing it, so an empty one has to stop
        // the test here.
        ASSERT_TRUE(chooser_slot(*client(kCustomizer)).mode_tree);
    }

    // Selects the row `key` under its expanded group.
    void select(const std::string& group, const std::string& key) {
        // Writes the chooser's state directly instead of sending movement keys, so a test depends
        // on neither the row order nor the starting selection. Expanded groups stay expanded for
        // later selections.
        ModeTreeClientState& chooser = *chooser_slot(*client(kCustomizer)).mode_tree;
        chooser.expanded.insert(group);
        chooser.selected = key;
    }

    proto::Result<bool> press(PromptInputEvent event) {
        // Passes the handler's result on unchanged: a bool when the key was dealt with, or the
        // error that the read-only test inspects.
        return run(mode_tree_keys::handle_mode_tree_key_event(handler, kCustomizer, std::move(event)));
    }

    std::string prompt_text() {
        const ActiveAttach* record = client(kCustomizer);
        // The "(none)" text keeps a missing prompt distinct from one whose text is empty.
        return prompt_slot(*record).prompt ? prompt_slot(*record).prompt->prompt_text() : std::string("(none)");
    }

    std::optional<std::string> status() {
        auto state = handler.state().try_lock();
        const proto::SessionName work = session_named("work");
        // Resolves for the session, so the session's own value wins and the global one shows when
        // there is none. The result is copied into a string that outlives the lock.
        auto value = (*state)->options.resolve(&work, proto::OptionName::Status);
        return value ? std::optional<std::string>(*value) : std::nullopt;
    }

    void set_session_status(const char* value) {
        auto state = handler.state().try_lock();
        // Sets the value at session scope only. The global value stays as it was, and that is what
        // shows again once the session's own is removed.
        ASSERT_TRUE((*state)->options.set(proto::ScopeSelector{session_named("work")}, proto::OptionName::Status,
                                          value, proto::SetOptionMode::Replace));
    }

    // The command text bound to `key` in the prefix table; none when unbound.
    std::optional<std::string> prefix_binding(core::keys::KeyCode key) {
        auto state = handler.state().try_lock();
        // The pointer leads into the handler's own table, so the command text is built while the
        // state is still locked.
        const core::keys::KeyBinding* binding = (*state)->key_bindings.get_binding("prefix", key);
        if (binding == nullptr) return std::nullopt;
        return binding->commands.to_command_string();
    }

    void bind_prefix(core::keys::KeyCode key, std::string_view command) {
        // Parsing comes first and is checked, so the result is dereferenced only when it holds
        // commands. Binding a key that already has a command replaces it, as the tests do with
        // 'd'.
        auto parsed = core::command_parser::CommandParser().parse_one_group(command);
        ASSERT_TRUE(parsed);
        auto state = handler.state().try_lock();
        ASSERT_TRUE((*state)->key_bindings.add_binding("prefix", key, std::nullopt, false, std::move(*parsed)));
    }

    bool redrawn() {
        for (const AttachControl& control : queued(*shown, kCustomizer)) {
            // Only a persistent overlay with a non-empty frame counts as a redraw of the chooser;
            // other controls in the queue are passed over.
            if (control.kind == AttachControl::Kind::Overlay && control.overlay.persistent &&
                !control.overlay.frame.empty()) {
                return true;
            }
        }
        return false;
    }
};

// For a session option both keys have the same effect: the session's "off" is removed and the
// global "on" resolves in its place.
TEST_F(CustomizeKeys, UnsetAndResetAnOption) {
    for (PromptInputEvent key : {PromptInputEvent::character_key(U'u'), PromptInputEvent::ctrl('x')}) {
        // Set again on each round, because the key of the round before has removed the value.
        set_session_status("off");
        // The row key ends in the value shown, so it has to say "off" to match the value just set.
        // Controls queued before the press are then dropped, so that the redraw found below
        // belongs to the key.
        select("customize:session", "customize:session:status off");
        (void)queued(*shown, kCustomizer);
        ASSERT_EQ(press(key), true);
        EXPECT_EQ(status(), "on") << "the session's own value went; the global one shows";
        EXPECT_TRUE(redrawn());
    }
}

// Here the two keys differ. With 'd' rebound, C-x brings back "detach-client", while "u" leaves
// the key with no binding at all, not even the default.
TEST_F(CustomizeKeys, UnbindAndResetABinding) {
    bind_prefix('d', "display-message hi");
    select("customize:keys:prefix", "customize:keys:prefix:d");
    ASSERT_EQ(press(PromptInputEvent::ctrl('x')), true);
    EXPECT_EQ(prefix_binding('d'), "detach-client") << "the default comes back";
    // No new selection is needed: the reset kept a binding on 'd', so its row is still there.
    ASSERT_EQ(press(PromptInputEvent::character_key(U'u')), true);
    EXPECT_EQ(prefix_binding('d'), std::nullopt);

    // A key with no default binding is removed by the reset.
    bind_prefix('F', "display-message hi");
    select("customize:keys:prefix", "customize:keys:prefix:F");
    ASSERT_EQ(press(PromptInputEvent::ctrl('x')), true);
    EXPECT_EQ(prefix_binding('F'), std::nullopt);
}

TEST_F(CustomizeKeys, AReadOnlyClientIsRefused) {
    // The mode changes after the chooser has opened, so the refusals below come from handling the
    // keys, not from opening the chooser.
    client(kCustomizer)->access_mode = AccessMode::ReadOnly;
    set_session_status("off");
    struct Case {
        std::string group;
        std::string row;
        PromptInputEvent key;
    };
    const std::vector<Case> cases{
        {"customize:session", "customize:session:status off", PromptInputEvent::character_key(U'u')},
        {"customize:keys:prefix", "customize:keys:prefix:d", PromptInputEvent::character_key(U'u')},
        {"customize:keys:prefix", "customize:keys:prefix:d", PromptInputEvent::ctrl('x')},
    };
    // A command other than the default makes either change visible: "u" would leave no binding,
    // and C-x would bring back "detach-client".
    bind_prefix('d', "display-message hi");
    for (const Case& c : cases) {
        select(c.group, c.row);
        auto pressed = press(c.key);
        // A refusal is an error result, not a successful result holding false.
        ASSERT_FALSE(pressed) << c.row;
        EXPECT_EQ(pressed.error().text(), "client is read-only") << c.row;
    }
    // Checked after all the cases, so a change made by any one of them would show here.
    EXPECT_EQ(status(), "off");
    EXPECT_EQ(prefix_binding('d'), "display-message hi");
}

TEST_F(CustomizeKeys, SetAndEnterAskForTheRowsValueOrCommand) {
    struct Case {
        std::string group;
        std::string row;
        PromptInputEvent key;
        std::string prompt;
    };
    // The row reads "status on" because no session value is set in this test and the global one
    // shows.
    const std::vector<Case> cases{
        {"customize:session", "customize:session:status on", PromptInputEvent::character_key(U's'), "value "},
        {"customize:session", "customize:session:status on", PromptInputEvent::of(PromptInputEvent::Kind::Enter),
         "value "},
        {"customize:keys:prefix", "customize:keys:prefix:d", PromptInputEvent::character_key(U's'), "command "},
        {"customize:keys:prefix", "customize:keys:prefix:d", PromptInputEvent::of(PromptInputEvent::Kind::Enter),
         "command "},
    };
    for (const Case& c : cases) {
        select(c.group, c.row);
        ASSERT_EQ(press(c.key), true) << c.row;
        EXPECT_EQ(prompt_text(), c.prompt) << c.row;
        EXPECT_TRUE(chooser_slot(*client(kCustomizer)).mode_tree) << "the chooser stays open under the prompt";
        // Cancelling closes the prompt, so the next case starts without one and cannot pass on the
        // text of the case before.
        run(prompt::cancel_client_prompt(handler, kCustomizer));
        EXPECT_EQ(prompt_text(), "(none)");
    }
    // Opening and cancelling the prompts must leave both the option and the binding as they were.
    EXPECT_EQ(status(), "on");
    EXPECT_EQ(prefix_binding('d'), "detach-client");
}

TEST_F(CustomizeKeys, HeadersAskNothing) {
    for (const char* header : {"customize:session", "customize:keys", "customize:keys:prefix"}) {
        // A header is selected directly, with no group to expand first. The three cover an option
        // group, the group of key tables and a single table.
        chooser_slot(*client(kCustomizer)).mode_tree->selected = header;
        // Passing over a header is a success, not an error, so the press still returns true.
        ASSERT_EQ(press(PromptInputEvent::character_key(U's')), true) << header;
        EXPECT_EQ(prompt_text(), "(none)") << header;
        ASSERT_EQ(press(PromptInputEvent::character_key(U'u')), true) << header;
    }
}

}  // namespace
}  // namespace zenk::server
