// The road of an attached client's input at the server: what reaches a
// pane whose program copies its input to a file, what waits in the pending
// buffer for the next message, what a client that may not write loses, and
// the tree chooser's input loop against a fake chooser.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <sstream>
#include <thread>
#include <variant>

#include "attach/attached_input.hpp"
#include "chooser/chooser_input.hpp"
#include "attach_fixture.hpp"
#include "io_runner.hpp"
#include "panes/pane_transcript.hpp"
#include "zenk/core/keys/key_binding_store.hpp"
#include "zenk/core/keys/key_code.hpp"
#include "zenk/core/session/session.hpp"
#include "run_async.hpp"

namespace zenk::server::testing {
namespace {

// Adds to the attach fixture a directory of its own, where the panes' programs leave what they
// read. Tests compare that file with the bytes they sent, so they see what came out of the pane's
// terminal and not only what the server meant to write.
struct AttachedInput : AttachFixture {
    std::filesystem::path dir;
    std::filesystem::path typed;

    void SetUp() override {
        AttachFixture::SetUp();
        std::string pattern = (std::filesystem::temp_directory_path() / "zenk-attached-input-XXXXXX").string();
        // mkdtemp replaces the X's in place, so the pattern holds the real directory name only
        // after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        typed = dir / "typed";
    }
    void TearDown() override {
        // The base goes first, because the sessions it looks after have programs writing into this
        // directory. An error in removing the directory does not fail the test.
        AttachFixture::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Reads the whole file anew at each call, in binary so that CR and control bytes stay as they
    // are. A file that does not exist yet reads as empty, which lets the waiting loops poll it.
    std::string typed_text() {
        std::ifstream in(typed, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // A session whose pane writes what it reads, unchanged, to `typed`,
    // and client 41 attached to it.
    async::Receiver<AttachControl> typing_session() {
        // Raw mode keeps the terminal from changing the bytes, such as CR into LF, or from acting
        // on control characters; without echo nothing is sent back as output.
        new_session("work", "stty raw -echo; cat > '" + typed.string() + "'");
        auto receiver = attach(41, "work");
        // The shell opens the file for cat only after stty has returned, so once the file exists
        // the terminal is already raw. Typing earlier could have the bytes translated.
        EXPECT_TRUE(run_until_typed([&] { return std::filesystem::exists(typed); }));
        return receiver;
    }

    bool run_until_typed(const std::function<bool()>& done) { return run_io_until(io, done); }

    // Runs one message through the full input walk. What cannot be decided yet is left in pending,
    // which the caller hands in again with the next message.
    ipc::IoResult<bool> input(std::uint32_t client, std::string& pending, std::string bytes) {
        return run(attached_input::handle_attached_live_input_inner(handler, client, pending, std::move(bytes)));
    }
};

TEST_F(AttachedInput, MessagesReachThePaneWholeAcrossSplits) {
    auto receiver = typing_session();
    struct Step {
        const char* why;
        std::string bytes;
        std::string pending_after;  // what waits for the next message
    };
    // The steps share one pending buffer and build on each other, so their order matters: "\x1b[2"
    // is held, "00~p\x01q" joins it to form a paste start and its text, and "\x1b[201~z" ends the
    // paste and types z.
    const Step steps[] = {
        {"letters, then Enter encoded for the pane", "ab\r", ""},
        {"text before a character cut in two is held with it", "x\xe2\x82", "x\xe2\x82"},
        {"the character's last byte completes it", "\xac" "y", ""},
        {"the first bytes of a paste start wait", "\x1b[2", "\x1b[2"},
        {"a paste whose end comes in a later message waits whole", "00~p\x01q", "\x1b[200~p\x01q"},
        {"its end writes its text (cat asked for no markers), then the text after it", "\x1b[201~z", ""},
        {"an unfinished extended key waits alone after the text", "t\x1b[1;5", "\x1b[1;5"},
        {"it completes as C-Right, which the pane receives encoded", "C", ""},
        {"a lone ESC at the end of a message waits", "\x1b", "\x1b"},
        {"x in the next message makes it M-x", "x", ""},
        {"text before a trailing ESC goes on at once; only the ESC waits", "w\x1b", "\x1b"},
        {"ESC O after it waits with it: the rest of Alt and an arrow may follow", "\x1bO", "\x1b\x1bO"},
        {"A completes M-Up, which the pane receives encoded", "A", ""},
        {"Ctrl and j is no Enter: the pane receives LF", "\n", ""},
    };
    std::string pending;
    for (const Step& step : steps) {
        auto routed = input(41, pending, step.bytes);
        ASSERT_TRUE(routed.has_value()) << step.why << ": " << routed.error().message();
        EXPECT_EQ(pending, step.pending_after) << step.why;
    }
    // The plain part is 13 bytes: "ab\r", x, the three-byte character and y, the pasted text
    // without its markers, then z and t.
    const std::string expected = std::string("ab\r") + "x\xe2\x82\xacy" + "p\x01q" + "z" + "t";
    // The pane's program writes the file in its own time, so the test waits for more than the
    // plain part before it compares.
    ASSERT_TRUE(run_until_typed([&] { return typed_text().size() > expected.size(); })) << typed_text();
    EXPECT_EQ(typed_text().substr(0, expected.size()), expected);
    // The 14 bytes of the encoded part in order: C-Right, M-x, the letter w, M-Up as ESC before
    // the arrow's own sequence, and LF.
    const std::string keys = "\x1b[1;5C\x1bx" "w\x1b\x1b[A\n";
    ASSERT_TRUE(run_until_typed([&] { return typed_text().size() >= expected.size() + keys.size(); })) << typed_text();
    EXPECT_EQ(typed_text().substr(expected.size()), keys);
}

// Text reaches the pane as it is only when nothing stands in front of it;
// with something in front, that something has its say first. Each case
// sets it up on a session of its own, types, takes it away again and
// types "!", so the pane's file shows everything that reached it.
TEST_F(AttachedInput, TypedTextMeetsWhatStandsInFrontOfThePane) {
    // put sets up the obstacle after the client is attached. take_away checks what the obstacle
    // did with "hey" and removes it, so that the "!" typed afterwards meets a clear way.
    struct Case {
        const char* why;
        std::function<void(AttachedInput&, const std::string& session, std::uint32_t client)> put;
        std::function<void(AttachedInput&, const std::string& session, std::uint32_t client)> take_away;
        std::string typed;   // what reaches the pane before the "!"
        // Written at once by try_write_typed_text_now, without the walk.
        bool straight = false;
    };
    // The state lock ends when this lambda returns; the caller works on the transcript through the
    // returned handle without holding the state.
    const auto transcript = [](AttachedInput& t, const std::string& session) {
        auto state = t.handler.state().try_lock();
        return *(*state)->transcript_handle(proto::PaneTarget{session_named(session), 0, 0});
    };
    const auto nothing = [](AttachedInput&, const std::string&, std::uint32_t) {};
    const Case cases[] = {
        {"nothing in front: the text as it is", nothing, nothing, "hey", true},
        {"clock mode: the first key leaves it and is dropped, the rest follows it",
         [&](AttachedInput& t, const std::string& session, std::uint32_t) {
             // Of "hey" the h is spent on leaving clock mode, so "ey" is left for the pane.
             transcript(t, session)->with([](PaneTranscript& pane) { return pane.enter_clock_mode(); });
         },
         nothing, "ey"},
        {"a root binding of a printable key runs instead of typing it",
         [](AttachedInput& t, const std::string&, std::uint32_t) {
             // The bound command leaves a trace that can be checked: after "hey" the window is
             // named "bound", and only "ey" has reached the pane.
             const std::vector<std::string> words{"rename-window", "bound"};
             auto commands = core::keys::parse_binding_command_tokens(words);
             ASSERT_TRUE(commands);
             auto key = core::keys::key_string_lookup_string("h");
             ASSERT_TRUE(key);
             ASSERT_TRUE((**t.handler.state().try_lock())
                             .key_bindings.add_binding("root", *key, std::nullopt, false, std::move(*commands)));
         },
         [](AttachedInput& t, const std::string& session, std::uint32_t) {
             auto state = t.handler.state().try_lock();
             EXPECT_EQ((*state)->sessions.session(session_named(session))->window_at(0)->name, "bound");
             // The bindings belong to the server and not to this session, so one left behind would
             // also catch the h of the cases that follow.
             auto key = core::keys::key_string_lookup_string("h");
             (*state)->key_bindings.remove_binding("root", *key);
         },
         "ey"},
        {"a window alert is cleared by typing, and the text goes on to the pane",
         [&](AttachedInput& t, const std::string& session, std::uint32_t) {
             auto state = t.handler.state().try_lock();
             const std::uint32_t window = (*state)->sessions.session(session_named(session))->active_window;
             (*state)->sessions.session_mut(session_named(session))->add_winlink_alert_flags(window, 1);
         },
         [&](AttachedInput& t, const std::string& session, std::uint32_t) {
             auto state = t.handler.state().try_lock();
             const core::Session* shown = (*state)->sessions.session(session_named(session));
             // Either form counts as cleared: no entry for the window at all, or an entry without
             // any alert bit.
             const auto flags = shown->winlink_alerts.find(shown->active_window);
             EXPECT_TRUE(flags == shown->winlink_alerts.end() || (flags->second & core::kAlertMask) == 0);
         },
         "hey"},
        {"held input waits with what is held",
         [](AttachedInput& t, const std::string&, std::uint32_t client) { t.client(client)->input_hold = 7; },
         [](AttachedInput& t, const std::string&, std::uint32_t client) {
             // The whole text is found in the client's held input. It is thrown away here rather
             // than released, so the pane's file ends up with "!" alone.
             EXPECT_EQ(t.client(client)->held_input, "hey");
             t.client(client)->input_hold = 0;
             t.client(client)->held_input.clear();
         },
         ""},
    };
    // Each case has its own client number, session and file, for example client 60 with session
    // "typing60", so bytes of one case cannot appear in the next.
    std::uint32_t client = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string session = "typing" + std::to_string(client);
        const std::filesystem::path file = dir / session;
        new_session(session, "stty raw -echo; cat > '" + file.string() + "'");
        auto receiver = attach(client, session);
        ASSERT_TRUE(run_until_typed([&] { return std::filesystem::exists(file); }));
        c.put(*this, session, client);
        std::string pending;
        // What is written at once is what the walk would write; anything
        // else is left whole to the walk.
        std::string bytes = "hey";
        // The direct attempt comes first, and the walk is run only if it declines. Running both
        // after a success would type the text twice.
        auto straight = attached_input::try_write_typed_text_now(handler, client, pending, bytes);
        EXPECT_EQ(straight.has_value(), c.straight);
        if (straight) {
            EXPECT_FALSE(straight->failure);
            EXPECT_FALSE(straight->rest);
        } else {
            EXPECT_EQ(bytes, "hey");
            ASSERT_TRUE(input(client, pending, bytes).has_value());
        }
        EXPECT_TRUE(pending.empty());
        c.take_away(*this, session, client);
        // Also serves as an end mark. The pane gets its bytes in order, so once "!" is in the
        // file, whatever was sent before it is there too, and the exact comparison can prove that
        // dropped text never arrived.
        ASSERT_TRUE(input(client, pending, "!").has_value());
        const auto content = [&] {
            std::ifstream in(file, std::ios::binary);
            return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        };
        ASSERT_TRUE(run_until_typed([&] { return content().ends_with("!"); })) << content();
        EXPECT_EQ(content(), c.typed + "!");
        ++client;
    }
}

TEST_F(AttachedInput, TypedTextIsWrittenAtOnceOnlyWhenNothingWaitsAndTheLocksAreFree) {
    auto receiver = typing_session();
    struct Case {
        const char* why;
        std::string pending;
        std::string bytes;
        bool hold_state;
        bool hold_registry;
    };
    // Each row breaks one condition and leaves the others met, so a refusal can be put down to
    // that condition. "a\xe2\x82", for instance, ends after two bytes of a three-byte character.
    const Case declined[] = {
        {"input waits in the pending buffer", "\x1b", "x", false, false},
        {"a control byte", "", "a\rb", false, false},
        {"a character cut in two", "", "a\xe2\x82", false, false},
        {"the state is locked", "", "abc", true, false},
        {"the attach registry is locked", "", "abc", false, true},
    };
    for (const Case& c : declined) {
        // Another task holds the lock: here a thread of its own, until the
        // attempt is over.
        std::promise<void> held;
        std::promise<void> done;
        // The guards live inside the thread's function, so the locks are taken and given back on
        // the same thread, and they stay taken until done is set.
        std::thread holder([&] {
            std::optional<AsyncGuarded<ServerState>::Locked> state;
            std::optional<AsyncGuarded<ActiveAttachState>::Locked> registry;
            if (c.hold_state) state = handler.state().try_lock();
            if (c.hold_registry) registry = handler.attached_clients().try_lock();
            held.set_value();
            done.get_future().wait();
        });
        // Without this wait the attempt could run before the thread has its lock, and the row
        // would then be written instead of declined.
        held.get_future().wait();
        std::string bytes = c.bytes;
        // Only non-fatal checks may stand between starting the thread and joining it: an ASSERT
        // would return early, and destroying a thread that is still joinable terminates the
        // program.
        EXPECT_FALSE(attached_input::try_write_typed_text_now(handler, 41, c.pending, bytes)) << c.why;
        // A refusal must leave the bytes untouched, because the caller then gives the same string
        // to the walk.
        EXPECT_EQ(bytes, c.bytes) << c.why;
        done.set_value();
        holder.join();
    }
    // The same client with nothing pending and both locks free. The file must hold exactly "abc",
    // which also shows that none of the declined rows wrote anything.
    std::string bytes = "abc";
    auto written = attached_input::try_write_typed_text_now(handler, 41, "", bytes);
    ASSERT_TRUE(written);
    EXPECT_FALSE(written->failure);
    ASSERT_TRUE(run_until_typed([&] { return typed_text() == "abc"; })) << typed_text();
}

// What the attach task keeps of whether typed text reads as keys holds only
// until an option or a binding it rests on changes: each change below makes
// the next text read as keys (the walk takes it), and undoing it lets the
// text after it go to the pane at once again, with the same record kept
// throughout.
TEST_F(AttachedInput, WhatTypedTextReadsAsFollowsEveryChangeOfOptionsAndBindings) {
    auto receiver = typing_session();
    const auto key = [](const char* name) { return *core::keys::key_string_lookup_string(name); };
    // Binds a harmless command to one key in the given table. The state lock is a temporary that
    // ends with the statement, so the direct write that follows finds the state free.
    const auto bind = [&](const char* table, const char* name) {
        const std::vector<std::string> words{"display-message", "bound"};
        auto commands = core::keys::parse_binding_command_tokens(words);
        ASSERT_TRUE(commands);
        ASSERT_TRUE((**handler.state().try_lock())
                        .key_bindings.add_binding(table, key(name), std::nullopt, false, std::move(*commands)));
    };
    // An empty value means unset: the sixth argument is then true, and the option falls back to
    // what it inherits. The lock is let go on return, as type_now needs it.
    const auto set = [&](const proto::OptionScopeSelector& scope, const char* name,
                         std::optional<std::string_view> value) {
        auto state = handler.state().try_lock();
        ASSERT_TRUE((*state)->options.set_by_name(scope, name, value, proto::SetOptionMode::Replace, false,
                                                  !value.has_value(), false));
    };
    const proto::OptionScopeSelector global{proto::OptionScopeSelector::SessionGlobal{}};
    const proto::OptionScopeSelector session{session_named("work")};
    // A table no client starts in yet, which binds a printable key.
    bind("typing", "h");
    struct Change {
        const char* why;
        std::function<void()> make;
        std::function<void()> undo;
    };
    // Every change is undone before the next is made, so each refusal has a single cause. The last
    // row needs the "typing" table bound above: it is harmless until the session's key-table names
    // it.
    const Change changes[] = {
        {"a root binding of a printable key", [&] { bind("root", "q"); },
         [&] { (**handler.state().try_lock()).key_bindings.remove_binding("root", key("q")); }},
        {"set -g prefix to a printable key, then set -gu", [&] { set(global, "prefix", "`"); },
         [&] { set(global, "prefix", std::nullopt); }},
        {"the session's own prefix2, then unset", [&] { set(session, "prefix2", "z"); },
         [&] { set(session, "prefix2", std::nullopt); }},
        {"the session's key-table names the table that binds h", [&] { set(session, "key-table", "typing"); },
         [&] { set(session, "key-table", std::nullopt); }},
    };
    // One record serves every call below. A fresh one per call would pass even if a stale record
    // were never noticed.
    TypedTextReading reading;
    std::string written;
    const auto type_now = [&](std::string text) {
        // Copied first, because the call takes the text by reference and may change it; the copy
        // is what gets added to the expected output.
        const std::string typed = text;
        auto started = attached_input::try_write_typed_text_now(handler, 41, "", text, &reading);
        if (started) written += typed;
        return started.has_value();
    };
    ASSERT_TRUE(type_now("a"));
    ASSERT_TRUE(type_now("b"));
    for (const Change& change : changes) {
        SCOPED_TRACE(change.why);
        change.make();
        // x is none of the keys the changes name. The attempt is declined because some printable
        // key now has a meaning, not because this text matches it. The x is not given to the walk
        // either, so it must not show up in the file.
        EXPECT_FALSE(type_now("x"));
        change.undo();
        EXPECT_TRUE(type_now("c"));
    }
    // written holds the accepted texts only: a, b and one c for each of the four changes,
    // "abcccc". An x among them would fail the comparison.
    ASSERT_TRUE(run_until_typed([&] { return typed_text().size() >= written.size(); })) << typed_text();
    EXPECT_EQ(typed_text(), written);
}

TEST_F(AttachedInput, NothingOfAClientThatMayNotWriteReachesThePane) {
    auto receiver = typing_session();
    auto read_only_access = attach(42, "work");
    // There are two separate ways to be read-only, the access mode of client 42 and the flag of
    // client 43, and each must be enough alone.
    client(42)->access_mode = AccessMode::ReadOnly;
    auto read_only_flag = attach(43, "work");
    client(43)->flags.set(ClientFlags::kReadOnly, true);
    for (std::uint32_t reader : {42u, 43u}) {
        std::string text = "secret";
        EXPECT_FALSE(attached_input::try_write_typed_text_now(handler, reader, "", text));
        std::string pending;
        // Text, Enter, an unbound arrow key, a paste and undecodable bytes.
        auto routed = input(reader, pending, "secret\r\x1b[A\x1b[200~pasted\x1b[201~\xff\xfe");
        ASSERT_TRUE(routed.has_value()) << routed.error().message();
        // Nothing is held back, not even the undecodable bytes; input kept here could otherwise be
        // taken up again with a later message.
        EXPECT_TRUE(pending.empty());
    }
    std::string pending;
    // Client 41 may write to the same pane, and its "ok" comes after everything the readers sent.
    // If the file is exactly "ok", nothing of theirs went before it.
    ASSERT_TRUE(input(41, pending, "ok").has_value());
    ASSERT_TRUE(run_until_typed([&] { return typed_text().size() >= 2; }));
    EXPECT_EQ(typed_text(), "ok");
}

// A paste that has not ended is not held whole: past 64 KiB it goes on to
// the pane in pieces, only the bytes that could begin its end marker wait
// (behind a start marker for the rest), and the held input stays small
// however long the paste runs.
TEST_F(AttachedInput, AnUnfinishedLongPasteGoesOnInPieces) {
    auto receiver = typing_session();
    std::string pending;
    ASSERT_TRUE(input(41, pending, "\x1b[200~" + std::string(200000, 'p')).has_value());
    // The end marker has six bytes, so at most five at the end of the input can be its beginning.
    // Those five stay, behind a six-byte start marker that makes the next message go on as a
    // paste: eleven bytes in all.
    EXPECT_EQ(pending, "\x1b[200~ppppp");
    ASSERT_TRUE(input(41, pending, std::string(1048576, 'q')).has_value());
    // The five p's held before have gone out ahead of the q's, and five q's have taken their
    // place; the buffer has not grown after another megabyte.
    EXPECT_EQ(pending, "\x1b[200~qqqqq");
    ASSERT_TRUE(input(41, pending, "r\x1b[201~").has_value());
    EXPECT_TRUE(pending.empty());
    // Neither the paste's own markers nor the start marker put back into pending may reach the
    // pane, so this is the bare text, 1248577 bytes.
    const std::string expected = std::string(200000, 'p') + std::string(1048576, 'q') + "r";
    ASSERT_TRUE(run_until_typed([&] { return typed_text().size() >= expected.size(); })) << typed_text().size();
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of more than a
    // megabyte.
    EXPECT_TRUE(typed_text() == expected) << "the pane got other bytes";
}

// A held ESC is the Escape key once escape-time has passed since its input
// came, and not before; a key that comes before then makes it Alt. Times
// are given, not waited for: the Escape is due exactly at its deadline.
TEST_F(AttachedInput, AHeldEscapeIsEscapeOnlyOnceItsEscapeTimeHasPassed) {
    using namespace std::chrono_literals;
    auto receiver = typing_session();
    // An arbitrary fixed moment. Both times are passed to the call, so only their difference
    // matters and no case depends on how fast the test runs.
    const auto came = std::chrono::steady_clock::time_point(1h);
    struct Case {
        const char* escape_time;
        std::chrono::milliseconds since;  // when it is asked, after the ESC came
        std::optional<std::chrono::milliseconds> due;  // none: Escape now
    };
    // The pairs stand on both sides of the limit: with an escape-time of 10, asking after 9 ms
    // gives a deadline of 10 ms, and asking after 10 ms gives Escape. With 0 it is due at once.
    const Case cases[] = {
        {"10", 10ms, std::nullopt}, {"10", 9ms, 10ms},   {"500", 10ms, 500ms},
        {"500", 499ms, 500ms},      {"500", 500ms, std::nullopt}, {"0", 0ms, std::nullopt},
    };
    std::string expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.escape_time) + " after " + std::to_string(c.since.count()) + " ms");
        set_global(proto::OptionName::EscapeTime, c.escape_time);
        std::string pending = "\x1b";
        // Gives back the moment to ask again while the ESC must still wait, or no value once it
        // has been sent as Escape and pending is empty.
        auto due = run(attached_input::complete_held_escape(handler, 41, pending, came, came + c.since));
        ASSERT_TRUE(due.has_value()) << due.error().message();
        if (!c.due) {
            EXPECT_EQ(*due, std::nullopt);
            EXPECT_EQ(pending, "");
            expected += "\x1b";
            continue;
        }
        EXPECT_EQ(*due, std::optional(came + *c.due));
        EXPECT_EQ(pending, "\x1b");
        // The ESC is still held, so the x turns it into M-x, which the pane receives as ESC x.
        // This also empties pending before the next case.
        ASSERT_TRUE(input(41, pending, "x").has_value());
        EXPECT_EQ(pending, "");
        expected += "\x1bx";
    }
    // Three cases send a lone ESC and three send ESC x, nine bytes in the order of the table.
    ASSERT_TRUE(run_until_typed([&] { return typed_text().size() >= expected.size(); })) << typed_text();
    EXPECT_EQ(typed_text(), expected);
}

TEST_F(AttachedInput, AClientThatVanishedFailsItsInput) {
    new_session("work", "cat");
    std::string pending;
    // No client 44 was ever attached, although the session exists; the input must come back as an
    // error and not be dropped in silence.
    auto routed = input(44, pending, "x");
    ASSERT_FALSE(routed.has_value());
    EXPECT_EQ(routed.error().message(), "server error: attached client disappeared");
}

// ---- The tree chooser's loop, against a fake chooser ----

struct FakeChooser {
    std::vector<std::string> calls;  // in order, as "table <name>", "chooser <name>", "mouse x,y"
    std::vector<std::string> routed;
    // When set, keeps_keyboard answers no each time it is asked, so the loop gives up the keyboard
    // after the first event it has handled.
    bool closes_after_first = false;
    // The exact entry of calls at which key_or_prefix fails, for example "table b 'b'"; without a
    // value nothing fails.
    std::optional<std::string> failing;

