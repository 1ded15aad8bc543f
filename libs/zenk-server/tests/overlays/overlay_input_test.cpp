/*
 * Feeds raw terminal bytes to handle_overlay_input for one attached client and checks what becomes
 * of the menu or popup open on it. A test puts an overlay straight into the client's slot, sends
 * bytes through input(), then reads back the slot, the bytes left in `pending`, the option a
 * chosen command set, or the screen of a popup's job. The input coroutine, the popup's reader and
 * its waiter share the fixture's runtime, so none of them advances unless a test is running it.
 * The popup tests extend the menu fixture and mostly run real shell commands.
 */
#include "overlays/overlay_input.hpp"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_commands_support.hpp"
#include "overlays/overlay_state.hpp"
#include "overlays/popup_job.hpp"
#include "overlays/popup_surface.hpp"
#include "io_runner.hpp"
#include "overlays/overlay_client_state.hpp"

namespace zenk::server {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::session_named;

// The fixture, the menus and the popups have to agree on this client: input is handled for it and
// the overlays name it as the requesting one.
constexpr std::uint32_t kClient = 41;

// The key is stored twice, as the shortcut's text and as a key event. The commands used here set
// @picked to a different value for each item, so a test can tell which one ran.
MenuOverlayItem item(std::string label, char key, std::string command) {
    return MenuOverlayItem{std::move(label), std::string(1, key), MenuItemAction{std::move(command)},
                           PromptInputEvent::character_key(static_cast<char32_t>(key)), false};
}
MenuOverlayItem separator() { return MenuOverlayItem{{}, std::nullopt, MenuItemAction{}, std::nullopt, true}; }

// A menu of seven choices around a separator, at (10, 5) on a 100 by 30 client.
MenuOverlayState seven_item_menu() {
    MenuOverlayState menu;
    menu.selected = 0;
    menu.target = proto::Target{session_named("work")};
    // The separator takes index 2, so the choices are 0, 1, 3, 4, 5, 6 and 7: "Three" is index 3
    // and "Seven" is index 7. The selections expected below use these indexes.
    menu.items = {item("One", '1', "set-option -g @picked one"),   item("Two", '2', "set-option -g @picked two"),
                  separator(),
                  item("Three", '3', "set-option -g @picked three"), item("Four", '4', "set-option -g @picked four"),
                  item("Five", '5', "set-option -g @picked five"),   item("Six", '6', "set-option -g @picked six"),
                  item("Seven", '7', "set-option -g @picked seven")};
    menu.generation = 1;
    // Eight rows and two borders make the height 10. With the top border on row 5, item i is on
    // row 6 + i, counted from 0; the mouse tests depend on this.
    menu.rect = {10, 5, 12, 10};
    menu.requesting_client = kClient;
    return menu;
}

// The server, `pending` and `out` are references and have to outlive the coroutine. `out` is
// filled only once the input has been handled, so an empty `out` means that it is still running.
asio::awaitable<void> store_overlay_input(const ServerContext& server, std::string& pending, std::string bytes,
                                          std::optional<ipc::IoResult<bool>>& out) {
    out.emplace(co_await handle_overlay_input(server, kClient, pending, std::move(bytes)));
}

struct OverlayInputFixture : testing::ClientCommandsFixture {
    std::optional<async::Receiver<AttachControl>> frames;
    // Input that could not be interpreted yet, carried from one call to the next. It survives
    // between calls to input(), so tests that loop over cases empty it themselves.
    std::string pending;

    void SetUp() override {
        add_session("work");
        frames.emplace(attach(kClient, "work"));
    }

    // What the input leaves behind (the restore of a status message) ends
    // with the clients, on the runtime it runs on.
    void TearDown() override {
        if (auto registry = handler.attached_clients().try_lock()) **registry = ActiveAttachState{};
        // A runtime that has run out of work stays stopped until it is restarted, and run_for
        // would then return at once without finishing what was left.
        runtime.restart();
        runtime.run_for(std::chrono::milliseconds(20));
        testing::ClientCommandsFixture::TearDown();
    }

