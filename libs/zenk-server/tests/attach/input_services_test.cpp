// The services the attached-input handlers share, at the handler: the
// backspace byte, the retention bound, raw writes to the client's pane, the
// line typed before Enter, and the tree chooser's overlay drawn again.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "attach/attached_input.hpp"
#include "attach_fixture.hpp"
#include "io_runner.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/core/window/window.hpp"
#include "chooser/chooser_client_state.hpp"
#include "overlays/overlay_client_state.hpp"
#include "client_modes/client_mode_stack.hpp"
#include "chooser/chooser_client_mode.hpp"
#include "attach/input_services.hpp"
#include "clients/attached_client_queries.hpp"

namespace zenk::server::testing {
namespace {

// Adds a scratch directory for each test, a polling helper and a way to make sessions without
// programs to what AttachFixture sets up. Tests whose pane runs a program use the directory and
// run_until to see what reached it; tests that only need a window's size or a target use
// bare_session.
struct InputServices : AttachFixture {
    std::filesystem::path dir;

    void SetUp() override {
        AttachFixture::SetUp();
        // mkdtemp writes the generated name over the trailing X's, so it needs this writable
        // string, and dir can only be taken from it afterwards. If it fails, the ASSERT leaves
        // SetUp with dir still empty, and remove_all in TearDown then finds nothing to remove.
        std::string pattern = (std::filesystem::temp_directory_path() / "zenk-input-services-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        AttachFixture::TearDown();
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Gives the whole file byte for byte, with control bytes kept. A file that is missing or still
    // empty gives an empty string, so it can be polled before anything has been written.
    std::string file_text(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // Runs the server until `done` holds (a failing test stops after 10 s).
    bool run_until(const std::function<bool()>& done) { return run_io_until(io, done); }

    // A session without pane programs whose current window is `rows` high.
    void bare_session(const char* name, std::uint16_t columns, std::uint16_t rows) {
        auto state = handler.state().try_lock();
        ASSERT_TRUE((*state)->sessions.create_session_with_base_index(session_named(name), TerminalSize{80, 24}, 0));
        core::Window* window = (*state)->sessions.session_mut(session_named(name))->window_at_mut(0);
        // The size is set directly on the window after creation, so it can differ from the
        // session's 80x24 and even be 0 rows high, which the overlay test below needs.
        window->width = columns;
        window->height = rows;
    }
};

TEST_F(InputServices, BackspaceByteIsTheOptionsKeyWhenItIsOneByte) {
    struct Case {
        const char* value;
        std::optional<std::uint8_t> expected;
    };
    const Case cases[] = {
        {nullptr, 0x7F},           // the default, C-?
        {"C-h", 0x08},             // a control letter
        {"BSpace", 0x7F},          // the named key
        {"x", 'x'},                // a printable key
        {"\xc3\xa9", std::nullopt},  // two bytes of UTF-8
        {"F1", std::nullopt},        // a key without an encoding
    };
    for (const Case& c : cases) {
        // A null value leaves the option untouched. That row has to come first, because nothing
        // undoes set_global between rows and a later one would see the previous value instead of
        // the default.
        if (c.value != nullptr) set_global(proto::OptionName::Backspace, c.value);
        EXPECT_EQ(run(attached_backspace_byte(handler)), c.expected) << (c.value ? c.value : "default");
    }
}

TEST(AttachedInputRetention, AtMostOneMebibyteIsKept) {
    using pane_attached_input::retain_partial_attached_control_input;
    // The limit is inclusive: 1048576 bytes (1024 * 1024) are kept with the buffer unchanged, and
    // one more byte is refused.
    std::string pending(1048576, 'x');
    EXPECT_TRUE(retain_partial_attached_control_input("live mouse", pending).has_value());
    EXPECT_EQ(pending.size(), 1048576u);

    pending.push_back('x');
    auto over = retain_partial_attached_control_input("live mouse", pending);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().kind(), ipc::IoErrorKind::InvalidData);
    EXPECT_EQ(over.error().message(),
              "live mouse retained 1048577 bytes of partial attached control input; maximum is 1048576");
    // A refusal also empties the caller's buffer. The message still reports 1048577, so the size
    // has to be read before the buffer is cleared.
    EXPECT_TRUE(pending.empty());
}

TEST_F(InputServices, InputTargetOfAClient) {
    bare_session("work", 80, 24);
    // The receiver stays in a named variable for the whole test, because destroying it closes the
    // client's channel. The last test of this fixture does that on purpose.
    auto receiver = attach(41, "work");
    auto target = run(attached_input_target(handler, 41));
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(*target, (proto::PaneTarget{session_named("work"), 0, 0}));
    auto gone = run(attached_input_target(handler, 42));
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().message(), "server error: attached client disappeared");
}

TEST_F(InputServices, WritesReachThePaneUnchangedExceptFromClientsThatMayNotWrite) {
    const auto typed = dir / "typed";
    // Raw mode hands each byte to cat as it arrives. In the usual line mode the terminal would
    // hold the input back until a newline, and the bytes sent below contain none. The shell opens
    // the file only after stty has finished, which is what makes its existence a usable signal.
    new_session("work", "stty raw -echo; cat > '" + typed.string() + "'");
    auto writer = attach(41, "work");
    auto read_only_access = attach(42, "work");
    // A client can be kept from writing in two independent ways, by its access mode or by a flag.
    // Clients 42 and 43 have one each, so both checks are exercised separately.
    client(42)->access_mode = AccessMode::ReadOnly;
    auto read_only_flag = attach(43, "work");
    client(43)->flags.set(ClientFlags::kReadOnly, true);
    // The program has set its terminal up once it has created the file.
    ASSERT_TRUE(run_until([&] { return std::filesystem::exists(typed); }));

    // Control bytes and an escape go through as they are: no key encoding.
    EXPECT_TRUE(run(attached_input::write_attached_bytes(handler, 42, "dropped ")).has_value());
    // A refused write still reports success. Both refused writes go before the permitted one, so
    // if either leaked through, its text would stand ahead of the expected bytes in the file.
    EXPECT_TRUE(run(attached_input::write_attached_bytes(handler, 43, "dropped ")).has_value());
    EXPECT_TRUE(run(attached_input::write_attached_bytes(handler, 41, std::string("a\x01\x1b[Ab", 6))).has_value());
    // Waits for at least six bytes ('a', 0x01, 0x1b, '[', 'A', 'b') rather than exactly six, so
    // surplus output ends the wait and shows up in the comparison below instead of as a timeout.
    ASSERT_TRUE(run_until([&] { return file_text(typed).size() >= 6; }));
    EXPECT_EQ(file_text(typed), std::string("a\x01\x1b[Ab", 6));

    auto unregistered = run(attached_input::write_attached_bytes(handler, 44, "x"));
    ASSERT_FALSE(unregistered.has_value());
    EXPECT_EQ(unregistered.error().kind(), ipc::IoErrorKind::Other);
    EXPECT_EQ(unregistered.error().message(), "server error: attached client disappeared");
}

TEST_F(InputServices, WritesToAnExitedPaneAreDroppedWithoutAnError) {
    // Set before the session starts, because `true` exits at once and the pane has to stay in the
    // session after that for the write to have a target.
    set_global(proto::OptionName::RemainOnExit, "on");
    new_session("work", "true");
    auto writer = attach(41, "work");
    ASSERT_TRUE(run_until([&] {
        auto state = handler.state().try_lock();
        // A lock that is busy counts as not yet, and the next poll tries again. The lock is
        // released when the lambda returns, so the server can go on between polls.
        if (!state) return false;
        const core::Session* session = (*state)->sessions.session(session_named("work"));
        return session && (*state)->pane_exit_metadata(session_named("work"), session->active_pane()->id);
    }));
    EXPECT_TRUE(run(attached_input::write_attached_bytes(handler, 41, "after the end\n")).has_value());
}

TEST_F(InputServices, SubmittedTextIsRecordedForTheInputTarget) {
    new_session("work");
    auto writer = attach(41, "work");
    // No bytes: nothing to do, even for a client that is gone.
    EXPECT_TRUE(run(attached_input::record_attached_submitted_text(handler, 44, "")).has_value());
    // The same missing client is an error as soon as there is text, so the check for empty text
    // has to come before the client is looked up.
    auto gone = run(attached_input::record_attached_submitted_text(handler, 44, "ls"));
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().message(), "server error: attached client disappeared");

