/*
 * Tests both sides of switching a model. A "/model" prompt is parsed into a name and an optional
 * effort, from which the texts for display and for the command are derived. The choices on a
 * picker screen are read back into rows, and a request is then matched against the numbered ones.
 */
#include "corvane/runner/model_switch_request.hpp"

#include <gtest/gtest.h>

#include "corvane/runner/model_picker.hpp"

namespace corvane::inbox {
namespace {

using E = ReasoningEffort;

// The effort may be a separate word, in any letter case, or a lowercase suffix of the name;
// "-HIGH" stays part of the name. Only the word right after the name is considered, so "extra
// high" gives no effort but "extra_high" does. An unknown word such as "fast" is ignored and the
// suffix still counts.
TEST(ModelSwitchRequest, Parse) {
    struct Case {
        const char* prompt;
        std::optional<ModelSwitchRequest> request;
    } cases[] = {
        {"/model gpt-5.5 high", ModelSwitchRequest{"gpt-5.5", E::High}},
        {"  /model gpt-5.5-xhigh ", ModelSwitchRequest{"gpt-5.5", E::Xhigh}},
        {"/model gpt-5.5 fast", ModelSwitchRequest{"gpt-5.5", std::nullopt}},
        {"/model GPT-5.5-HIGH", ModelSwitchRequest{"GPT-5.5-HIGH", std::nullopt}},
        {"/model gpt-5 MED", ModelSwitchRequest{"gpt-5", E::Medium}},
        {"/model gpt-5 extra_high", ModelSwitchRequest{"gpt-5", E::Xhigh}},
        {"/model gpt-5 extra high", ModelSwitchRequest{"gpt-5", std::nullopt}},
        {"/model gpt-5-low fast", ModelSwitchRequest{"gpt-5", E::Low}},
        {"/model -high", ModelSwitchRequest{"", E::High}},
        {"/model", std::nullopt},
        {"/model    ", std::nullopt},
        {"/models gpt-5", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ModelSwitchRequest::parse(c.prompt), c.request) << c.prompt;
}

TEST(ModelSwitchRequest, DerivedTexts) {
    ModelSwitchRequest with{"gpt-5.5", E::High};
    EXPECT_EQ(with.display(), "gpt-5.5-high");
    EXPECT_EQ(with.expected_model_label(), "gpt-5.5 high");
    ModelSwitchRequest plain{"Claude-Sonnet-4", std::nullopt};
    EXPECT_EQ(plain.display(), "Claude-Sonnet-4");
    EXPECT_EQ(plain.claude_command_model(), "sonnet");
    // The name contains two families and "haiku" wins, so the order of the checks matters. A name
    // without a known family is passed on unchanged.
    EXPECT_EQ((ModelSwitchRequest{"opus-haiku", std::nullopt}.claude_command_model()), "haiku");
    EXPECT_EQ((ModelSwitchRequest{"My-Model", std::nullopt}.claude_command_model()), "My-Model");
}

TEST(ModelPicker, CodexRows) {
    auto rows = parse_model_picker_options(
        "  Select Model and Effort\n"
        "  1. gpt-5.5 (current)  Latest\n"
        "› 2. gpt-5-codex  Coding\n"
        "  3. o3  Other vendor name\n"
        "  x. gpt-6\n");
    // The first flag is the "(current)" mark, the second the cursor in front of the row. The o3
    // row and the one without a number are left out.
    EXPECT_EQ(rows, (std::vector<ModelPickerOption>{{"gpt-5.5", true, false}, {"gpt-5-codex", false, true}}));
}

// The current mark and the cursor are independent, and the parser accepts more than one current
// row. The label "EXTRA HIGH" gives Xhigh, while the row spelled "xhigh" adds nothing.
TEST(ModelPicker, EffortRows) {
    auto rows = parse_effort_picker_options(
        "  Select Reasoning Level\n"
        "  1. Low\n"
        "> 2. Medium (current)\n"
        "  3. EXTRA HIGH (current)\n"
        "  4. xhigh\n");
    EXPECT_EQ(rows, (std::vector<EffortPickerOption>{
                        {false, false, E::Low}, {true, true, E::Medium}, {true, false, E::Xhigh}}));
}

// Both "1)" and "2." introduce a row. A row with no name besides its mark is dropped, as is a
// number too large for 64 bits.
TEST(ModelPicker, NumberedRowsAndMatch) {
    auto rows = parse_numbered_picker_options(
        "\x1b[1m● 1. Auto\x1b[0m\n"
        "  1) Gemini 2.5 Flash\n"
        "› 2. Gemini 2.5 Pro (current)\n"
        "  3. (current)\n"
        "  99999999999999999999. huge\n");
    EXPECT_EQ(rows, (std::vector<NumberedPickerOption>{{"Gemini 2.5 Flash", 1}, {"Gemini 2.5 Pro", 2}}));
    EXPECT_EQ(match_numbered_picker_option({"pro", std::nullopt}, rows)->number, 2u);
    EXPECT_EQ(match_numbered_picker_option({"gemini-2.5-flash", E::High}, rows)->number, 1u);
    // Names are compared without case or punctuation, and either may contain the other:
    // "gemini25flashpreview" contains "gemini25flash". The number returned is the one shown on
    // screen, not an index into the rows.
    EXPECT_EQ(match_numbered_picker_option({"gemini-2.5-flash-preview", std::nullopt}, rows)->number, 1u);
    EXPECT_EQ(match_numbered_picker_option({"claude", std::nullopt}, rows), std::nullopt);
    EXPECT_EQ(normalize_model_match_text("Gemini 2.5 Pro"), "gemini25pro");
}

}  // namespace
}  // namespace corvane::inbox