    // Writes the slot directly instead of running display-menu or display-popup, so a test chooses
    // each field itself. The generation is 1 because the states built in these tests carry 1.
    void open(ClientOverlayState overlay) {
        with_client(kClient, [&](ActiveAttach& client) {
            overlay_slot(client).overlay_generation = 1;
            overlay_slot(client).overlay_state = std::move(overlay);
            return 0;
        });
    }

    // Runs on the fixture's runtime, which outlives what the input leaves.
    ipc::IoResult<bool> input(std::string bytes) {
        std::optional<ipc::IoResult<bool>> result;
        // An exception from the coroutine is recorded as a test failure, since nothing else here
        // would notice it.
        async::spawn_logged(runtime.get_executor(), store_overlay_input(handler, pending, std::move(bytes), result),
                            "overlay input",
                            [](auto, auto failure) { ADD_FAILURE() << async::describe_failure(failure); });
        // Runs the runtime in slices of 5 ms until the result is there, for at most 10 seconds.
        // The restart is needed whenever a slice, or an earlier call, ended because there was no
        // work left.
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             !result && std::chrono::steady_clock::now() < deadline;) {
            if (runtime.stopped()) runtime.restart();
            runtime.run_for(std::chrono::milliseconds(5));
        }
        // Thrown, because there is no honest result to return: either value of the bool would
        // claim that the input had been handled.
        if (!result) throw std::runtime_error("the input was not handled in time");
        return std::move(*result);
    }

    // Gives a copy of the menu, whether it stands alone or lies over a popup. It is empty both
    // when nothing is open and when a popup has no menu.
    std::optional<MenuOverlayState> menu() {
        return with_client(kClient, [](ActiveAttach& client) -> std::optional<MenuOverlayState> {
            if (!overlay_slot(client).overlay_state) return std::nullopt;
            if (auto* open = overlay_slot(client).overlay_state->menu()) return *open;
            if (auto* popup = overlay_slot(client).overlay_state->popup()) return popup->menu;
            return std::nullopt;
        });
    }
    bool overlay_open() {
        return with_client(kClient,
                           [](ActiveAttach& client) { return overlay_slot(client).overlay_state.has_value(); });
    }
    std::optional<std::string> picked() {
        // -g sets a global session option: read it as the session sees it.
        auto state = handler.state().try_lock();
        const auto work = session_named("work");
        // Empty as long as no item's command has set the option, which is how tests show that
        // nothing was chosen.
        return (**state).options.resolve_name_for_format(&work, "@picked");
    }
};

// Declined input is left alone: the routing hands the same bytes to the
// next owner itself.
TEST_F(OverlayInputFixture, InputWithoutAnOverlayIsDeclinedAndLeftToTheRouting) {
    // An unfinished sequence from earlier. It has to stay exactly as it is, with "abc" not
    // appended, because a result of false means that nothing was taken.
    pending = "\x1b[";
    auto taken = input("abc");
    ASSERT_TRUE(taken);
    EXPECT_FALSE(*taken);
    EXPECT_EQ(pending, "\x1b[");
}

TEST_F(OverlayInputFixture, MenuKeysMoveTheSelectionWithWrapAround) {
    struct Case {
        const char* keys;
        std::optional<std::size_t> start;
        std::optional<std::size_t> selected;
    };
    // A page is five selectable items: from 0 they are 1, 3, 4, 5 and 6, so PageDown ends on 6,
    // and PageUp from 7 passes 6, 5, 4 and 3 to end on 1. With nothing selected, j and k move as
    // if from item 0.
    const Case cases[] = {
        {"j", 0, 1},           {"jj", 0, 3},          // the separator is passed over
        {"k", 0, 7},           {"\x1b[B", 7, 0},      // Down wraps to the first
        {"\x1b[A", 3, 1},      {"G", 0, 7},           {"\x1b[F", 0, 7},  // End
        {"g", 5, 0},           {"\x1b[H", 5, 0},      // Home
        {"j", std::nullopt, 1}, {"k", std::nullopt, 7},
        {"\x1b[6~", 0, 6},     // PageDown: five enabled items on
        {"\x1b[6~", 5, 7},     // never past the last
        {"\x1b[5~", 7, 1},     // PageUp
        {"\x1b[5~", 3, 0},     // never before the first
        {"x", 3, 3},           // swallowed
        {"\x0e", 0, 1},        // C-n
    };
    for (const auto& c : cases) {
        auto start = seven_item_menu();
        start.selected = c.start;
        // A new menu for each case, so the selection of one case does not carry over into the
        // next.
        open(ClientOverlayState{std::move(start)});
        pending.clear();
        auto taken = input(c.keys);
        ASSERT_TRUE(taken) << c.keys;
        EXPECT_TRUE(*taken) << c.keys;
        // Keys without a meaning to the menu are consumed too; none of them may be left for
        // whoever reads the input next.
        EXPECT_EQ(pending, "") << c.keys;
        ASSERT_TRUE(menu().has_value()) << c.keys;
        EXPECT_EQ(menu()->selected, c.selected) << c.keys;
    }
}