    EXPECT_TRUE(run(attached_input::record_attached_submitted_text(handler, 41, "ls -l")).has_value());
    auto state = handler.state().try_lock();
    ASSERT_TRUE(state);
    const core::Session* session = (*state)->sessions.session(session_named("work"));
    // Lines are kept by session name and then by pane id, not by the pane's index in its window.
    const auto& lines = (*state)->attached_submitted_lines[session_named("work")];
    auto recorded = lines.find(session->active_pane()->id);
    ASSERT_NE(recorded, lines.end());
    EXPECT_EQ(recorded->second.text, "ls -l");
}

TEST_F(InputServices, PersistentOverlaysAndTheLastMouseEventAreReadFromTheRegistry) {
    bare_session("work", 80, 24);
    auto plain = attach(41, "work");
    auto tree = attach(42, "work");
    // A default-constructed state is enough: what counts is that the slot holds one, not what is
    // in it. The same goes for the overlay state of client 43.
    chooser_slot(*client(42)).mode_tree = ModeTreeClientState{};
    auto menu = attach(43, "work");
    overlay_slot(*client(43)).overlay_state = ClientOverlayState{};
    core::mouse::MouseEvent event;
    event.x = 3;
    event.y = 4;
    client(43)->mouse.last_event = event;

    EXPECT_FALSE(run(client_modes::persistent_overlay_open(handler, 41)));
    EXPECT_TRUE(run(client_modes::persistent_overlay_open(handler, 42)));
    EXPECT_TRUE(run(client_modes::persistent_overlay_open(handler, 43)));
    // A client that is not registered reads as having no overlay, and further down as having no
    // mouse event, rather than as an error.
    EXPECT_FALSE(run(client_modes::persistent_overlay_open(handler, 44)));
    EXPECT_EQ(run(attached_last_mouse_event(handler, 41)), std::nullopt);
    EXPECT_EQ(run(attached_last_mouse_event(handler, 43)), event);
    EXPECT_EQ(run(attached_last_mouse_event(handler, 44)), std::nullopt);
}

// The blanking the restore puts before the overlay: `rows` rows from row
// `first` of a window `columns` wide, between a saved and a restored cursor.
std::string blanked_rows(std::uint32_t first, std::uint32_t rows, std::size_t columns) {
    // The cursor is saved and the attributes are reset before any spaces are written, so the
    // blanks do not take on colours left over from earlier output.
    std::string out = "\x1b[s\x1b[0m";
    for (std::uint32_t row = first; row < first + rows; ++row) {
        // Terminal rows and columns count from 1. For example, blanked_rows(2, 9, 4) writes four
        // spaces at the start of each of rows 2 to 10 and leaves row 1 alone.
        out += "\x1b[" + std::to_string(row) + ";1H" + std::string(columns, ' ');
    }
    return out + "\x1b[0m\x1b[u";
}

// The window's rows are its panes' rows: the status line is not among them.
TEST_F(InputServices, TreeOverlayIsDrawnAgainOverTheBlankedWindow) {
    struct Case {
        const char* status;
        const char* position;
        std::uint16_t rows;
        std::string prefix;
        const char* why;
    };
    // The row with no height expects an empty prefix, not blanked_rows(1, 0, 4), which would still
    // give the save, reset and restore sequences.
    const Case cases[] = {
        {"off", "bottom", 10, blanked_rows(1, 10, 4), "no status line"},
        {"on", "bottom", 9, blanked_rows(1, 9, 4), "the status line below is left alone"},
        {"2", "top", 9, blanked_rows(2, 9, 4), "the status line on top is left alone"},
        {"off", "top", 10, blanked_rows(1, 10, 4), "no status line, wherever it would be"},
        {"on", "bottom", 0, "", "no row: no blanking"},
    };
    std::uint32_t pid = 40;
    for (const Case& c : cases) {
        ++pid;
        const std::string session = "s" + std::to_string(pid);
        // Both options are global and outlive the loop's pass, so each row sets both, even where
        // the position makes no difference.
        set_global(proto::OptionName::Status, c.status);
        set_global(proto::OptionName::StatusPosition, c.position);
        bare_session(session.c_str(), 4, c.rows);
        auto receiver = attach(pid, session);
        client(pid)->overlay_order = 6;
        chooser_slot(*client(pid)).mode_tree = ModeTreeClientState{};
        // The 3, the 2 and the true come back below as generation, switch_count and persistent.
        // The order does not come from this frame: it is the client's own counter, set to 6 above,
        // raised to 7 and stored again.
        chooser_slot(*client(pid)).mode_tree_overlay = OverlayFrame{3, "TREE", 2, 5, true};

        EXPECT_TRUE(run(mode_tree_runtime::restore_mode_tree_overlay_if_active(handler, pid))) << c.why;
        auto sent = queued(receiver, pid);
        // Blanking and tree have to arrive as one message, so that nothing else can be drawn
        // between them.
        ASSERT_EQ(sent.size(), 1u) << c.why;
        ASSERT_EQ(sent[0].kind, AttachControl::Kind::Overlay) << c.why;
        EXPECT_EQ(sent[0].overlay.frame, c.prefix + "TREE") << c.why;
        EXPECT_EQ(sent[0].overlay.order, 7u) << c.why;
        EXPECT_EQ(client(pid)->overlay_order, 7u) << c.why;
        EXPECT_EQ(sent[0].overlay.generation, 3u) << c.why;
        EXPECT_EQ(sent[0].overlay.switch_count, 2u) << c.why;
        EXPECT_TRUE(sent[0].overlay.persistent) << c.why;
    }
}

// Each client lacks a different condition for drawing: 41 is suspended, 42 has a tree but no saved
// frame, 43 has no tree, 44 is not registered and 45 has a closed channel. In each case the answer
// is false, not an error.
TEST_F(InputServices, TreeOverlayIsNotDrawnWithoutOneOrForASuspendedClient) {
    bare_session("work", 4, 10);
    auto suspended = attach(41, "work", true);
    chooser_slot(*client(41)).mode_tree = ModeTreeClientState{};
    chooser_slot(*client(41)).mode_tree_overlay = OverlayFrame{std::nullopt, "TREE", 0, 0, true};
    auto never_drawn = attach(42, "work");
    chooser_slot(*client(42)).mode_tree = ModeTreeClientState{};
    auto without_tree = attach(43, "work");
    {
        // Its task has gone: the channel is closed.
        auto closed = attach(45, "work");
        chooser_slot(*client(45)).mode_tree = ModeTreeClientState{};
        chooser_slot(*client(45)).mode_tree_overlay = OverlayFrame{std::nullopt, "TREE", 0, 0, true};
    }

    for (std::uint32_t pid : {41u, 42u, 43u, 44u, 45u}) {
        EXPECT_FALSE(run(mode_tree_runtime::restore_mode_tree_overlay_if_active(handler, pid))) << pid;
    }
    EXPECT_TRUE(queued(suspended, 41).empty());
    EXPECT_TRUE(queued(never_drawn, 42).empty());
    EXPECT_TRUE(queued(without_tree, 43).empty());
    // The suspended client has both a tree and a frame, yet its counter stays at 0: a skipped
    // drawing uses up no order number.
    EXPECT_EQ(client(41)->overlay_order, 0u);
}

}  // namespace
}  // namespace zenk::server::testing
