// bind-key, unbind-key and list-keys over a server state with the default
// tables: the answers, the error texts, what each leaves in the store, and
// the list-keys lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "keys/key_binding_commands.hpp"
#include "run_async.hpp"
#include "run_command.hpp"
#include "state/server_state.hpp"
#include "test_handler.hpp"
#include "zenk/core/keys/key_code.hpp"

namespace zenk::server {
namespace {

namespace kb = key_binding_commands;
using proto::TextList;

// Leaving `command` out asks for a change to an existing binding's note or repeat mark; giving it
// replaces the whole binding. The return below fills the request by position, in the order table,
// key, note, repeat, command, which is not the order of these parameters.
proto::BindKeyRequest bind_request(std::string table, std::string key, std::optional<TextList> command = std::nullopt,
                           std::optional<std::string> note = std::nullopt, bool repeat = false) {
    return proto::BindKeyRequest{std::move(table), std::move(key), std::move(note), repeat, std::move(command)};
}

// `all` and `quiet` are neighbouring bools, so a call must spell out both to set the second:
// ("nosuch", "x", false, true) is quiet without all. The request itself takes `all` before the
// key.
proto::UnbindKeyRequest unbind_request(std::string table, std::optional<std::string> key, bool all = false,
                               bool quiet = false) {
    return proto::UnbindKeyRequest{std::move(table), all, std::move(key), quiet};
}

// Success collapses to "ok", so one string column in a table of cases can hold both the expected
// refusals and the expected answers.
template <typename T>
std::string error_text(const proto::Result<T>& result) {
    return result ? std::string("ok") : result.error().message();
}

struct KeyBindingCommands : ::testing::Test {
    ServerState state;