TEST_F(OverlayInputFixture, ClosingKeysCloseTheMenuAndLeaveTheRestPending) {
    // Four ways to close: q, Escape, C-c and C-g.
    for (const std::string key : {"q", "\x1b", "\x03", "\x07"}) {
        open(ClientOverlayState{seven_item_menu()});
        pending.clear();
        // What follows begins with ESC: ESC and a letter together would be
        // that letter with Alt.
        auto taken = input("j" + key + "\x1b[Bafter");
        ASSERT_TRUE(taken);
        EXPECT_TRUE(*taken);
        EXPECT_FALSE(overlay_open()) << key;
        // The "j" is used by the menu and the next key closes it. What follows is no longer the
        // menu's, so it is left whole and in order for the next reader.
        EXPECT_EQ(pending, "\x1b[Bafter") << key;
    }
}

TEST_F(OverlayInputFixture, EnterAndShortcutsRunTheItemsCommand) {
    struct Case {
        const char* keys;
        const char* picked;
    };
    // "jj" goes from 0 over 1 to 3, past the separator, and Enter runs "Three". The shortcut "5"
    // runs its item without selecting it first, and Enter alone runs the item the menu opened
    // with.
    for (const auto& c : {Case{"jj\r", "three"}, Case{"5", "five"}, Case{"\r", "one"}}) {
        open(ClientOverlayState{seven_item_menu()});
        pending.clear();
        auto taken = input(c.keys);
        ASSERT_TRUE(taken) << (taken ? "" : taken.error().message());
        EXPECT_FALSE(overlay_open()) << c.keys;
        // Can be read at once, because input() returns only after the chosen command has run.
        EXPECT_EQ(picked(), c.picked) << c.keys;
    }
}

// A chosen command that fails is shown and logged; the client stays.
TEST_F(OverlayInputFixture, ABadChosenCommandIsShownAndTheInputTaken) {
    // Three different failures: a command that does not exist, a valid one whose window is
    // missing, and one that does not parse because its brace is never closed.
    for (const char* command : {"no-such-command", "select-window -t :9", "set-option -g @picked {"}) {
        auto bad = seven_item_menu();
        bad.items[0] = item("Bad", 'b', command);
        open(ClientOverlayState{std::move(bad)});
        auto taken = input("b");
        ASSERT_TRUE(taken) << command << ": " << taken.error().message();
        EXPECT_FALSE(overlay_open()) << command;
        // The lock lasts until the end of this pass, so it is free again for the next input and
        // for picked() after the loop. Emptying the log lets each pass expect exactly one message.
        auto state = handler.state().try_lock();
        ASSERT_EQ((**state).message_log.size(), 1u) << command;
        (**state).message_log.clear();
    }
    EXPECT_EQ(picked(), std::nullopt);
}

// A chosen command that does not parse, or is refused, is shown as a failing
// key binding is; the input path goes on, so the client stays attached.
TEST_F(OverlayInputFixture, ABadChosenCommandIsReportedNotReturned) {
    auto bad = seven_item_menu();
    bad.items[0] = item("Bad", 'b', "no-such-command");
    bad.items[1] = item("Refused", 'r', "set-option -g @picked refused");
    // With a read-only user set on the menu, a valid command that changes an option is refused.
    // Item "b" fails earlier, because its command does not exist.
    bad.read_only_user = 65534;
    for (const char* key : {"b", "r"}) {
        // Passed as a copy, since the same menu is opened again for the second key.
        open(ClientOverlayState{bad});
        auto taken = input(key);
        ASSERT_TRUE(taken) << taken.error().message();
        EXPECT_FALSE(overlay_open());
        EXPECT_EQ(picked(), std::nullopt);
    }
    auto state = handler.state().try_lock();
    const auto& log = (*state)->message_log;
    // The log is not emptied between the two keys, so its order is theirs: the unknown command
    // first, the refusal second.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log.front().text.find("no-such-command"), std::string::npos) << log.front().text;
    EXPECT_NE(log.back().text.find("client is read-only"), std::string::npos) << log.back().text;
}

