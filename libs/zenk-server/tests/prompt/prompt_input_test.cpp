// Typing into an open prompt: events are taken one at a time from the
// front of the pending input, an unfinished one waits (within the retention
// bound), and what follows the Enter that accepts the prompt is ordinary
// input again.
#include <string>

#include "attach/attach_fixture.hpp"
#include "prompt/prompt_input.hpp"
#include "prompt/prompt_lifecycle.hpp"
#include "prompt/prompt_state.hpp"

namespace zenk::server::testing {
namespace {

constexpr std::uint32_t kClient = 10;

struct PromptInputTest : AttachFixture {
    void SetUp() override {
        AttachFixture::SetUp();
        new_session("work");
        channel.emplace(attach(kClient, "work"));
    }
    // A background prompt on the client whose answer lands in the global
    // environment (ANSWER).
    void open_prompt() {
        prompt::CommandPromptPlan plan;
        plan.fields = {prompt::PromptField{"x", ""}};
        plan.template_text = "set-environment -g ANSWER '%%'";
        plan.background = true;
        plan.current_client = kClient;
        auto opened = run(prompt::start_command_prompt(handler, std::move(plan)));
        ASSERT_TRUE(opened.has_value()) << opened.error().message();
        ASSERT_TRUE(open());
    }
    bool open() { return run(prompt::client_prompt_active(handler, kClient)); }
    ipc::IoResult<bool> type(std::string bytes) {
        return run(prompt::handle_prompt_input(handler, kClient, pending, std::move(bytes), reroute_as_typed(kClient)));
    }
    std::optional<std::string> answer() {
        auto state = handler.state().try_lock();
        if (!state) return std::nullopt;
        return (*state)->environment.resolve(std::nullopt, "ANSWER");
    }

    std::optional<async::Receiver<AttachControl>> channel;
    std::string pending;
};

TEST_F(PromptInputTest, TextAfterTheAcceptingEnterIsRoutedAfresh) {
    open_prompt();
    auto typed = type("ab\x1b[D" "c\rrest");
    ASSERT_TRUE(typed.has_value()) << typed.error().message();
    EXPECT_TRUE(*typed) << "the pane took the rest";
    EXPECT_FALSE(open());
    EXPECT_TRUE(pending.empty());
    std::optional<std::string> seen;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         !(seen = answer()) && std::chrono::steady_clock::now() < deadline;) {
        io.run_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(seen, "acb");
}

TEST_F(PromptInputTest, AnUnfinishedEventWaitsWithinTheBound) {
    open_prompt();
    ASSERT_TRUE(type("a\x1b[1;5").has_value());
    EXPECT_EQ(pending, "\x1b[1;5") << "the finished event left the buffer, the unfinished one waits";
    EXPECT_TRUE(open());
    auto held = type(std::string(1048576, '1'));
    ASSERT_FALSE(held.has_value());
    EXPECT_EQ(held.error().kind(), ipc::IoErrorKind::InvalidData);
    EXPECT_EQ(held.error().message(),
              "prompt input retained 1048581 bytes of partial attached control input; maximum is 1048576");
    EXPECT_TRUE(pending.empty());
    EXPECT_TRUE(open());
}

}  // namespace
}  // namespace zenk::server::testing