    static std::string event_name(const PromptInputEvent& event) {
        using Kind = PromptInputEvent::Kind;
        switch (event.kind) {
            case Kind::Char:
                // The code point is written in decimal, so the two bytes c3 a9 give "U+233" and
                // not "U+E9".
                if (event.character >= 0x80) return "U+" + std::to_string(static_cast<std::uint32_t>(event.character));
                return std::string("'") + static_cast<char>(event.character) + "'";
            case Kind::Ctrl: return std::string("C-") + static_cast<char>(event.character);
            case Kind::Text: return event.text;
            case Kind::Enter: return "Enter";
            case Kind::Escape: return "Escape";
            case Kind::Up: return "Up";
            case Kind::Left: return "Left";
            default: return "other";
        }
    }

    // The callbacks keep a pointer to this fake and write into it, so it must stay where it is for
    // as long as the returned calls are used.
    mode_tree_input::ModeTreeInputCalls calls_for() {
        mode_tree_input::ModeTreeInputCalls out;
        out.key_or_prefix = [this](PromptInputEvent event, core::keys::KeyCode key)
            -> boost::asio::awaitable<proto::Result<void>> {
            // Recorded before the failure check, so a failing key still appears in calls as the
            // last entry.
            calls.push_back("table " + core::keys::key_string_lookup_key(key, false) + " " + event_name(event));
            if (failing && *failing == calls.back()) co_return std::unexpected(proto::ZenkError::server("bad key"));
            co_return proto::Result<void>{};
        };
        out.chooser_key = [this](PromptInputEvent event) -> boost::asio::awaitable<proto::Result<void>> {
            calls.push_back("chooser " + event_name(event));
            co_return proto::Result<void>{};
        };
        out.chooser_mouse = [this](core::mouse::MouseEvent event) -> boost::asio::awaitable<proto::Result<void>> {
            calls.push_back("mouse " + std::to_string(event.x) + "," + std::to_string(event.y));
            co_return proto::Result<void>{};
        };
        out.keeps_keyboard = [this]() -> boost::asio::awaitable<bool> { co_return !closes_after_first; };
        out.route_rest = [this](std::string rest) -> boost::asio::awaitable<ipc::IoResult<bool>> {
            routed.push_back(std::move(rest));
            co_return true;
        };
        out.backspace = 0x7F;
        return out;
    }
};

TEST(ModeTreeInput, KeysGoToTheTablesFirstAndOnlyUndecodableEventsStraightToTheChooser) {
    struct Case {
        const char* why;
        std::string bytes;
        std::vector<std::string> calls;
        std::string pending_after;
        bool escape_final = false;  // escape-time has passed since the input came
    };
    // A table entry shows the key and the event side by side, and they can differ: "\x1b[1;5D" is
    // the key C-Left, but the plain event Left. Mouse reports count from 1 and the event from 0,
    // so 3;4 becomes "mouse 2,3".
    const std::vector<Case> cases = {
        {"a letter is a key, passed on as its character", "q", {"table q 'q'"}, ""},
        {"arrows and Enter", "\x1b[A\r", {"table Up Up", "table Enter Enter"}, ""},
        {"a control letter", "\x02", {"table C-b C-b"}, ""},
        {"an extended key", "\x1b[1;5D", {"table C-Left Left"}, ""},
        {"a mouse report goes to the chooser alone", "\x1b[<0;3;4M", {"mouse 2,3"}, ""},
        {"a UTF-8 character is no key: the chooser's", "\xc3\xa9", {"chooser U+233"}, ""},
        {"an unfinished mouse report waits", "x\x1b[<0;3", {"table x 'x'"}, "\x1b[<0;3"},
        {"an unfinished extended key waits", "\x1b[1;5", {}, "\x1b[1;5"},
        {"a lone ESC waits for more", "\x1b", {}, "\x1b"},
        {"ESC ESC waits for more: Alt and an arrow may follow", "\x1b\x1b", {}, "\x1b\x1b"},
        {"past escape-time a lone ESC is Escape", "\x1b", {"table Escape Escape"}, "", true},
        {"past escape-time each ESC of ESC ESC is Escape", "\x1b\x1b", {"table Escape Escape", "table Escape Escape"}, "",
         true},
        {"half a character waits", "\xc3", {}, "\xc3"},
    };
    for (const Case& test : cases) {
        FakeChooser chooser;
        auto calls = chooser.calls_for();
        // Decides what becomes of an ESC at the end of the input: it is kept while more may
        // follow, and with this set it is handled as the Escape key.
        calls.escape_final = test.escape_final;
        // Input and result at once: the loop takes the events it has handled off the front and
        // leaves what is unfinished.
        std::string pending = test.bytes;
        auto result = run_async(mode_tree_input::handle_attached_mode_tree_input(pending, calls));
        ASSERT_TRUE(result.has_value()) << test.why;
        EXPECT_FALSE(*result) << test.why;
        EXPECT_EQ(chooser.calls, test.calls) << test.why;
        EXPECT_EQ(pending, test.pending_after) << test.why;
        // The rest is routed only when the chooser gives up the keyboard, which this fake does not
        // do here.
        EXPECT_TRUE(chooser.routed.empty()) << test.why;
    }
}

TEST(ModeTreeInput, TheRestIsRoutedAfreshWhenTheChooserLetsGo) {
    FakeChooser chooser;
    chooser.closes_after_first = true;
    auto calls = chooser.calls_for();
    // Enter is handled by the chooser, which then lets go, so "hello" must reach route_rest in one
    // piece and not as five chooser keys.
    std::string pending = "\rhello";
    auto result = run_async(mode_tree_input::handle_attached_mode_tree_input(pending, calls));
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);  // the fresh routing's flag is not the chooser's
    EXPECT_EQ(chooser.calls, (std::vector<std::string>{"table Enter Enter"}));
    EXPECT_EQ(chooser.routed, (std::vector<std::string>{"hello"}));
    EXPECT_TRUE(pending.empty());
}

TEST(ModeTreeInput, AnErrorEndsTheLoopWithTheFailingKeyConsumed) {
    FakeChooser chooser;
    chooser.failing = "table b 'b'";
    auto calls = chooser.calls_for();
    // a succeeds, b is recorded and fails, and c is never looked at. Because b has already left
    // pending when the error returns, the next call would start at c and not meet the same failure
    // again.
    std::string pending = "abc";
    auto result = run_async(mode_tree_input::handle_attached_mode_tree_input(pending, calls));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "server error: bad key");
    EXPECT_EQ(chooser.calls, (std::vector<std::string>{"table a 'a'", "table b 'b'"}));
    EXPECT_EQ(pending, "c");
}

}  // namespace
}  // namespace zenk::server::testing