TEST_F(OverlayInputFixture, MenuClicksSelectOnPressAndChooseOnRelease) {
    open(ClientOverlayState{seven_item_menu()});
    // Row 7 is item 1 ("Two"): x and y are 1-based in the report.
    ASSERT_TRUE(input("\x1b[<0;12;8M"));
    // The press only moves the selection. The item's command waits for the release, which is why
    // nothing is picked yet.
    EXPECT_EQ(menu()->selected, 1u);
    EXPECT_EQ(picked(), std::nullopt);
    // A report cut in two is completed by the next chunk.
    ASSERT_TRUE(input("\x1b[<0;12;8"));
    // Without its final letter the report cannot be told to be a press or a release, so it is kept
    // whole until more bytes arrive.
    EXPECT_EQ(pending, "\x1b[<0;12;8");
    // The lowercase "m" completes the report as a release over item 1, and that runs "Two" and
    // closes the menu.
    ASSERT_TRUE(input("m"));
    EXPECT_EQ(picked(), "two");
    EXPECT_FALSE(overlay_open());
}

TEST_F(OverlayInputFixture, MenuMouseOutsideCloses_StayOpenChoosesOnPress_DisabledIgnores) {
    open(ClientOverlayState{seven_item_menu()});
    // This is cell (1, 1), outside a box that starts at (10, 5).
    ASSERT_TRUE(input("\x1b[<0;2;2M"));
    EXPECT_FALSE(overlay_open());

    auto stay = seven_item_menu();
    // With this flag the press alone chooses: "Three" runs below without any release being sent.
    stay.stay_open = true;
    open(ClientOverlayState{std::move(stay)});
    ASSERT_TRUE(input("\x1b[<0;12;10M"));  // item 3 ("Three")
    EXPECT_EQ(picked(), "three");

    auto disabled = seven_item_menu();
    disabled.mouse_disabled = true;
    open(ClientOverlayState{std::move(disabled)});
    // A press and a release on "Two", then a press outside. With the mouse disabled the first two
    // may not choose and the last may not close.
    ASSERT_TRUE(input("\x1b[<0;12;8M\x1b[<0;12;8m\x1b[<0;2;2M"));
    EXPECT_TRUE(overlay_open());
    EXPECT_EQ(menu()->selected, 0u);
}

TEST_F(OverlayInputFixture, APartialKeyBeyondTheLimitIsDropped) {
    open(ClientOverlayState{seven_item_menu()});
    // Parameters without a final letter never complete a key, so all of it has to be kept as
    // partial input. It grows two bytes at a time from 3, and the loop stops at 1048577, one byte
    // over the limit.
    std::string partial = "\x1b[1";
    while (partial.size() <= 1048576) partial += ";1";
    auto taken = input(partial);
    // Too much partial input is an error of the call, unlike a failed item command, which counts
    // as input taken.
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().kind(), ipc::IoErrorKind::InvalidData);
    EXPECT_EQ(taken.error().message(), "menu overlay prompt input retained " + std::to_string(partial.size()) +
                                           " bytes of partial attached control input; maximum is 1048576");
    // The oversized bytes are thrown away, so later input does not start behind them.
    EXPECT_EQ(pending, "");
}

// ---- popups ----------------------------------------------------------------

TerminalProfile overlay_shell_profile() {
    // A fixed shell and directory and an environment of PATH alone keep the jobs independent of
    // the user's own setup. PATH is passed on so that stty and cat are found.
    TerminalProfile profile;
    profile.working_directory = "/";
    profile.shell = "/bin/sh";
    const char* path = std::getenv("PATH");
    profile.environment["PATH"] = path ? path : "/usr/bin:/bin";
    return profile;
}

