// Prompt delivery into a pane of a real zenk server: the built zenk, named by
// CORVANE_ZENK_BIN, run by the delivery itself.
#include <gtest/gtest.h>

#include "agent_pane.hpp"
#include "corvane/runner/prompt_delivery.hpp"
#include "scoped_env.hpp"

namespace corvane_e2e {
namespace {

using corvane::inbox::deliver_prompt;
using corvane::inbox::paste_buffer_name;

// Adds to the running pane an environment for the zenk commands that the delivery starts itself,
// and a private temporary directory whose content the tests can inspect.
class PromptDelivery : public AgentPane {
protected:
    void SetUp() override {
        AgentPane::SetUp();
        // The zenk commands the delivery runs inherit this environment: they
        // reach the test's server and nothing else.
        env_.set("CORVANE_ZENK_BIN", zenk::e2e::zenk_binary());
        env_.set("ZENK_TMPDIR", dir());
        env_.set("HOME", dir());
        // Cleared so that tests started from inside a zenk pane do not hand that pane's values on
        // to the commands.
        env_.unset("ZENK");
        env_.unset("ZENK_PANE");
        // The directory has to exist before TMPDIR names it. As it starts empty, temp_is_empty()
        // shows whether a delivery left a file behind.
        std::filesystem::create_directory(temp());
        env_.set("TMPDIR", temp());
    }

    std::string temp() const { return dir() + "/tmp"; }
    bool temp_is_empty() const { return std::filesystem::is_empty(temp()); }

    corvane_test::ScopedEnv env_;
};

TEST_F(PromptDelivery, OnePasteThenEnterAndTheBufferIsGone) {
    auto delivered = deliver_prompt(pane(), "line one\nline two");
    ASSERT_TRUE(delivered) << delivered.error().message();
    // The text arrives as one bracketed paste, between ESC[200~ and ESC[201~, with its newline
    // turned into a carriage return. The last carriage return lies outside the brackets and is the
    // Enter that submits the prompt.
    const std::string expected = "\x1b[200~line one\rline two\x1b[201~\r";
    EXPECT_EQ(recorded(expected.size()), expected);
    EXPECT_EQ(buffer_names(), "");
    EXPECT_TRUE(temp_is_empty());
}

TEST_F(PromptDelivery, AnUnknownTargetStopsAfterThePaste) {
    // The load needs no target and succeeds; the unknown pane is noticed at the paste.
    auto delivered = deliver_prompt(std::string("%99"), "p");
    ASSERT_FALSE(delivered);
    EXPECT_EQ(delivered.error().message(), "zenk paste-buffer failed for target %99");
    // Neither Enter nor the deletion ran: the buffer stays loaded.
    const std::string left = buffer_names();
    EXPECT_TRUE(left.starts_with("corvane-inbox-") && left.ends_with("\n")) << left;
    EXPECT_TRUE(temp_is_empty());
    // A record that does not exist counts the same as an empty one: either way nothing reached the
    // pane.
    EXPECT_EQ(zenk::e2e::read_file(record()).value_or(""), "");
}

TEST_F(PromptDelivery, WithoutAServerTheLoadFails) {
    ASSERT_EQ(run({"kill-server"}).exit_code, 0);
    // The delivery must not start while the server is still shutting down, or the load could still
    // reach it.
    ASSERT_TRUE(zenk::e2e::wait_until([&] { return run({"has-session"}).exit_code != 0; }));
    auto delivered = deliver_prompt(std::string("%0"), "p");
    ASSERT_FALSE(delivered);
    // Loading is the first step and fails before the target plays a part, so the message names no
    // pane.
    EXPECT_EQ(delivered.error().message(), "zenk load-buffer failed");
    EXPECT_TRUE(temp_is_empty());
}

TEST_F(PromptDelivery, AMissingProgramIsTheSystemError) {
    env_.set("CORVANE_ZENK_BIN", dir() + "/no-such-zenk");
    auto delivered = deliver_prompt(pane(), "p");
    ASSERT_FALSE(delivered);
    // The program cannot be started, so the message carries the operating system's text and not a
    // failed zenk step. The rest of its wording is left open.
    EXPECT_NE(delivered.error().message().find("No such file or directory"), std::string::npos)
        << delivered.error().message();
    EXPECT_TRUE(temp_is_empty());
}

TEST_F(PromptDelivery, WithoutATargetThePromptIsPrinted) {
    ::testing::internal::CaptureStdout();
    // The capture has to end before any failure is reported, so the result is checked after the
    // captured text is fetched. A newline is added to the prompt, and no paste buffer is made.
    auto delivered = deliver_prompt(std::nullopt, "two\nlines");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "two\nlines\n");
    EXPECT_TRUE(delivered);
    EXPECT_EQ(buffer_names(), "");
}

TEST(PasteBufferName, AFreshRandomNameEachTime) {
    const std::string name = paste_buffer_name();
    EXPECT_TRUE(name.starts_with("corvane-inbox-")) << name;
    EXPECT_EQ(name.size(), std::string("corvane-inbox-").size() + 32);
    // The 14 skips the prefix "corvane-inbox-", leaving the 32 hex digits. Two calls in one
    // process must differ as well.
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 14), std::string::npos) << name;
    EXPECT_NE(paste_buffer_name(), name);
}

}  // namespace
}  // namespace corvane_e2e
