// The handle tests' fake server: it answers the requests it reads with a
// script of answers, in turn, and reports what it read; and the answers the
// scripts are made of.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <string>
#include <vector>

#include "sdk_test_support.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "zenk/sdk/zenk.hpp"

namespace zenk::sdk::testing {

// Every capability the library checks.
extern const std::vector<std::string> kAllCapabilities;

// Runs `body` with a `Zenk` over a fake server that answers each request it
// reads with the next of `answers`; returns the requests it read. A request
// beyond the script is recorded and answered by closing the connection.
std::vector<proto::Request> run_scripted(std::vector<proto::Response> answers,
                                         const std::function<asio::awaitable<void>(Zenk)>& body);

// The requests that are not capability handshakes.
std::vector<proto::Request> without_handshakes(const std::vector<proto::Request>& requests);

proto::Response text_answer(proto::ResponseKind kind, std::string_view text);  // list-panes, list-sessions
proto::Response display_answer(std::string_view text);
proto::Response new_session_answer(std::string_view name);
proto::Response send_keys_answer();
proto::Response select_pane_answer();
proto::Response resize_pane_answer();
proto::Response resize_window_answer();
proto::Response kill_session_answer();
// One window per (index, id text, size).
struct WindowSample {
    std::uint32_t index;
    std::string id;
    TerminalSize size;
    std::optional<std::string> name;
};
proto::Response list_windows_answer(std::string_view session, const std::vector<WindowSample>& windows);
proto::Response snapshot_answer(std::uint16_t cols, std::uint16_t rows, std::size_t cells);

// A details line with the given width and height, everything else plain.
std::string details_line(std::uint16_t width, std::uint16_t height);

}  // namespace zenk::sdk::testing
