#include "corvane/runner/control_prompts.hpp"
#include "scoped_env.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

namespace corvane::inbox {
namespace {

TEST(ControlPrompts, InterruptAndQueue) {
    EXPECT_TRUE(is_interrupt_prompt("  /cancel \n"));
    EXPECT_TRUE(is_interrupt_prompt("/ctrl-c"));
    EXPECT_FALSE(is_interrupt_prompt("/Cancel"));
    EXPECT_FALSE(is_interrupt_prompt("/cancel now"));
    EXPECT_TRUE(is_queue_prompt("/queue    "));
    EXPECT_FALSE(is_queue_prompt("/queue\tfix"));
    EXPECT_TRUE(is_runner_history_hydration_prompt(" /threads "));

    EXPECT_EQ(classify_runner_control_prompt(" /interrupt "), RunnerControlPrompt(InterruptControl{}));
    EXPECT_EQ(classify_runner_control_prompt("/queue   fix the tests  "),
              RunnerControlPrompt(QueueControl{"fix the tests"}));
    EXPECT_EQ(classify_runner_control_prompt("/queue"), std::nullopt);
    EXPECT_EQ(classify_runner_control_prompt("/queue    "), std::nullopt);
    EXPECT_EQ(classify_runner_control_prompt("/queue\tfix"), std::nullopt);
    EXPECT_EQ(classify_runner_control_prompt("hello"), std::nullopt);
}

TEST(ControlPrompts, TurnStateLabels) {
    EXPECT_EQ(label(PersistentTurnState::AssistantStreaming), "assistant_streaming");
    EXPECT_EQ(label(PersistentTurnState::CompletionObserved), "completion_observed");
    EXPECT_EQ(label(PersistentTurnState::Failed), "failed");
}

TEST(ControlPrompts, Resize) {
    const std::string usage = "Resize not applied.\n\nUse `/resize <rows>x<cols>`, for example `/resize 40x120`.";
    const std::string rows = "Resize not applied.\n\nRows must be a number between 10 and 2000.";
    const std::string cols = "Resize not applied.\n\nColumns must be a number between 40 and 400.";
    const ResizePrompt ok = TerminalRows{40, 120};
    struct Case {
        const char* prompt;
        std::optional<ResizePrompt> result;
    } cases[] = {
        {"/resize 40x120", ok},
        {"/resize 40X120", ok},
        {"/resize 40 120", ok},
        {"/resize +40x+120", ok},
        {"/resize  40 x 120 ", ok},
        {"/resize 40x120x3", usage},
        {"/resize 40", usage},
        {"/resize max", rows},
        {"/resize 9x120", rows},
        {"/resize 2001x120", rows},
        {"/resize 40x39", cols},
        {"/resize 40x401", cols},
        {"/resize 5xabc", cols},
        {"/resize 10x40", TerminalRows{10, 40}},
        {"/resize 2000x400", TerminalRows{2000, 400}},
        {"/resize 70000x120", rows},
        {"/resize -40x120", rows},
        {"/resize", std::nullopt},
        {"/resizer 40x120", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_resize_prompt(c.prompt), c.result) << c.prompt;
}

TEST(ControlPrompts, WhatIsTyped) {
    EXPECT_EQ(prompt_for_interactive_runner("  /queue   run tests"), std::make_pair(std::string("run tests"), kSubmitQueue));
    EXPECT_EQ(prompt_for_interactive_runner("/model gpt-5.5-high"),
              std::make_pair(std::string("/model gpt-5.5 high"), kSubmitEnter));
    EXPECT_EQ(prompt_for_interactive_runner(" hi "), std::make_pair(std::string(" hi "), kSubmitEnter));
    EXPECT_EQ(persistent_submission_prompt("/queue x", "ctx"), "/queue x");
    EXPECT_EQ(persistent_submission_prompt("hello", "ctx"), "ctx");
}

TEST(ControlPrompts, LocalAnswers) {
    std::optional<std::string> model = "gpt-5.5 high";
    std::optional<std::string> dir = "~/src";
    EXPECT_EQ(local_control_output("What model are you using?", model, dir), "Current local Codex model: gpt-5.5 high");
    EXPECT_EQ(local_control_output("what model", model, dir), std::nullopt);
    EXPECT_EQ(local_control_output("Where am I", model, dir), "Current local Codex directory: ~/src");
    EXPECT_EQ(local_control_output("/status", std::nullopt, std::nullopt),
              "Current local Codex session:\n\nModel: not detected yet\nDirectory: not detected yet");
    EXPECT_TRUE(local_control_output("/model", model, dir)->starts_with("Current model: gpt-5.5 high\nCurrent directory: ~/src\n\nModel commands:"));
    EXPECT_TRUE(local_control_output("/model  gpt-5 ", std::nullopt, dir)
                    ->starts_with("Model switch requested: gpt-5\n\nCurrent detected model: not detected yet\n\n"));
    EXPECT_EQ(local_control_output("hello", model, dir), std::nullopt);
    EXPECT_EQ(model_switch_notice("/models", model), std::nullopt);
}

TEST(ControlPrompts, FreshModeModel) {
    auto switch_answer = fresh_mode_model_control_output("/model  gpt-5.5 ", RunnerKind::Codex, std::nullopt);
    ASSERT_TRUE(switch_answer);
    EXPECT_EQ(*switch_answer,
              "Model switch not applied.\n\nThis runner is in fresh mode, so `/model gpt-5.5` cannot change future "
              "messages. Fresh mode starts a new Codex process for each message.\n\nCurrent fresh-run model: the "
              "selected CLI's default model\n\nRestart the runner to pin that model:\n\ncorvane chat daemon --runner "
              "codex --model gpt-5.5\n\nOr use `--persistent` if you want `/model ...` to control one long-lived "
              "local CLI session.");
    auto bare = fresh_mode_model_control_output("/model", RunnerKind::Opencode, std::string(" o3 "));
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->starts_with("Fresh mode has no persistent local session to switch.\n\nCurrent fresh-run model: o3\n"));
    EXPECT_NE(bare->find("--runner opencode --model <model>"), std::string::npos);
    EXPECT_EQ(fresh_mode_model_control_output("/models", RunnerKind::Codex, std::nullopt), std::nullopt);
}

TEST(ControlPrompts, QueuedSubturnMessageAndRawLogPath) {
    corvane_test::ScopedEnv env;
    EXPECT_EQ(persistent_queue_subturn_started_message("job-1", "codex"),
              R"({"runner_label":"codex","schema_version":"corvane.chat/chat-queued-subturn-v1","status":"running","subturn_id":"job-1:queued:1"})");
    env.set("CORVANE_HOME", "/data/store");
    EXPECT_EQ(persistent_raw_log_path("job-7").value(), "/data/store/chat-runs/job-7.persistent.raw.log");
}

TEST(ControlPrompts, BracketedPasteCannotBeEndedFromInside) {
    struct Case {
        std::string_view text;
        std::string_view body;  // between the markers
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a\x1b[201~b\x1b[201~", "ab"},
        // Removing one marker joins its neighbours into another.
        {"\x1b[20\x1b[201~1~x", "x"},
        {"keep \x1b[200~ starts", "keep \x1b[200~ starts"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bracketed_paste(c.text), "\x1b[200~" + std::string(c.body) + "\x1b[201~") << c.text;
    }
}

}  // namespace
}  // namespace corvane::inbox
