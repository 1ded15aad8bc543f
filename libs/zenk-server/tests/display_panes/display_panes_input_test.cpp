// Typing while display-panes labels are shown: a label picks and runs the
// display's command, anything else cancels, the prefix key ends the display
// and goes on, what follows the ending key is routed afresh, and a failing
// pick is reported while the client stays attached.
#include <string>
#include <vector>

#include "attach/attach_fixture.hpp"
#include "display_panes/display_panes.hpp"
#include "display_panes/display_panes_input.hpp"
#include "display_panes/display_panes_state.hpp"
#include "display_panes/display_panes_client_state.hpp"

namespace zenk::server::testing {
namespace {

constexpr std::uint32_t kClient = 10;

struct DisplayPanesInputTest : AttachFixture {
    void SetUp() override {
        AttachFixture::SetUp();
        new_session("work");
        channel.emplace(attach(kClient, "work"));
    }

    // Shows labels with these texts; a pick records its target in the
    // global environment (PICKED).
    void show(std::vector<std::string> texts, std::optional<std::string> command_template =
                                                  std::string("set-environment -g PICKED %%")) {
        DisplayPanesClientState state{session_named("work"), 0, {}, {}, {}, std::move(command_template), 1};
        for (std::string& text : texts) {
            render::display_panes::DisplayPaneTarget label;
            label.label = text;
            label.session_name = "work";
            label.target = "=work:0.%" + text;
            state.labels.push_back(std::move(label));
        }
        display_panes_slot(*client(kClient)).display_panes = std::move(state);
    }
    bool shown() {
        return client(kClient) != nullptr && display_panes_slot(*client(kClient)).display_panes.has_value();
    }
    ipc::IoResult<bool> type(std::string bytes) {
        return run(display_panes::handle_display_panes_input(handler, kClient, pending, std::move(bytes),
                                                             reroute_as_typed(kClient)));
    }
    std::optional<std::string> picked() {
        auto state = handler.state().try_lock();
        return (*state)->environment.resolve(std::nullopt, "PICKED");
    }
    std::vector<std::string> messages() {
        auto state = handler.state().try_lock();
        std::vector<std::string> out;
        for (const MessageEntry& entry : (*state)->message_log) out.push_back(entry.text);
        return out;
    }
    void forget_pick() {
        auto state = handler.state().try_lock();
        (*state)->environment = core::EnvironmentStore{};
    }