    // Every table with every binding, as list-keys -F shows them: what a
    // refusal must leave untouched.
    std::string everything() {
        proto::ListKeysRequest request;
        // An absent note and an empty one both print as [], so this text does not tell them apart.
        request.format = "#{key_table} #{key_string} #{key_repeat} [#{key_note}] #{key_command}";
        auto listed = kb::list_keys(state, request);
        std::string tables;
        // Table names are gathered separately because a table without bindings adds no line to the
        // listing. A refused bind that still created the table "fresh" would show up here and
        // nowhere else.
        for (const auto& [name, table] : state.key_bindings.tables()) tables += name + ",";
        return tables + "\n" + std::string(listed->output.stdout.begin(), listed->output.stdout.end());
    }
    // Folds a refusal into the returned string behind "error: ", so output and failure are
    // compared in the same way. A plain empty string therefore means a successful listing with no
    // lines.
    std::string listed(proto::ListKeysRequest request) {
        auto result = kb::list_keys(state, request);
        if (!result) return "error: " + result.error().message();
        return std::string(result->output.stdout.begin(), result->output.stdout.end());
    }
    // The key must be a name that key_string_lookup_string knows, since its result is dereferenced
    // directly. Each call looks the binding up again, so an expectation sees the state after the
    // latest change; nullptr means unbound.
    const core::keys::KeyBinding* binding(std::string_view table, std::string_view key) {
        return state.key_bindings.get_binding(table, *core::keys::key_string_lookup_string(key));
    }
};

TEST_F(KeyBindingCommands, BindAnswersTheCanonicalNameAndStoresTheCommands) {
    auto bound = kb::bind_key(state.key_bindings, bind_request("root", "F5", TextList{"new-window"}));
    // The streamed text is evaluated only when the assertion fails, so error() is not called on a
    // success.
    ASSERT_TRUE(bound) << bound.error().message();
    EXPECT_EQ(bound->table_name, "root");
    EXPECT_EQ(bound->key, "F5");
    // Fatal on purpose, since the next line dereferences the same lookup.
    ASSERT_NE(binding("root", "F5"), nullptr);
    EXPECT_FALSE(binding("root", "F5")->repeat);

    // A new table is created for a binding with commands; the key name is
    // answered in its canonical spelling.
    bound = kb::bind_key(state.key_bindings, bind_request("mine", "M-C-a", TextList{"kill-pane", "-a"}));
    ASSERT_TRUE(bound) << bound.error().message();
    EXPECT_EQ(bound->key, "C-M-a");
    EXPECT_EQ(listed({.table_name = "mine", .format = "#{key_table} #{key_string} #{key_command}"}),
              "mine C-M-a kill-pane -a\n");
}

// Bad keys and bad commands are refused before the store is touched.
TEST_F(KeyBindingCommands, RefusedBindingsLeaveTheTablesUnchanged) {
    // One snapshot serves all the cases because none of them may change anything; a change made by
    // one case would also fail those after it.
    const std::string before = everything();
    // The "fresh" rows name a table that does not exist yet, so they also check that neither a bad
    // key nor a bad command creates it. In the last row the single string is parsed as command
    // text, which is why its open brace is reported as missing its partner.
    const struct {
        proto::BindKeyRequest request;
        std::string error;
    } cases[] = {
        {bind_request("root", "None", TextList{"new-window"}), "server error: unknown key: None"},
        {bind_request("root", "Unknown", TextList{"new-window"}), "server error: unknown key: Unknown"},
        {bind_request("fresh", "Nokey", TextList{"new-window"}), "server error: unknown key: Nokey"},
        {bind_request("fresh", "", TextList{"new-window"}), "server error: unknown key: "},
        {bind_request("fresh", "F5", TextList{"no-such-command"}), "server error: unknown command: no-such-command"},
        {bind_request("prefix", "c", TextList{"new-window {"}), "server error: missing }"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_text(kb::bind_key(state.key_bindings, c.request)), c.error) << c.request.key;
        EXPECT_EQ(everything(), before) << c.request.key;
    }
}

TEST_F(KeyBindingCommands, BindWithoutCommandsChangesOnlyTheNoteAndTheRepeatMark) {
    ASSERT_TRUE(kb::bind_key(state.key_bindings, bind_request("prefix", "F5", TextList{"new-window"})));
    // The reference is read back from the store, so it has the spelling that to_command_string
    // produces and can be compared after each change that carries no commands.
    const std::string command = binding("prefix", "F5")->commands.to_command_string();

    // The request's repeat is false here as well, so the binding gains a note while its commands
    // and its cleared repeat mark stay as they were.
    ASSERT_TRUE(kb::bind_key(state.key_bindings, bind_request("prefix", "F5", std::nullopt, "opens a window")));
    EXPECT_EQ(binding("prefix", "F5")->note, "opens a window");
    EXPECT_EQ(binding("prefix", "F5")->commands.to_command_string(), command);
    EXPECT_FALSE(binding("prefix", "F5")->repeat);

    ASSERT_TRUE(kb::bind_key(state.key_bindings, bind_request("prefix", "F5", std::nullopt, std::nullopt, true)));
    EXPECT_TRUE(binding("prefix", "F5")->repeat);
    // Without -r the mark stays; the note stays when none is given.
    ASSERT_TRUE(kb::bind_key(state.key_bindings, bind_request("prefix", "F5")));
    EXPECT_TRUE(binding("prefix", "F5")->repeat);
    EXPECT_EQ(binding("prefix", "F5")->note, "opens a window");

    // With commands the whole binding is replaced: no note, no repeat.
    ASSERT_TRUE(kb::bind_key(state.key_bindings, bind_request("prefix", "F5", TextList{"kill-window"})));
    EXPECT_FALSE(binding("prefix", "F5")->repeat);
    EXPECT_EQ(binding("prefix", "F5")->note, std::nullopt);

    // An unbound key is named canonically in the refusal.
    EXPECT_EQ(error_text(kb::bind_key(state.key_bindings, bind_request("prefix", "F6", std::nullopt, "x"))),
              "server error: key is not bound: F6");
    // The message is built from the parsed key and not from the request's text: c-M-b comes back
    // as C-M-b.
    EXPECT_EQ(error_text(kb::bind_key(state.key_bindings, bind_request("root", "c-M-b", std::nullopt, "x"))),
              "server error: key is not bound: C-M-b");
    // The refused request must not leave behind an entry that holds a note but no commands.
    EXPECT_EQ(binding("prefix", "F6"), nullptr);
}

TEST_F(KeyBindingCommands, UnbindAnswersAndRefusals) {
    ASSERT_TRUE(kb::bind_key(state.key_bindings, bind_request("root", "F5", TextList{"new-window"})));
    // The rows run in order against one state. The first removes F5, so the second finds the same
    // key unbound and answers with removed = false; swapping them would break both. The key column
    // of a refusal is never compared, because a refusal carries no answer.
    const struct {
        proto::UnbindKeyRequest request;
        std::string error;  // "ok" for an answer
        std::optional<std::string> key = std::nullopt;
        bool removed = false;
        const char* why = "";
    } cases[] = {
        {unbind_request("root", "F5"), "ok", "F5", true, "a bound key"},
        {unbind_request("root", "F5"), "ok", "F5", false, "a key without a binding is no error"},
        {unbind_request("nosuch", "x"), "server error: table nosuch doesn't exist", {}, false, "missing table"},
        {unbind_request("nosuch", "x", false, true), "ok", "x", false, "-q answers the request's key text"},
        {unbind_request("root", "F5", true), "server error: key given with -a", {}, false, "-a with a key"},
        {unbind_request("root", "F5", true, true), "ok", "F5", false, "-q -a with a key"},
        {unbind_request("root", std::nullopt), "server error: missing key", {}, false, "no key"},
        {unbind_request("root", "Nokey"), "server error: unknown key: Nokey", {}, false, "no key name"},
        {unbind_request("root", "None"), "server error: unknown key: None", {}, false, "None"},
        {unbind_request("root", "Nokey", false, true), "ok", "Nokey", false, "-q of no key name"},
    };
    for (const auto& c : cases) {
        // Taken anew for each row, because the first row really does change the tables and later
        // refusals must be measured against what it left.
        const std::string before = everything();
        auto answer = kb::unbind_key(state.key_bindings, c.request);
        EXPECT_EQ(error_text(answer), c.error) << c.why;
        // A refusal has no fields to read, so the row ends once the tables are known to be
        // unchanged.
        if (!answer) {
            EXPECT_EQ(everything(), before) << c.why;
            continue;
        }
        EXPECT_EQ(answer->table_name, c.request.table_name) << c.why;
        EXPECT_EQ(answer->key, c.key) << c.why;
        EXPECT_EQ(answer->removed, c.removed) << c.why;
        // The flag is echoed even when nothing was removed, as in the quiet row that gives both -a
        // and a key.
        EXPECT_EQ(answer->all, c.request.all) << c.why;
    }
    EXPECT_EQ(binding("root", "F5"), nullptr);
}

TEST_F(KeyBindingCommands, UnbindAllEmptiesTheTable) {
    auto answer = kb::unbind_key(state.key_bindings, unbind_request("prefix", std::nullopt, true));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->removed);
    EXPECT_TRUE(answer->all);
    EXPECT_EQ(answer->key, std::nullopt);
    // The empty string proves a successful listing without lines, since listed() would have put
    // "error: " in front of a refusal.
    EXPECT_EQ(listed({.table_name = "prefix"}), "");
    EXPECT_NE(listed({.table_name = "root"}), "");  // other tables keep theirs
}

TEST_F(KeyBindingCommands, ListOneKeyPrintsTheFixedLine) {
    // Asking for one key without a format or notes gives a line with no padding: a single space
    // precedes -T here, while the default template for whole tables prints two even when no
    // binding repeats.
    EXPECT_EQ(listed({.table_name = "prefix", .key = "C-b"}), "bind-key -T prefix C-b send-prefix\n");
    EXPECT_EQ(listed({.table_name = "prefix", .key = "Up"}), "bind-key -r -T prefix Up select-pane -U\n");
    // The key's template output when notes are asked for, with the prefix.
    EXPECT_EQ(listed({.table_name = "prefix", .notes = true, .prefix = "P:", .key = "C-b"}),
              "P: C-b Send the prefix key\n");
    // A format given is used even for one key; key_has_repeat is the key's own.
    ASSERT_TRUE(kb::bind_key(state.key_bindings, bind_request("t", "F5", TextList{"new-window"})));
    ASSERT_TRUE(kb::bind_key(state.key_bindings, bind_request("t", "F6", TextList{"new-window"}, std::nullopt, true)));
    EXPECT_EQ(listed({.table_name = "t", .format = "#{key_string}=#{key_has_repeat}", .key = "F5"}), "F5=0\n");
    // Without a key the value covers the whole listing: F6 repeats, so the line of F5 shows 1 too,
    // where it showed 0 when listed alone.
    EXPECT_EQ(listed({.table_name = "t", .format = "#{key_string}=#{key_has_repeat}"}), "F5=1\nF6=1\n");
}

// Columns are padded to the widest listed name; the "-r" column exists only
// when some listed binding repeats.
TEST_F(KeyBindingCommands, DefaultTemplatePadsColumnsAndTheRepeatMark) {
    ASSERT_TRUE(kb::bind_key(state.key_bindings, bind_request("ab", "x", TextList{"new-window"})));
    // The longer names live in another table and must not widen the listing of ab, whose columns
    // stay two and one characters wide below.
    ASSERT_TRUE(kb::bind_key(state.key_bindings, bind_request("abcd", "F12", TextList{"kill-pane"})));
    // The two spaces are the separators on either side of an empty repeat column. Once F12
    // repeats, that column is two characters wide, and the line of x gets four spaces: 1 + 2 + 1.
    EXPECT_EQ(listed({.table_name = "ab"}), "bind-key  -T ab x new-window\n");

    ASSERT_TRUE(kb::bind_key(state.key_bindings, bind_request("ab", "F12", TextList{"kill-pane"}, std::nullopt, true)));
    EXPECT_EQ(listed({.table_name = "ab"}),
              "bind-key    -T ab x   new-window\n"
              "bind-key -r -T ab F12 kill-pane\n");
    EXPECT_EQ(listed({.table_name = "ab", .reversed = true}),
              "bind-key -r -T ab F12 kill-pane\n"
              "bind-key    -T ab x   new-window\n");
    // The widths are those of what is finally listed.
    EXPECT_EQ(listed({.table_name = "ab", .first_only = true}), "bind-key  -T ab x new-window\n");
    // A missing table lists nothing and is no error as long as no key is asked for; with a key the
    // same table gives "unknown key", as ListRefusals checks.
    EXPECT_EQ(listed({.table_name = "nosuch"}), "");
}

TEST_F(KeyBindingCommands, NotesListOnlyNotedRootAndPrefixBindings) {
    // This binding has a note and must still be left out below, so its absence can only come from
    // its table. The next two share a table and differ in the note: one is given but empty, the
    // other absent.
    ASSERT_TRUE(kb::bind_key(state.key_bindings, bind_request("other", "F5", TextList{"new-window"}, "elsewhere")));
    ASSERT_TRUE(kb::bind_key(state.key_bindings, bind_request("root", "F5", TextList{"new-window"}, "")));
    ASSERT_TRUE(kb::bind_key(state.key_bindings, bind_request("root", "F6", TextList{"kill-window"})));
    const std::string notes = listed({.notes = true, .format = "#{key_table} #{key_string} [#{key_note}]"});
    EXPECT_NE(notes.find("root F5 []\n"), std::string::npos) << "an empty note counts as a note";
    EXPECT_NE(notes.find("prefix C-b [Send the prefix key]\n"), std::string::npos);
    EXPECT_EQ(notes.find("root F6"), std::string::npos);
    EXPECT_EQ(notes.find("other"), std::string::npos);
    // Goes through the output line by line. Each line has to end in a newline for this: find would
    // otherwise return npos, npos + 1 wraps to 0, and the loop would not advance.
    for (std::string_view rest = notes; !rest.empty(); rest.remove_prefix(rest.find('\n') + 1)) {
        EXPECT_TRUE(rest.starts_with("root ") || rest.starts_with("prefix ")) << rest.substr(0, rest.find('\n'));
    }

    // include_unnoted lifts the demand for a note but not the limit to root and prefix, so F6
    // appears now and the table "other" still does not.
    const std::string all =
        listed({.notes = true, .include_unnoted = true, .format = "#{key_table} #{key_string} [#{key_note}]"});
    EXPECT_NE(all.find("root F6 []\n"), std::string::npos);
    EXPECT_EQ(all.find("other"), std::string::npos);
    // A named table is listed even under -N.
    EXPECT_EQ(listed({.table_name = "other", .notes = true, .prefix = ">"}), "> F5 elsewhere\n");
}

TEST_F(KeyBindingCommands, ListRefusals) {
    const std::string before = everything();
    // The leading "error: " is added by listed(). What follows is the message itself, and the
    // missing "server error: " in the last two rows is what tells a key without a binding from a
    // name that is no key.
    const struct {
        proto::ListKeysRequest request;
        std::string error;
    } cases[] = {
        {{.table_name = "prefix", .key = "Nokey"}, "error: server error: unknown key: Nokey"},
        {{.key = "None"}, "error: server error: unknown key: None"},
        {{.sort_order = "bogus"}, "error: server error: invalid sort order: bogus"},
        // The sort order is checked before the key.
        {{.sort_order = "bogus", .key = "Nokey"}, "error: server error: invalid sort order: bogus"},
        // A key with no binding in the listed tables is a message error.
        {{.table_name = "root", .key = "C-b"}, "error: unknown key: C-b"},
        {{.table_name = "nosuch", .key = "x"}, "error: unknown key: x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(listed(c.request), c.error);
        EXPECT_EQ(everything(), before);
    }
    // The upper-case spelling is accepted, and it gives the same order as leaving the sort order
    // out.
    EXPECT_EQ(listed({.table_name = "prefix", .sort_order = "KEY"}), listed({.table_name = "prefix"}));
}

TEST_F(KeyBindingCommands, MatchCountIsTheNumberOfListedBindings) {
    auto all = kb::list_keys(state, {.table_name = "prefix"});
    ASSERT_TRUE(all);
    // The table needs more than one binding, or the count of 1 under first_only below would prove
    // nothing.
    EXPECT_GT(all->match_count, 1u);
    // Each listed binding prints one line, so counting newlines gives an independent figure to
    // hold the count against.
    EXPECT_EQ(static_cast<std::size_t>(std::count(all->output.stdout.begin(), all->output.stdout.end(), '\n')),
              all->match_count);
    auto one = kb::list_keys(state, {.table_name = "prefix", .first_only = true});
    ASSERT_TRUE(one);
    // The count is taken after first_only has cut the list, not from the bindings that matched
    // before.
    EXPECT_EQ(one->match_count, 1u);
}

// The handlers answer through the dispatch's record types, the bound key
// visible to a following list.
TEST(KeyBindingHandlers, BindUnbindAndListThroughTheHandlers) {
    // All the commands below share this one handler, so each sees the store as the one before left
    // it.
    ServerContext handler = testing::make_handler();
    proto::Response bound =
        testing::run_async(run_command(commands::bind_key, handler, bind_request("root", "F5", TextList{"new-window"})));
    // Checking the kind first guards the pointer from get_if, which is dereferenced without a test
    // of its own below.
    ASSERT_EQ(bound.kind(), proto::ResponseKind::BindKey);
    // Sent twice, before and after the unbind: the same request must first succeed and then be
    // refused.
    proto::ListKeysRequest one{.table_name = "root", .key = "F5"};
    proto::Response shown = testing::run_async(run_command(commands::list_keys, handler, one));
    ASSERT_EQ(shown.kind(), proto::ResponseKind::ListKeys);
    const auto& output = shown.get_if<proto::ResponseKind::ListKeys>()->output.stdout;
    EXPECT_EQ(std::string(output.begin(), output.end()), "bind-key -T root F5 new-window\n");

    proto::Response removed =
        testing::run_async(run_command(commands::unbind_key, handler, unbind_request("root", std::string("F5"))));
    ASSERT_EQ(removed.kind(), proto::ResponseKind::UnbindKey);
    EXPECT_TRUE(removed.get_if<proto::ResponseKind::UnbindKey>()->removed);
    proto::Response refused = testing::run_async(run_command(commands::list_keys, handler, one));
    ASSERT_EQ(refused.kind(), proto::ResponseKind::Error);
    // F5 is a valid key name, so this is the message error for a key without a binding, and it
    // passes through the dispatch without gaining a "server error: " prefix.
    EXPECT_EQ(refused.get_if<proto::ResponseKind::Error>()->error.message(), "unknown key: F5");
}

}  // namespace
}  // namespace zenk::server
