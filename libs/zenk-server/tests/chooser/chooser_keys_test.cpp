// A chooser's keys: the names decoded keys go by, what each name does in
// each kind of chooser, the shortcut a row answers to, and the choices and
// orders the accept and the built-in actions make.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zenk/core/keys/key_code.hpp"
#include "zenk/proto/request_payload.hpp"
#include "chooser/chooser_accept.hpp"
#include "chooser/chooser_actions.hpp"
#include "chooser/chooser_keys.hpp"
#include "access/access_policy.hpp"

namespace zenk::server {
namespace {

using mode_tree_keys::ModeTreeKeyOp;
using Kind = PromptInputEvent::Kind;

// A character key is named by its own UTF-8 bytes, so U+00E9 gives two bytes and U+1F600 gives
// four. A control key gets the prefix "C-", and a named key keeps the name it was made with.
TEST(ModeTreeKeys, KeyNames) {
    struct Case {
        PromptInputEvent event;
        std::string name;
    };
    const std::vector<Case> cases{
        {PromptInputEvent::character_key(U'q'), "q"},
        {PromptInputEvent::character_key(U':'), ":"},
        {PromptInputEvent::character_key(U'\u00e9'), "\xc3\xa9"},
        {PromptInputEvent::character_key(U'\U0001F600'), "\xf0\x9f\x98\x80"},
        {PromptInputEvent::of(Kind::Enter), "Enter"},
        {PromptInputEvent::of(Kind::Escape), "Escape"},
        {PromptInputEvent::of(Kind::Tab), "Tab"},
        {PromptInputEvent::of(Kind::BSpace), "BSpace"},
        {PromptInputEvent::of(Kind::DC), "DC"},
        {PromptInputEvent::of(Kind::Home), "Home"},
        {PromptInputEvent::ctrl('s'), "C-s"},
        {PromptInputEvent::named("PPage"), "PPage"},
        {PromptInputEvent::named("F1"), "F1"},
    };
    for (const Case& c : cases) EXPECT_EQ(mode_tree_keys::key_name(c.event), c.name) << c.name;
}

// Goes from key codes through events to names. The meta bit on 'a' has to survive as the prefix
// "M-", since shortcuts such as "M-a" are matched by that name. Special keys come out in two ways:
// NPage is checked by its name, while Up has to become the event kind of its own that the decoded
// arrow key uses.
TEST(ModeTreeKeys, MetaKeysKeepTheirModifier) {
    EXPECT_EQ(mode_tree_keys::key_name(mode_tree_keys::key_event_for_code('a' | core::keys::kMeta)), "M-a");
    EXPECT_EQ(mode_tree_keys::key_name(mode_tree_keys::key_event_for_code(
                  core::keys::special_key(core::keys::SpecialKey::NPage))),
              "NPage");
    EXPECT_EQ(mode_tree_keys::key_event_for_code(core::keys::special_key(core::keys::SpecialKey::Up)),
              PromptInputEvent::of(Kind::Up));
}

// An operation depends on both the chooser's kind and the key's name. "x" kills the current row in
// a Tree, asks first in a Buffer or Client chooser, and is only a shortcut in Customize. A name
// without a binding still yields an operation, Shortcut, which leaves the key to be compared with
// the rows' own shortcuts. A new binding therefore takes that key away from the rows.
TEST(ModeTreeKeys, KeyTable) {
    struct Case {
        ModeTreeKind kind;
        std::string name;
        ModeTreeKeyOp op;
    };
    // Several names may share one operation, as "PPage" and "PgUp" do. Case counts: "t" tags a
    // row, while "T" is a shortcut.
    const std::vector<Case> cases{
        {ModeTreeKind::Tree, "Up", ModeTreeKeyOp::Up},
        {ModeTreeKind::Tree, "k", ModeTreeKeyOp::Up},
        {ModeTreeKind::Buffer, "C-p", ModeTreeKeyOp::Up},
        {ModeTreeKind::Tree, "Down", ModeTreeKeyOp::Down},
        {ModeTreeKind::Client, "j", ModeTreeKeyOp::Down},
        {ModeTreeKind::Tree, "C-n", ModeTreeKeyOp::Down},
        {ModeTreeKind::Tree, "PPage", ModeTreeKeyOp::PageUp},
        {ModeTreeKind::Tree, "PgUp", ModeTreeKeyOp::PageUp},
        {ModeTreeKind::Tree, "NPage", ModeTreeKeyOp::PageDown},
        {ModeTreeKind::Tree, "PageDown", ModeTreeKeyOp::PageDown},
        {ModeTreeKind::Tree, "Home", ModeTreeKeyOp::Home},
        {ModeTreeKind::Tree, "End", ModeTreeKeyOp::End},
        {ModeTreeKind::Tree, "Left", ModeTreeKeyOp::Left},
        {ModeTreeKind::Tree, "Right", ModeTreeKeyOp::Right},
        {ModeTreeKind::Tree, "t", ModeTreeKeyOp::Tag},
        {ModeTreeKind::Tree, "C-t", ModeTreeKeyOp::TagAll},
        {ModeTreeKind::Tree, "n", ModeTreeKeyOp::SearchNext},
        {ModeTreeKind::Tree, "N", ModeTreeKeyOp::SearchPrevious},
        {ModeTreeKind::Tree, "O", ModeTreeKeyOp::CycleSort},
        {ModeTreeKind::Tree, "o", ModeTreeKeyOp::CycleSort},
        {ModeTreeKind::Tree, "r", ModeTreeKeyOp::Reverse},
        {ModeTreeKind::Tree, "v", ModeTreeKeyOp::CyclePreview},
        {ModeTreeKind::Tree, "f", ModeTreeKeyOp::Filter},
        {ModeTreeKind::Tree, "C-s", ModeTreeKeyOp::SearchDown},
        {ModeTreeKind::Tree, "C-r", ModeTreeKeyOp::SearchUp},
        {ModeTreeKind::Tree, ":", ModeTreeKeyOp::Command},
        {ModeTreeKind::Tree, "Enter", ModeTreeKeyOp::Accept},
        {ModeTreeKind::Tree, "q", ModeTreeKeyOp::Close},
        {ModeTreeKind::Customize, "Escape", ModeTreeKeyOp::Close},
        {ModeTreeKind::Tree, "F1", ModeTreeKeyOp::Help},
        {ModeTreeKind::Tree, "x", ModeTreeKeyOp::KillCurrent},
        {ModeTreeKind::Tree, "X", ModeTreeKeyOp::KillTagged},
        {ModeTreeKind::Buffer, "x", ModeTreeKeyOp::AskDeleteBuffers},
        {ModeTreeKind::Buffer, "X", ModeTreeKeyOp::AskDeleteBuffers},
        {ModeTreeKind::Client, "x", ModeTreeKeyOp::AskDetachClients},
        {ModeTreeKind::Buffer, "p", ModeTreeKeyOp::Paste},
        {ModeTreeKind::Buffer, "P", ModeTreeKeyOp::PasteAndDelete},
        {ModeTreeKind::Buffer, "d", ModeTreeKeyOp::DeleteBuffers},
        {ModeTreeKind::Buffer, "D", ModeTreeKeyOp::DeleteBuffers},
        {ModeTreeKind::Client, "d", ModeTreeKeyOp::DetachClients},
        {ModeTreeKind::Customize, "s", ModeTreeKeyOp::CustomizeSet},
        {ModeTreeKind::Customize, "u", ModeTreeKeyOp::CustomizeUnset},
        {ModeTreeKind::Customize, "C-x", ModeTreeKeyOp::CustomizeReset},
        // Keys bound only in other kinds, and unbound keys, are shortcuts.
        {ModeTreeKind::Customize, "x", ModeTreeKeyOp::Shortcut},
        {ModeTreeKind::Tree, "p", ModeTreeKeyOp::Shortcut},
        {ModeTreeKind::Buffer, "s", ModeTreeKeyOp::Shortcut},
        {ModeTreeKind::Tree, "d", ModeTreeKeyOp::Shortcut},
        {ModeTreeKind::Tree, "T", ModeTreeKeyOp::Shortcut},
        {ModeTreeKind::Tree, "g", ModeTreeKeyOp::Shortcut},
        {ModeTreeKind::Tree, "Tab", ModeTreeKeyOp::Shortcut},
        {ModeTreeKind::Tree, "BSpace", ModeTreeKeyOp::Shortcut},
        {ModeTreeKind::Tree, "DC", ModeTreeKeyOp::Shortcut},
        {ModeTreeKind::Tree, "3", ModeTreeKeyOp::Shortcut},
        {ModeTreeKind::Tree, "M-a", ModeTreeKeyOp::Shortcut},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mode_tree_keys::key_operation(c.kind, c.name), c.op)
            << c.name << " in kind " << static_cast<int>(c.kind);
    }
}

// Fills in only the visible row keys. That is enough for shortcut matching, where a row's position
// in this list is the number handed to the shortcut function.
ModeTreeBuild rows(std::vector<std::string> keys) {
    ModeTreeBuild build;
    build.visible = std::move(keys);
    return build;
}

// The default key format's shortcuts.
std::string default_shortcut(std::size_t row) {
    // Rows 0 to 9 answer to their own digit.
    if (row < 10) return std::to_string(row);
    // Rows 10 to 35 take the letters a to z: row 10 gives "M-a" and row 35 gives "M-z".
    if (row < 36) return "M-" + std::string(1, static_cast<char>('a' + (row - 10)));
    // Later rows have no shortcut, which is expressed as an empty string.
    return {};
}

// The match returns the row's key, not its number. Each row's shortcut comes from the function
// passed in, so the same rows can be tried with the default shortcuts and with made-up ones.
TEST(ModeTreeKeys, ShortcutMatch) {
    std::vector<std::string> keys;
    // Twelve rows go past the ten digits, so both the digit and the letter shortcuts are reached.
    for (int i = 0; i < 12; ++i) keys.push_back("row" + std::to_string(i));
    const ModeTreeBuild twelve = rows(keys);
    EXPECT_EQ(mode_tree_keys::shortcut_match(twelve, PromptInputEvent::character_key(U'3'), default_shortcut),
              "row3");
    EXPECT_EQ(mode_tree_keys::shortcut_match(twelve, PromptInputEvent::named("M-a"), default_shortcut), "row10");
    EXPECT_EQ(mode_tree_keys::shortcut_match(twelve, PromptInputEvent::named("M-b"), default_shortcut), "row11");
    // "M-c" would belong to row 12, but the last row is 11.
    EXPECT_EQ(mode_tree_keys::shortcut_match(twelve, PromptInputEvent::named("M-c"), default_shortcut), std::nullopt);

    // Rows count from 0, so with three rows the last digit in use is 2 and "3" is one past the
    // end.
    const ModeTreeBuild three = rows({"a", "b", "c"});
    EXPECT_EQ(mode_tree_keys::shortcut_match(three, PromptInputEvent::character_key(U'3'), default_shortcut),
              std::nullopt);
    // An empty name matches no row, even one without a shortcut.
    EXPECT_EQ(mode_tree_keys::shortcut_match(three, PromptInputEvent::named(""),
                                             [](std::size_t) { return std::string(); }),
              std::nullopt);
    // Case matters, and control characters compare as spaces.
    const auto custom = [](std::size_t row) { return row == 0 ? std::string("A") : std::string("x\x01y"); };
    // Row "a" answers to a capital "A" here, so the lower-case key finds nothing, although it
    // equals the row's own key.
    EXPECT_EQ(mode_tree_keys::shortcut_match(three, PromptInputEvent::character_key(U'a'), custom), std::nullopt);
    EXPECT_EQ(mode_tree_keys::shortcut_match(three, PromptInputEvent::character_key(U'A'), custom), "a");
    // Rows "b" and "c" share this shortcut, and the first of them wins. Its control character
    // counts as a space, so the typed "x y" matches.
    EXPECT_EQ(mode_tree_keys::shortcut_match(three, PromptInputEvent::named("x y"), custom), "b");
    // Only the row's shortcut has its control characters replaced. The pressed name keeps its own,
    // so it is compared with "x y" and differs.
    EXPECT_EQ(mode_tree_keys::shortcut_match(three, PromptInputEvent::named("x\x01y"), custom), std::nullopt);
}

// The default templates are recognised by their exact text. One trailing space, or "-t" in place
// of "-Zt", is enough to send the choice down the general template route. Changing a default
// template's text without changing the comparison would therefore move ordinary accepts to that
// route.
TEST(ModeTreeAccept, Routes) {
    using mode_tree_accept::AcceptRoute;
    const ModeTreeAction window = ModeTreeAction::tree("a", 1);
    const ModeTreeAction buffer = ModeTreeAction::for_buffer("buffer0");
    const ModeTreeAction client = ModeTreeAction::for_client(7);
    struct Case {
        ModeTreeKind kind;
        std::optional<std::string> text;
        ModeTreeAction first;
        AcceptRoute route;
    };
    // A missing template gives TemplateRun in a Tree but Nothing in Customize, whose rows are not
    // accepted through a template.
    const std::vector<Case> cases{
        {ModeTreeKind::Tree, "switch-client -Zt '%%'", window, AcceptRoute::DefaultSwitch},
        {ModeTreeKind::Tree, "switch-client -Zt '%%' ", window, AcceptRoute::TemplateRun},
        {ModeTreeKind::Tree, "switch-client -t '%%'", window, AcceptRoute::TemplateRun},
        {ModeTreeKind::Tree, std::nullopt, window, AcceptRoute::TemplateRun},
        {ModeTreeKind::Buffer, "paste-buffer -p -b '%%'", buffer, AcceptRoute::DefaultPaste},
        {ModeTreeKind::Buffer, "paste-buffer -b '%%'", buffer, AcceptRoute::TemplateRun},
        {ModeTreeKind::Client, "detach-client -t '%%'", client, AcceptRoute::ClientDetach},
        // The first item alone chooses: a default template on another kind of row runs as text.
        {ModeTreeKind::Tree, "paste-buffer -p -b '%%'", window, AcceptRoute::TemplateRun},
        {ModeTreeKind::Buffer, "switch-client -Zt '%%'", buffer, AcceptRoute::TemplateRun},
        {ModeTreeKind::Customize, std::nullopt, ModeTreeAction{}, AcceptRoute::Nothing},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mode_tree_accept::accept_route(c.kind, c.text, c.first), c.route) << c.text.value_or("(none)");
    }
}

