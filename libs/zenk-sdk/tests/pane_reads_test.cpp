// The pane handle's reads against the scripted fake server: the records of
// `info`, the existence check of `id` and the screen of `snapshot`, with
// what is gone read as an ordinary answer.
#include <gtest/gtest.h>

#include "handle_test_support.hpp"
#include "transport_samples.hpp"
#include "zenk/sdk/pane.hpp"

namespace zenk::sdk {
namespace {

using namespace testing;
using proto::RequestKind;
using proto::ResponseKind;

// The scripted answers have to use this session name, since the handle looks for its own session
// in the list and compares names in errors.
const proto::SessionName kReadSession = *proto::SessionName::make("w");
const PaneRef kReadSlot{kReadSession, 0, 1};
const std::string kReadHintLine = "\nhint: " + std::string(kProtocolHint);

// What one read gave. An empty `error` means success, so a pane that is gone shows as an empty
// error with an absent id or empty records; just the member that belongs to the chosen operation
// is filled.
struct Read {
    std::string error;
    InfoSnapshot info;
    std::optional<proto::PaneId> id;
    std::optional<PaneSnapshot> snapshot;
};

enum class ReadOp { Info, Id, Snapshot };

// Reads w:0.1 (by id 4 when `by_id`) with `op`.
std::vector<proto::Request> read_pane(std::vector<proto::Response> answers, ReadOp op, Read& read, bool by_id = false) {
    // The closure writes into the caller's `read` by reference, so the outcome is there once the
    // scripted run has returned.
    return run_scripted(std::move(answers), [&](Zenk zenk) -> asio::awaitable<void> {
        Pane pane(kReadSlot, *zenk.transport());
        // Replaces the slot handle by one that follows pane 4 of the same session, wherever that
        // pane is.
        if (by_id) pane = pane.by_id(proto::PaneId{4});
        if (op == ReadOp::Info) {
            auto info = co_await pane.info();
            if (info) read.info = *info;
            if (!info) read.error = info.error().message();
        } else if (op == ReadOp::Id) {
            auto id = co_await pane.id();
            if (id) read.id = *id;
            if (!id) read.error = id.error().message();
        } else {
            auto snapshot = co_await pane.snapshot();
            if (snapshot) read.snapshot = *snapshot;
            if (!snapshot) read.error = snapshot.error().message();
        }
    });
}

proto::Response sessions_answer(std::string_view text) { return text_answer(ResponseKind::ListSessions, text); }
proto::Response panes_answer(std::string_view text) { return text_answer(ResponseKind::ListPanes, text); }
// Names the handle's own session; the same error for another session is not read as gone.
proto::Response gone_answer() { return error_answer(proto::ZenkError::session_not_found("w")); }

// Eighteen fields of a dead pane: no pid, status 3, signal 0, width and height 0, server revision
// 0. The tab in "/tmp\tdir" belongs to the start path, which is the last field.
const std::string kDeadDetails = "%4\t\t1\t3\t0\t0\t0\t0\t0\t1\t0\t0\t0\tsh%20x\x1F-c\t2\t0\t9\t/tmp\tdir\n";

TEST(SdkPaneInfo, RecordsOfALivePane) {
    Read read;
    // Each answer leads to the next question: the session, then its windows, the window's panes
    // and the pane's details. The broken line stands after the wanted session and does no harm,
    // because the list is read just up to the match. The second window is there to be left out of
    // the result.
    auto seen = read_pane({sessions_answer("a\t$1\nw\t$2\nbroken line after\n"),
                           list_windows_answer("w", {{0, "@5", {100, 30}, "sh"}, {1, "@6", {1, 1}, std::nullopt}}),
                           panes_answer("0:0:%3\n0:1:%4\n"), display_answer(details_line(50, 30))},
                          ReadOp::Info, read);
    ASSERT_EQ(read.error, "");
    ASSERT_EQ(seen.size(), 4u);
    // Asks for name and id separated by a tab, the shape that the session line parser expects.
    EXPECT_EQ(seen[0], proto::Request::from(
                           proto::ListSessionsRequest{"#{session_name}\t#{session_id}", std::nullopt, "name", false}));
    EXPECT_EQ(seen[1], proto::Request::from(proto::ListWindowsRequest{kReadSession, std::nullopt}));
    EXPECT_EQ(seen[2],
              proto::Request::from(proto::ListPanesRequest{kReadSession, 0u, std::string(info::kPaneListFormat)}));
    EXPECT_EQ(seen[3],
              proto::Request::from(proto::DisplayMessageRequest{proto::Target{proto::PaneTarget{kReadSession, 0, 1}},
                                                                true, std::string(info::kDetailsFormat)}));
    EXPECT_EQ(read.info.sessions, (std::vector<SessionInfo>{{"w", 2}}));
    // Name, window id, session id, index and size: "@5" gives 5, and the 2 comes from the session
    // line "$2".
    EXPECT_EQ(read.info.windows, (std::vector<WindowInfo>{{"sh", 5, 2, 0, {100, 30}}}));
    ASSERT_EQ(read.info.panes.size(), 1u);
    const PaneInfo& pane = read.info.panes[0];
    EXPECT_EQ(pane.state, PaneRunState::Running);
    EXPECT_EQ(pane.pid, 77u);
    EXPECT_EQ(pane.pane_id, 4u);
    EXPECT_EQ(pane.window_id, 5u);
    EXPECT_EQ(pane.session_id, 2u);
    EXPECT_EQ(pane.pane_index, 1u);
    // A pane with a size of its own keeps it: 50x30 in a window of 100x30.
    EXPECT_EQ(pane.size, (TerminalSize{50, 30}));
    EXPECT_EQ(pane.start_command, (std::vector<std::string>{"sh"}));
    EXPECT_EQ(pane.start_path, "/tmp");
    EXPECT_EQ(pane.exit, std::nullopt);
    EXPECT_EQ(pane.lifecycle_generation, 1u);
    // A revision other than 0 from the server is passed on unchanged.
    EXPECT_EQ(pane.revision, 5u);
    EXPECT_EQ(pane.output_sequence, 9u);
}

TEST(SdkPaneInfo, ExitedPaneWithoutSizeTakesItsWindowsSize) {
    Read read;
    read_pane({sessions_answer("w\t$2\n"), list_windows_answer("w", {{0, "@5", {100, 30}, std::nullopt}}),
               panes_answer("0:1:%4\n"), display_answer(kDeadDetails)},
              ReadOp::Info, read);
    ASSERT_EQ(read.error, "");
    ASSERT_EQ(read.info.panes.size(), 1u);
    const PaneInfo& pane = read.info.panes[0];
    EXPECT_EQ(pane.state, PaneRunState::Exited);
    // Pins the number behind the enumerator, so reordering the states fails here.
    EXPECT_EQ(static_cast<int>(pane.state), 4);
    // Signal 0 in the details line means no signal, so the exit holds the status alone.
    EXPECT_EQ(pane.exit, (PaneExit{3, std::nullopt}));
    // The details say 0 by 0, so the size is that of the window record read earlier.
    EXPECT_EQ(pane.size, (TerminalSize{100, 30}));
    // `sh%20x` stays one argument with a space in it; the byte 0x1F alone separates arguments.
    EXPECT_EQ(pane.start_command, (std::vector<std::string>{"sh x", "-c"}));
    EXPECT_EQ(pane.start_path, "/tmp\tdir");
    // The server's revision is 0: one is computed, never 0.
    EXPECT_GE(pane.revision, 1u);
}

TEST(SdkPaneInfo, WhatIsGoneGivesFewerRecords) {
    struct Case {
        std::string name;
        std::vector<proto::Response> answers;
        // How many records of each level are expected. A missing level ends the read but keeps the
        // levels above it, so a lost window still leaves its session.
        std::size_t sessions, windows, panes;
    };
    // The slot is in window 0, so a list that holds just window 3 counts as a missing window. An
    // error from a later query gives the same records as an empty find, as long as it names this
    // session or window.
    const Case cases[] = {
        {"session not listed", {sessions_answer("a\t$1\n")}, 0, 0, 0},
        {"window not listed", {sessions_answer("w\t$2\n"), list_windows_answer("w", {{3, "@5", {1, 1}, {}}})}, 1, 0, 0},
        {"session gone before the window list", {sessions_answer("w\t$2\n"), gone_answer()}, 1, 0, 0},
        {"pane not in its slot",
         {sessions_answer("w\t$2\n"), list_windows_answer("w", {{0, "@5", {1, 1}, {}}}), panes_answer("0:0:%3\n")},
         1,
         1,
         0},
        {"window gone before the pane list",
         {sessions_answer("w\t$2\n"), list_windows_answer("w", {{0, "@5", {1, 1}, {}}}),
          error_answer(proto::ZenkError::invalid_target("w:0", "window index does not exist in session"))},
         1,
         1,
         0},
    };
    for (const auto& c : cases) {
        Read read;
        auto seen = read_pane(c.answers, ReadOp::Info, read);
        EXPECT_EQ(read.error, "") << c.name;
        // The read has to stop at the first missing level: a further question would raise the
        // count above the script's length.
        EXPECT_EQ(seen.size(), c.answers.size()) << c.name;
        EXPECT_EQ(read.info.sessions.size(), c.sessions) << c.name;
        EXPECT_EQ(read.info.windows.size(), c.windows) << c.name;
        EXPECT_EQ(read.info.panes.size(), c.panes) << c.name;
    }
}

TEST(SdkPaneInfo, LinesThatBreakTheirGrammarFailTheWholeRead) {
    struct Case {
        std::string name;
        std::vector<proto::Response> answers;
        std::string error;
    };
    // A session line is parsed until the wanted one is found, so a broken line before it fails the
    // read, unlike the broken line after it in the test of a live pane. The session record already
    // found does not rescue a later failure.
    const Case cases[] = {
        {"session line before ours", {sessions_answer("broken\nw\t$2\n")}, "session info line omitted id"},
        {"window id",
         {sessions_answer("w\t$2\n"), list_windows_answer("w", {{0, "5", {1, 1}, {}}})},
         "window id `5` omitted `@` prefix"},
        {"pane list",
         {sessions_answer("w\t$2\n"), list_windows_answer("w", {{0, "@5", {1, 1}, {}}}), panes_answer("0:1\n")},
         "pane list line omitted pane id"},
        {"another session's error is no gone pane",
         {sessions_answer("w\t$2\n"), error_answer(proto::ZenkError::session_not_found("x"))},
         ""},
    };
    for (const auto& c : cases) {
        Read read;
        read_pane(c.answers, ReadOp::Info, read);
        // An empty `error` in the table marks the one case whose message is not a server error:
        // the session "x" that is not the handle's own.
        const std::string want = c.error.empty() ? "zenk protocol error: session not found: x" + kReadHintLine
                                                 : "zenk protocol error: server error: " + c.error + kReadHintLine;
        EXPECT_EQ(read.error, want) << c.name;
    }
}

TEST(SdkPaneInfo, IdOfASlotOrAnId) {
    struct Case {
        std::string name;
        bool by_id;
        proto::Response answer;
        std::optional<proto::PaneId> id;
    };
    // A slot answers with whichever id is in it now, here 9. An id handle finds %4 in window 2 at
    // index 5, although it was made from the slot 0.1.
    const Case cases[] = {
        {"slot", false, panes_answer("0:0:%3\n0:1:%9\n"), proto::PaneId{9}},
        {"empty slot", false, panes_answer("0:0:%3\n"), std::nullopt},
        {"slot's session gone", false, gone_answer(), std::nullopt},
        {"id found elsewhere", true, panes_answer("2:5:%4\n"), proto::PaneId{4}},
        {"id not found", true, panes_answer("0:1:%9\n"), std::nullopt},
    };
    for (const auto& c : cases) {
        Read read;
        auto seen = read_pane({c.answer}, ReadOp::Id, read, c.by_id);
        EXPECT_EQ(read.error, "") << c.name;
        EXPECT_EQ(read.id, c.id) << c.name;
        // Looking up an id takes a single pane list, with no handshake before it, even for a
        // handle by id.
        ASSERT_EQ(seen.size(), 1u) << c.name;
        // A slot asks its window; an id the whole session.
        const std::optional<std::uint32_t> window = c.by_id ? std::nullopt : std::optional<std::uint32_t>(0);
        EXPECT_EQ(seen[0].get<RequestKind::ListPanes>().target_window_index, window) << c.name;
    }
    Read read;
    // By id, the pane is looked up first. When it is not found the read ends there with no records
    // at all, while a slot handle would still report its session and window.
    auto seen = read_pane({panes_answer("0:1:%9\n")}, ReadOp::Info, read, true);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(read.info, InfoSnapshot{});
}

TEST(SdkPaneSnapshot, GoneAndBrokenScreens) {
    struct Case {
        std::string name;
        std::vector<proto::Response> answers;
        std::string error;
        // Left at 0 for a pane that is gone, which the check below takes to mean an entirely empty
        // snapshot.
        std::uint16_t cols = 0;
    };
    // The cell count has to be columns times rows: 80 by 24 needs 1920, so 1919 is an error and
    // not a shorter screen. A pane id that is not found is also an error for a slot handle, since
    // just a missing slot, window or session reads as gone.
    const Case cases[] = {
        {"gone before", {gone_answer()}, ""},
        {"window gone between",
         {panes_answer("0:1:%4\n"),
          error_answer(proto::ZenkError::invalid_target("w:0", "window index does not exist in session"))},
         ""},
        {"a screen", {panes_answer("0:1:%4\n"), snapshot_answer(2, 1, 2)}, "", 2},
        {"wrong shape",
         {panes_answer("0:1:%4\n"), snapshot_answer(80, 24, 1919)},
         "zenk protocol error: server error: pane-snapshot response had malformed row-major cell shape: pane snapshot "
         "shape mismatch: 80x24 expects 1920 cells, got 1919" +
             kReadHintLine},
        {"pane id not found is no gone slot",
         {panes_answer("0:1:%4\n"), error_answer(proto::ZenkError::pane_not_found(kReadSession, proto::PaneId{4}))},
         "pane id %4 was not found in session w"},
    };
    for (const auto& c : cases) {
        Read read;
        auto seen = read_pane(c.answers, ReadOp::Snapshot, read);
        EXPECT_EQ(seen.size(), c.answers.size()) << c.name;
        EXPECT_EQ(read.error, c.error) << c.name;
        if (c.error.empty()) {
            // A screen that is gone is a successful, empty snapshot, so a value has to be present
            // in that case too.
            ASSERT_TRUE(read.snapshot) << c.name;
            EXPECT_EQ(read.snapshot->cols, c.cols) << c.name;
            if (c.cols == 0) {
                EXPECT_EQ(*read.snapshot, PaneSnapshot{}) << c.name;
            }
        }
    }
    Read read;
    auto seen = read_pane({panes_answer("0:1:%4\n"), snapshot_answer(2, 1, 2)}, ReadOp::Snapshot, read);
    ASSERT_EQ(seen.size(), 2u);
    // The pane list came back with id %4, yet the request still names the slot by its indexes, so
    // a slot handle needs no capability handshake here.
    EXPECT_EQ(seen[1], proto::Request::make<RequestKind::PaneSnapshot>(proto::PaneTarget{kReadSession, 0, 1}));
}

}  // namespace
}  // namespace zenk::sdk