    std::optional<async::Receiver<AttachControl>> channel;
    std::string pending;
};

TEST_F(DisplayPanesInputTest, TypedLabelsPickOrCancel) {
    const std::vector<std::string> ten_to_twelve{"1", "10", "11", "12"};
    const std::vector<std::string> zero_to_three{"0", "1", "2", "3"};
    struct Case {
        const char* why;
        std::vector<std::string> labels;
        std::vector<std::string> messages;  // one call each
        bool still_shown;
        std::optional<std::string> picked;
    };
    const Case cases[] = {
        {"1 waits for a longer label", ten_to_twelve, {"1"}, true, std::nullopt},
        {"then 0 picks 10", ten_to_twelve, {"1", "0"}, false, "=work:0.%10"},
        {"Enter after 1 picks 1", ten_to_twelve, {"1", "\r"}, false, "=work:0.%1"},
        {"in one message too", ten_to_twelve, {"11"}, false, "=work:0.%11"},
        {"7 matches nothing", zero_to_three, {"7"}, false, std::nullopt},
        {"x cancels", zero_to_three, {"x"}, false, std::nullopt},
        {"Escape cancels", zero_to_three, {"\x1b"}, false, std::nullopt},
        {"BSpace after 1 keeps the labels", ten_to_twelve, {"1", "\x7f"}, true, std::nullopt},
        {"Enter with nothing typed cancels", zero_to_three, {"\r"}, false, std::nullopt},
        {"an unfinished key waits", zero_to_three, {"\x1b[1;5"}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        forget_pick();
        pending.clear();
        show(c.labels);
        for (const std::string& message : c.messages) ASSERT_TRUE(type(message).has_value());
        EXPECT_EQ(shown(), c.still_shown);
        EXPECT_EQ(picked(), c.picked);
        if (shown()) display_panes_slot(*client(kClient)).display_panes.reset();
    }
}

TEST_F(DisplayPanesInputTest, NoCommandPicksWithoutRunningAnything) {
    show({"0", "1"}, std::nullopt);
    ASSERT_TRUE(type("1").has_value());
    EXPECT_FALSE(shown());
    EXPECT_EQ(picked(), std::nullopt);
}

// What follows the key that ended the display is ordinary input again: it
// reaches the pane.
TEST_F(DisplayPanesInputTest, KeysAfterTheEndingKeyAreRoutedAfresh) {
    for (const char* message : {"2abc", "xabc", "\x1b" "abc"}) {
        SCOPED_TRACE(message);
        show({"0", "1", "2", "3"});
        auto routed = type(message);
        ASSERT_TRUE(routed.has_value()) << routed.error().message();
        EXPECT_TRUE(*routed) << "the rest went to the pane";
        EXPECT_FALSE(shown());
        EXPECT_TRUE(pending.empty());
    }
}

TEST_F(DisplayPanesInputTest, ThePrefixKeyEndsTheDisplayAndGoesOn) {
    show({"0", "1"});
    auto routed = type("\x02");
    ASSERT_TRUE(routed.has_value());
    EXPECT_FALSE(shown());
    EXPECT_EQ(picked(), std::nullopt);

    // A prefix a terminal sends as several bytes: its beginning waits for
    // the rest.
    set_global(proto::OptionName::Prefix, "\xc3\xa9");
    show({"0", "1"});
    ASSERT_TRUE(type("\xc3").has_value());
    EXPECT_TRUE(shown());
    EXPECT_EQ(pending, "\xc3");
    ASSERT_TRUE(type("\xa9").has_value());
    EXPECT_FALSE(shown());
    EXPECT_EQ(picked(), std::nullopt);

    // A prefix without a byte form is found by its key code, also at the
    // front of a longer message.
    set_global(proto::OptionName::Prefix, "M-a");
    show({"0", "1"});
    ASSERT_TRUE(type("\x1b" "a1").has_value());
    EXPECT_FALSE(shown());
    EXPECT_EQ(picked(), std::nullopt) << "the 1 after the prefix is not a label any more";
}

TEST_F(DisplayPanesInputTest, RetainedInputIsBounded) {
    show({"0", "1"});
    // An extended mouse report that never ends.
    auto held = type("\x1b[<" + std::string(1048576, '1'));
    ASSERT_FALSE(held.has_value());
    EXPECT_EQ(held.error().kind(), ipc::IoErrorKind::InvalidData);
    EXPECT_EQ(held.error().message(),
              "display-panes prompt input retained 1048579 bytes of partial attached control input; maximum is "
              "1048576");
    EXPECT_TRUE(pending.empty());
    EXPECT_TRUE(shown());

}

// A pick whose command does not parse, or fails, is shown to the user and
// logged; the input path itself succeeds, so the client stays attached.
TEST_F(DisplayPanesInputTest, AFailingPickIsReportedNotReturned) {
    struct Case {
        const char* why;
        std::string command_template;
        std::string logged;
    };
    const Case cases[] = {
        {"a template that does not parse", "no-such-command %%",
         "display-panes command parse failed: unknown command: no-such-command"},
        {"a command that fails", "kill-pane -t nosuch:9.%%", "can't find"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        show({"0", "1"}, c.command_template);
        auto typed = type("1");
        ASSERT_TRUE(typed.has_value()) << typed.error().message();
        EXPECT_FALSE(shown());
        const std::vector<std::string> log = messages();
        ASSERT_FALSE(log.empty());
        EXPECT_NE(log.back().find(c.logged), std::string::npos) << log.back();
    }
}

}  // namespace
}  // namespace zenk::server::testing
