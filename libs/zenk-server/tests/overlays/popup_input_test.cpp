/*
 * Checks, table by table, the decisions behind popup input: whether a chunk of bytes is a closing
 * key, what a popup in a given state does with a chunk, and which bytes of a chunk its job is
 * given. The functions are called directly with bytes and flags or terminal modes, so no client,
 * job or runtime is needed and the cases do not depend on their order.
 */
#include "overlays/popup_input.hpp"

#include <string>

#include <gtest/gtest.h>

#include "zenk/core/screen/screen_writer.hpp"

namespace zenk::server {
namespace {

using Action = PopupInputAction;

// The chunk as a whole decides: it closes only if it is exactly one byte, ESC or C-c. Looking at
// the first byte alone would let an arrow key or a paste close the popup.
TEST(PopupInput, OnlyALoneEscapeOrCtrlCIsAClosingKey) {
    struct Case {
        std::string bytes;
        bool closing;
    };
    const Case cases[] = {
        {"\x1b", true},
        {"\x03", true},
        {"\x1bx", false},          // Meta x
        {"\x1bOA", false},         // an SS3 arrow
        {"\x1bOP", false},         // F1
        {"\x1b[5~", false},        // PageUp
        {"\x1b[A", false},         // an arrow
        {"\x1b\x1b", false},       // two keys at once
        {"\x03\x03", false},
        {"\x1bpasted text", false},
        {"q", false},
        {"", false},
        {std::string(1, '\0'), false},
    };
    // The bytes are held as std::string, since the case of a single NUL would look empty as a C
    // string.
    for (const auto& c : cases) EXPECT_EQ(is_popup_closing_key(c.bytes), c.closing) << c.bytes;
}

TEST(PopupInput, WhatEachKindOfPopupDoesWithInput) {
    struct Case {
        const char* why;
        PopupInputFlags flags;
        std::string bytes;
        Action action;
    };
    // Flags that are not named stay off, so each constant shows just what sets its kind of popup
    // apart.
    const PopupInputFlags job{.has_job = true};
    const PopupInputFlags job_e{.close_on_exit = true, .has_job = true};
    const PopupInputFlags job_ee{.close_on_success = true, .has_job = true};
    // Differs from job_ee only in having no job, and that reverses C-c: written while the job
    // runs, closing the popup once it is gone.
    const PopupInputFlags kept_ee{.close_on_success = true};  // its job failed under -EE
    const PopupInputFlags kept{};                             // its job ended without -E, -EE
    const PopupInputFlags empty{.without_job = true};         // -N
    const PopupInputFlags any_key{.close_on_key = true, .without_job = true};
    // A menu over the popup comes first, then -k, which closes on whatever key arrives. A closing
    // key is held back from closing only by -E or -EE with a job still there. Other bytes are
    // written if there is a job and dropped if not; Ignore is for a menu's input and for empty
    // chunks.
    const Case cases[] = {
        {"typing reaches the job", job, "ls\r", Action::Write},
        {"an arrow reaches the job", job, "\x1b[A", Action::Write},
        {"a Meta key reaches the job", job, "\x1bx", Action::Write},
        {"a paste that begins with ESC reaches the job", job, "\x1b[200~hi\x1b[201~", Action::Write},
        {"Escape closes a plain popup", job, "\x1b", Action::Close},
        {"C-c closes a plain popup", job, "\x03", Action::Close},
        {"Escape reaches a -E job", job_e, "\x1b", Action::Write},
        {"C-c reaches a -EE job", job_ee, "\x03", Action::Write},
        {"Escape closes a popup kept after -EE", kept_ee, "\x1b", Action::Close},
        {"C-c closes a popup kept after -EE", kept_ee, "\x03", Action::Close},
        {"other keys of a kept popup go nowhere", kept_ee, "x", Action::Drop},
        {"Escape closes a popup kept after its job", kept, "\x1b", Action::Close},
        {"typing into a kept popup goes nowhere", kept, "abc", Action::Drop},
        {"Escape closes -N", empty, "\x1b", Action::Close},
        {"other keys of -N go nowhere", empty, "q", Action::Drop},
        {"a Meta key does not close -N", empty, "\x1bq", Action::Drop},
        {"-k closes on any key", any_key, "q", Action::Close},
        {"-k closes on Escape", any_key, "\x1b", Action::Close},
        {"a menu over the popup takes the input", {.has_job = true, .has_menu = true}, "\x1b", Action::Ignore},
        {"no bytes, nothing to do", job, "", Action::Ignore},
    };
    for (const auto& c : cases) EXPECT_EQ(popup_input_action(c.flags, c.bytes), c.action) << c.why;
}

// The terminal wraps a paste in markers and reports focus changes; a job
// gets them only when it asked for them, as a pane's program does.
TEST(PopupInput, MarkersAndFocusReportsReachOnlyAJobThatAskedForThem) {
    constexpr std::uint32_t kPaste = core::mode::kBracketPaste;
    constexpr std::uint32_t kFocus = core::mode::kFocusEvents;
    // The two modes work separately: with only paste mode on, the focus report is removed and the
    // paste markers stay. The arrow, F1 and C-Right pass with no mode set, so the filter removes
    // these particular sequences and not escape sequences in general.
    const struct {
        std::string bytes;
        std::uint32_t modes;
        std::string written;
    } cases[] = {
        {"\x1b[200~hi\x1b[201~", 0, "hi"},
        {"\x1b[200~hi\x1b[201~", kPaste, "\x1b[200~hi\x1b[201~"},
        {"a\x1b[Ib\x1b[Oc", 0, "abc"},
        {"a\x1b[Ib\x1b[Oc", kFocus, "a\x1b[Ib\x1b[Oc"},
        {"\x1b[I\x1b[200~x\x1b[201~", kPaste, "\x1b[200~x\x1b[201~"},
        {"\x1b[A\x1bOP\x1b[1;5C", 0, "\x1b[A\x1bOP\x1b[1;5C"},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(popup_typed_bytes(c.bytes, c.modes), c.written) << ::testing::PrintToString(c.bytes) << " " << c.modes;
    }
}

}  // namespace
}  // namespace zenk::server
