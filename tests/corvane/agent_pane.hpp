// A zenk server of the test's own (the shared harness: a private
// ZENK_TMPDIR, every process cleaned up) with one pane standing in for an
// agent the user runs by hand: it asks for bracketed paste, then records
// every byte it is sent.
#pragma once

#include <string>

#include "harness/zenk_test.hpp"

namespace corvane_e2e {

class AgentPane : public zenk::e2e::ZenkTest {
protected:
    void SetUp() override {
        ZenkTest::SetUp();
        if (HasFatalFailure()) return;
        const std::string ready = dir() + "/ready";
        auto made = run({"new-session", "-d", "-s", "agent",
                         "stty raw -echo; printf '\\033[?2004h'; touch " + ready + "; exec cat > " + record()});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        ASSERT_TRUE(zenk::e2e::wait_for_file(ready));
        pane_ = format("#{pane_id}");
        ASSERT_TRUE(pane_.starts_with("%")) << pane_;
        // The server has read the request for bracketed paste.
        ASSERT_TRUE(zenk::e2e::wait_until([&] { return format("#{bracket_paste_flag}") == "1"; }));
    }

    // The pane's id, such as "%0".
    const std::string& pane() const { return pane_; }
    // Where the pane's program writes what it was sent.
    std::string record() const { return dir() + "/record"; }

    // The record once it holds `expected` bytes or more (what it holds at
    // the deadline otherwise).
    std::string recorded(std::size_t expected) {
        auto seen =
            zenk::e2e::wait_for_file(record(), [&](const std::string& text) { return text.size() >= expected; });
        return seen.value_or(zenk::e2e::read_file(record()).value_or(""));
    }

    // The pane's expansion of a format (the session has this one pane).
    std::string format(const std::string& text) {
        auto shown = run({"list-panes", "-t", "agent", "-F", text});
        return shown.exit_code == 0 ? shown.out.substr(0, shown.out.find('\n')) : "error: " + shown.err;
    }

    std::string buffer_names() { return run({"list-buffers", "-F", "#{buffer_name}"}).out; }

private:
    std::string pane_;
};

}  // namespace corvane_e2e