TEST(ModeTreeAccept, FillItemTemplate) {
    struct Case {
        std::string text;
        std::string target;
        std::string filled;
    };
    // In the second case the target itself contains "%5", which stays as inserted, and the later
    // "%%" is left alone. A "%" that starts no placeholder, as in "%a %", is kept too.
    const std::vector<Case> cases{
        {"select-window -t '%%'", "=a:1.", "select-window -t '=a:1.'"},
        {"kill-pane -t %% ; display %%", "=a:1.%5", "kill-pane -t =a:1.%5 ; display %%"},
        {"a %1 b %1", "x", "a x b x"},
        {"run \"%%%\"", "a;b$c\"d\\e~f", "run \"a\\;b\\$c\\\"d\\\\e\\~f\""},
        {"t %1%", "$", "t \\$"},
        {"no placeholder", "x", "no placeholder"},
        {"%a %", "x", "%a %"},
    };
    for (const Case& c : cases) EXPECT_EQ(mode_tree_accept::fill_item_template(c.text, c.target), c.filled) << c.text;
}

// Killing a session or window first would take its panes along and leave later targets pointing at
// nothing, so the smallest things go first. Here pane 1 of window a:1 comes before the window
// itself.
TEST(ModeTreeActions, KillOrderIsPanesWindowsSessions) {
    const std::vector<ModeTreeAction> tagged{
        ModeTreeAction::tree("b"),       ModeTreeAction::tree("a", 1),    ModeTreeAction::for_buffer("x"),
        ModeTreeAction::tree("a", 2, 0), ModeTreeAction::tree("c", 3),    ModeTreeAction::tree("a", 1, 1),
    };
    // Within each group the tagged order is kept: a:2.0 stays ahead of a:1.1, and a:1 ahead of
    // c:3. The buffer row, which is none of the three, goes last.
    const std::vector<ModeTreeAction> expected{
        ModeTreeAction::tree("a", 2, 0), ModeTreeAction::tree("a", 1, 1), ModeTreeAction::tree("a", 1),
        ModeTreeAction::tree("c", 3),    ModeTreeAction::tree("b"),       ModeTreeAction::for_buffer("x"),
    };
    EXPECT_EQ(mode_tree_actions::kill_order(tagged), expected);
}