struct PopupInputFixture : OverlayInputFixture {
    // The surface and job handles are also held here, so a test can read the screen and the
    // destructor can end the job after the popup has left the slot.
    PopupSurfaceHandle surface;
    PopupJobHandle job;
    std::optional<int> exit_code;

    // The waiter writes exit_code through `this`, so a job still running is ended and the runtime
    // run until that has happened, while the members still exist.
    ~PopupInputFixture() override {
        if (job && !job->reaped()) {
            job->terminate();
            run_until([&] { return exit_code.has_value(); });
        }
    }

    // A popup at (10, 5), 20 by 8 with a border, running `command` (none:
    // without a job).
    PopupOverlayState popup(std::optional<std::string> command) {
        PopupOverlayState state;
        state.target = proto::Target{session_named("work")};
        state.generation = 1;
        state.rect = {10, 5, 20, 8};
        state.requested_width = 20;
        state.requested_height = 8;
        state.requesting_client = kClient;
        // The border takes one cell on each side of 20 by 8, leaving 18 by 6. The job's terminal
        // below gets the same size as the surface its output is drawn on.
        state.surface = surface = make_popup_surface(18, 6);
        if (command) {
            auto spawned = spawn_popup_job(18, 6, overlay_shell_profile(), command, {});
            EXPECT_TRUE(spawned);
            state.job = job = *spawned;
            EXPECT_TRUE(spawn_popup_reader(runtime.get_executor(), surface, job, {}));
            spawn_popup_waiter(runtime.get_executor(), job->child(), [this](int code) -> asio::awaitable<void> {
                exit_code = code;
                co_return;
            });
        } else {
            state.without_job = true;
        }
        return state;
    }

    // Waiting has to run the runtime, because the reader that fills the surface and the waiter
    // that sets exit_code make progress only there.
    bool run_until(const std::function<bool()>& done) { return testing::run_io_until(runtime, done); }
    // Output arrives in pieces at unknown times, so the transcript is searched again until the
    // text appears or the wait ends.
    bool screen_shows(const std::string& text) {
        return run_until([&] {
            return surface->with([](const core::TerminalScreen& t) { return t.screen().capture_transcript({}, {}); })
                       .find(text) != std::string::npos;
        });
    }
    std::optional<PopupOverlayState> popup_state() {
        return with_client(kClient, [](ActiveAttach& client) -> std::optional<PopupOverlayState> {
            if (!overlay_slot(client).overlay_state || !overlay_slot(client).overlay_state->popup())
                return std::nullopt;
            return *overlay_slot(client).overlay_state->popup();
        });
    }
};

TEST_F(PopupInputFixture, TypingAndArrowsReachTheJobAndALoneEscapeClosesIt) {
    // Echo and line mode are off, so each byte reaches cat at once and what appears is cat's own
    // output, with ESC shown as "^[". "ready" is printed after stty, so a test that waits for it
    // types only once the terminal is set.
    open(ClientOverlayState{popup("stty -echo -icanon; printf ready; cat -v")});
    ASSERT_TRUE(screen_shows("ready"));
    // The ESC before "x" arrives together with it and counts as Meta x. Only an ESC that is the
    // whole chunk, as below, closes the popup.
    ASSERT_TRUE(input("hi\x1b[A\x1bx"));
    EXPECT_EQ(pending, "");
    EXPECT_TRUE(screen_shows("hi^[[A^[x")) << "typed text, an arrow and a Meta key reach the job whole";
    EXPECT_TRUE(overlay_open());
    ASSERT_TRUE(input("\x1b"));
    EXPECT_FALSE(overlay_open());
    ASSERT_TRUE(run_until([&] { return exit_code.has_value(); }));
    // Closing the popup hangs up its job, and the waiter reports the number of the signal that
    // ended it.
    EXPECT_EQ(*exit_code, SIGHUP);
}

TEST_F(PopupInputFixture, UnderMinusEEscapeReachesTheJob) {
    // Without signals on the job's terminal, C-c reaches cat as a byte too
    // (with them it would flush the ESC not yet read).
    auto state = popup("stty -echo -icanon -isig; printf ready; cat -v");
    state.close_on_exit = true;
    open(ClientOverlayState{std::move(state)});
    ASSERT_TRUE(screen_shows("ready"));
    // Sent as two inputs, because each byte alone would close a popup that lacks this flag;
    // together they would not count as a closing key anyway.
    ASSERT_TRUE(input("\x1b"));
    ASSERT_TRUE(input("\x03"));
    EXPECT_TRUE(screen_shows("ready^[^C"));
    EXPECT_TRUE(overlay_open());
}

