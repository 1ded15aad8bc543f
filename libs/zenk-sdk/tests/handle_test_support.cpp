/*
 * Runs SDK handles against a fake daemon that plays back a fixed list of answers, and builds the
 * sample answers for such scripts. run_scripted joins the two sides: the daemon records each
 * request and replies with the next answer, while the test body talks through a Zenk made over the
 * daemon's client end. The recorded requests are returned once both are done. Answers are matched
 * by position, so a script must follow the order in which the code under test sends.
 */
#include "handle_test_support.hpp"

#include <boost/asio/awaitable.hpp>

#include "transport_samples.hpp"

namespace zenk::sdk::testing {

// A handshake that advertises this whole list passes the command capability check; a test of a
// missing capability passes a shorter list of its own.
const std::vector<std::string> kAllCapabilities = {"protocol.capabilities", "sdk.pane.by_id", "sdk.process.command"};

namespace {

proto::CommandOutput output_of(std::string_view text) { return proto::CommandOutput{{text.begin(), text.end()}}; }

// Dereferences unchecked, so the samples must be given valid session names.
proto::SessionName name_of(std::string_view text) { return *proto::SessionName::make(text); }

}  // namespace

std::vector<proto::Request> run_scripted(std::vector<proto::Response> answers,
                                         const std::function<asio::awaitable<void>(Zenk)>& body) {
    // Declared outside the block because the daemon's callback writes to it; the daemon is
    // destroyed at the end of the block, before the list is returned.
    std::vector<proto::Request> seen;
    {
        FakeDaemon daemon([&seen, answers = std::move(answers)](DaemonEnd& end) {
            for (const auto& answer : answers) {
                auto request = end.read_request();
                // The client hung up before the script ended. Unused answers are not reported
                // here, so tests compare the number of requests themselves.
                if (!request) return;
                // Recorded before the answer goes out, so a request is already in the list when
                // the client can act on its reply.
                seen.push_back(std::move(*request));
                end.send(answer);
            }
            // One more request than scripted: record it and hang up.
            if (auto extra = end.read_request()) seen.push_back(std::move(*extra));
        });
        run_sdk([&]() -> asio::awaitable<void> {
            auto client = co_await TransportClient::spawn(daemon.client_end(), std::nullopt);
            // Named: GCC 12 miscompiles a temporary argument inside co_await.
            Zenk zenk = Zenk::from_transport(std::move(client));
            co_await body(zenk);
        });
    }
    return seen;
}

// Drops handshakes wherever they occur and keeps the order of the rest, so a test can compare
// requests without counting capability checks.
std::vector<proto::Request> without_handshakes(const std::vector<proto::Request>& requests) {
    std::vector<proto::Request> kept;
    for (const auto& request : requests) {
        if (request.kind() != proto::RequestKind::Handshake) kept.push_back(request);
    }
    return kept;
}

// Only ListPanes is told apart; every other kind passed here yields a ListSessions answer.
proto::Response text_answer(proto::ResponseKind kind, std::string_view text) {
    if (kind == proto::ResponseKind::ListPanes) return proto::Response::from(proto::ListPanesResponse{output_of(text)});
    return proto::Response::from(proto::ListSessionsResponse{output_of(text)});
}

proto::Response display_answer(std::string_view text) {
    return proto::Response::from(proto::DisplayMessageResponse{output_of(text)});
}

proto::Response new_session_answer(std::string_view name) {
    return proto::Response::from(proto::NewSessionResponse{name_of(name), true, std::nullopt});
}

proto::Response send_keys_answer() { return proto::Response::from(proto::SendKeysResponse{1}); }

// The target is fixed at session "w", window 0, pane 0, whatever pane the request named.
proto::Response select_pane_answer() {
    return proto::Response::make<proto::ResponseKind::SelectPane>({proto::PaneTarget{name_of("w"), 0, 0}});
}

proto::Response resize_pane_answer() {
    return proto::Response::from(proto::ResizePaneResponse{proto::PaneTarget{name_of("w"), 0, 0}, {}});
}

proto::Response resize_window_answer() {
    return proto::Response::from(proto::ResizeWindowResponse{proto::WindowTarget{name_of("w"), 0}});
}

proto::Response kill_session_answer() { return proto::Response::from(proto::KillSessionResponse{true}); }

proto::Response list_windows_answer(std::string_view session, const std::vector<WindowSample>& windows) {
    proto::ListWindowsResponse answer;
    for (const auto& window : windows) {
        proto::WindowListEntry entry;
        entry.target = proto::WindowTarget{name_of(session), window.index};
        entry.window_id = window.id;
        entry.name = window.name;
        // The samples carry no pane count, so each listed window reports a single pane.
        entry.pane_count = 1;
        entry.size = window.size;
        answer.windows.push_back(std::move(entry));
    }
    return proto::Response::from(std::move(answer));
}

// The cell count is independent of the size, so a test can build a snapshot whose shape does not
// fit: 80 by 24 with 1919 cells instead of 1920.
proto::Response snapshot_answer(std::uint16_t cols, std::uint16_t rows, std::size_t cells) {
    proto::PaneSnapshotResponse answer;
    answer.cols = cols;
    answer.rows = rows;
    answer.cells.resize(cells);
    answer.revision = 3;
    return proto::Response::from(std::move(answer));
}

// One record of 18 tab-separated fields ending in a newline. Width and height are the sixth and
// seventh; the two before them are empty but must keep their tabs, or every later field would
// shift.
std::string details_line(std::uint16_t width, std::uint16_t height) {
    return "%4\t77\t0\t\t\t" + std::to_string(width) + "\t" + std::to_string(height) +
           "\t0\t0\t1\t0\t0\t0\tsh\t1\t5\t9\t/tmp\n";
}

}  // namespace zenk::sdk::testing