TEST(ModeTreeActions, KillRequestsAreRefusedToReadOnlyClients) {
    // Runs in parallel with the kinds below: the row at each index must give the request at the
    // same index. A session name alone kills the session, an added window number the window, and
    // an added pane number the pane.
    const std::vector<ModeTreeAction> rows{ModeTreeAction::tree("a"), ModeTreeAction::tree("a", 1),
                                           ModeTreeAction::tree("a", 1, 2)};
    const std::vector<proto::RequestKind> kinds{proto::RequestKind::KillSession, proto::RequestKind::KillWindow,
                                                proto::RequestKind::KillPane};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto request = mode_tree_actions::kill_request(rows[i]);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->kind(), kinds[i]);
        // The same request is tried under both modes, so the refusal can come only from the
        // client's access and not from the request.
        auto refused = apply_access_policy(*request, AccessMode::ReadOnly);
        ASSERT_FALSE(refused);
        // The full message carries the prefix "server error: " in front of the reason.
        EXPECT_EQ(refused.error().message(), "server error: client is read-only");
        EXPECT_TRUE(apply_access_policy(*request, AccessMode::ReadWrite));
    }
    auto pane = mode_tree_actions::kill_request(ModeTreeAction::tree("a", 1, 2));
    ASSERT_TRUE(pane);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(pane->get<proto::RequestKind::KillPane>().target, (proto::PaneTarget{*proto::SessionName::make("a"), 1, 2}));
    // A buffer row and an empty action name no session, so there is no request to build. Callers
    // have to check the result before using it.
    EXPECT_FALSE(mode_tree_actions::kill_request(ModeTreeAction::for_buffer("x")));
    EXPECT_FALSE(mode_tree_actions::kill_request(ModeTreeAction{}));
}

}  // namespace
}  // namespace zenk::server
