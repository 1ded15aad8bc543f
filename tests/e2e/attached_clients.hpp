// A fixture for the client commands: several `zenk attach` clients on
// pseudo-terminals of their own, told apart by their terminal paths, and
// list-clients read back per client.
#pragma once

#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "e2e/common.hpp"

namespace zenk::e2e {

// The xterm alternate-screen sequences that open and close every attach.
inline constexpr std::string_view kAttachEnter = "\x1b[?1049h\x1b[22;0;0t";
inline constexpr std::string_view kAttachLeave = "\x1b[0m\x1b[H\x1b[2J\x1b[?1049l\x1b[23;0;0t";

class AttachedClients : public ZenkTest {
protected:
    void SetUp() override {
        ZenkTest::SetUp();
        // A plain shell with a fixed prompt, whatever the user runs.
        set_env("SHELL", "/bin/sh");
        set_env("ENV", "");
    }

    void new_session(const std::string& name, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"new-session", "-d", "-s", name};
        args.insert(args.end(), extra.begin(), extra.end());
        auto made = run(args);
        ASSERT_EQ(made.exit_code, 0) << made.err;
    }

    // `zenk attach -t session` on a terminal of the given size, once its
    // shell's prompt shows and the server lists it on that session.
    PtyClient& attach(const std::string& session, std::uint16_t cols = 80, std::uint16_t rows = 24) {
        PtyClient& client = start_pty({"attach", "-t", session}, {cols, rows, "xterm-256color"});
        EXPECT_TRUE(client.wait_for([&] { return prompt_shown(client); })) << client.screen_text();
        EXPECT_TRUE(wait_until([&] { return value_of(client, "#{session_name}") == session; }))
            << run({"list-clients"}).out;
        return client;
    }

    // The terminal the client runs on: its name in listings and targets.
    static std::string tty_of(const PtyClient& client) {
        std::array<char, 256> path{};
        const std::string link = "/proc/" + std::to_string(client.pid()) + "/fd/0";
        const ssize_t length = ::readlink(link.c_str(), path.data(), path.size() - 1);
        return length > 0 ? std::string(path.data(), static_cast<std::size_t>(length)) : std::string();
    }

    // `format` expanded for this client by list-clients, or "<not listed>".
    std::string value_of(const PtyClient& client, const std::string& format) {
        const std::string key = std::to_string(client.pid()) + "=";
        const std::string listing = run({"list-clients", "-F", "#{client_pid}=" + format}).out;
        std::size_t start = 0;
        while (start < listing.size()) {
            std::size_t end = listing.find('\n', start);
            if (end == std::string::npos) end = listing.size();
            const std::string_view line = std::string_view(listing).substr(start, end - start);
            if (line.starts_with(key)) return std::string(line.substr(key.size()));
            start = end + 1;
        }
        return "<not listed>";
    }

    // The output of a command that must succeed.
    std::string listed(const std::vector<std::string>& args) {
        auto listing = run(args);
        EXPECT_EQ(listing.exit_code, 0) << listing.err;
        return listing.out;
    }

    // Waits until the command succeeds with `expected` as its output; until
    // then it may fail (what it lists may not exist yet).
    ::testing::AssertionResult lists(const std::vector<std::string>& args, const std::string& expected) {
        RunResult last;
        if (wait_until([&] {
                last = run(args);
                return last.exit_code == 0 && last.out == expected;
            })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "listed \"" << last.out << "\" (exit " << last.exit_code << ": "
                                             << last.err << "), not \"" << expected << "\"";
    }

    // Waits until the client's expansion of `format` is `expected`.
    ::testing::AssertionResult becomes(const PtyClient& client, const std::string& format,
                                       const std::string& expected) {
        std::string last;
        if (wait_until([&] { return (last = value_of(client, format)) == expected; })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << format << " is \"" << last << "\", not \"" << expected << "\"";
    }

    // The client ended its attachment cleanly with this closing line.
    static ::testing::AssertionResult detached_from(PtyClient& client, const std::string& session) {
        const auto status = client.wait_exit();
        if (!exited_with(status, 0)) return ::testing::AssertionFailure() << "still running or failed";
        const std::string line = "[detached (from session " + session + ")]\r\n";
        if (!client.output().ends_with(line)) {
            const std::string& out = client.output();
            return ::testing::AssertionFailure() << "ends with " << out.substr(out.size() > 80 ? out.size() - 80 : 0);
        }
        return ::testing::AssertionSuccess();
    }

    // The status line (the last row) begins with the session's name in
    // brackets.
    static bool shows_session(const PtyClient& client, const std::string& session) {
        const auto rows = client.rows();
        return !rows.empty() && rows.back().starts_with("[" + session + "]");
    }

    // A row showing `text` and nothing after it.
    static bool has_row(const PtyClient& client, std::string_view text) {
        for (auto row : client.rows()) {
            while (!row.empty() && row.back() == ' ') row.pop_back();
            if (row == text) return true;
        }
        return false;
    }

    // The shell's prompt: "$ ", or "# " for root.
    static bool prompt_shown(const PtyClient& client) {
        auto rows = client.rows();
        if (!rows.empty()) rows.pop_back();
        for (const auto& row : rows) {
            if (row.starts_with("$ ") || row.starts_with("# ")) return true;
        }
        return false;
    }
};

}  // namespace zenk::e2e