TEST_F(PopupInputFixture, APopupWithoutAJobClosesOnEscapeWhateverItsFlags) {
    auto kept = popup(std::nullopt);
    // popup() sets this for a popup without a command. Undone here, the state has neither a job
    // nor the flag that says there never was one.
    kept.without_job = false;  // its job failed under -EE and is gone
    kept.close_on_success = true;
    open(ClientOverlayState{std::move(kept)});
    // No job can receive the key and it is no closing key, so it is dropped and the popup stays.
    ASSERT_TRUE(input("x"));
    EXPECT_TRUE(overlay_open());
    ASSERT_TRUE(input("\x03"));
    EXPECT_FALSE(overlay_open());
}

TEST_F(PopupInputFixture, AClickInTheContentReachesAJobThatAskedForTheMouse) {
    // The job asks for mouse reports (1000) in the SGR form (1006) before it prints "ready", so
    // once that text is on the screen both modes are known to the surface.
    open(ClientOverlayState{popup("stty -echo -icanon; printf '\\033[?1000h\\033[?1006hready'; cat -v")});
    ASSERT_TRUE(screen_shows("ready"));
    // Client cell (12, 7), 1-based (13, 8): content cell (1, 1), 1-based (2, 2).
    ASSERT_TRUE(input("\x1b[<0;13;8M"));
    // The border moves the content's origin to (11, 6), hence 12 - 11 = 1 and 7 - 6 = 1.
    EXPECT_TRUE(screen_shows("^[[<0;2;2M")) << "the click at content-relative coordinates";
}

TEST_F(PopupInputFixture, TheRightButtonOnTheCornerOpensThePopupsMenu) {
    open(ClientOverlayState{popup("cat")});
    // Button 2 is the right one, and the 1-based (11, 6) is cell (10, 5), the popup's top left
    // corner.
    ASSERT_TRUE(input("\x1b[<2;11;6M"));
    auto state = popup_state();
    ASSERT_TRUE(state && state->menu);
    std::vector<std::string> labels;
    for (const auto& entry : state->menu->items) labels.push_back(entry.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Close", "", "Fill Space", "Centre"}));
    // Fill Space (F): the popup covers the client and the job's terminal follows.
    ASSERT_TRUE(input("F"));
    state = popup_state();
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->menu);
    // The popup now starts at (0, 0), so its corner is reached by the report 1;1 in the next
    // click.
    EXPECT_EQ(state->rect, (render::overlay::OverlayRect{0, 0, 100, 30}));
    // Escape in the menu closes only the menu.
    ASSERT_TRUE(input("\x1b[<2;1;1M"));
    ASSERT_TRUE(popup_state()->menu);
    ASSERT_TRUE(input("\x1b"));
    // With its menu open, the popup does not see the Escape that would otherwise close it.
    ASSERT_TRUE(popup_state());
    EXPECT_FALSE(popup_state()->menu);
}

TEST_F(PopupInputFixture, ALeftDragOnTheBorderMovesThePopup) {
    open(ClientOverlayState{popup("cat")});
    // Press on the top border at (15, 5), drag to (25, 9), release.
    ASSERT_TRUE(input("\x1b[<0;16;6M\x1b[<32;17;6M\x1b[<32;26;10M\x1b[<0;26;10m"));
    auto state = popup_state();
    ASSERT_TRUE(state);
    // From (15, 5) to (25, 9) the pointer goes 10 columns right and 4 rows down, so the popup goes
    // from (10, 5) to (20, 9) and keeps its size. Button 32 in the reports is motion with the left
    // button held.
    EXPECT_EQ(state->rect, (render::overlay::OverlayRect{20, 9, 20, 8}));
    // The release has to end the drag, or later motion would go on moving the popup.
    EXPECT_EQ(state->drag_mode, 0);
}

}  // namespace
}  // namespace zenk::server
