// A pane's output that comes soon after a check of its window's automatic
// name leaves a check owed instead of making one: a program that replaced
// itself by exec (same process group, no output of its own) still names the
// window once the owed check is due.
#include <unistd.h>

#include "attach/attach_fixture.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/core/window/window.hpp"

namespace zenk::server::testing {
namespace {

struct OwedNameCheck : AttachFixture {
    std::optional<std::string> window_name() {
        auto state = handler.state().try_lock();
        if (!state) return std::nullopt;
        return (*state)->sessions.session(session_named("work"))->window_at(0)->name;
    }

    bool wait_for_name(const std::string& name, std::chrono::seconds limit) {
        for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
            io.run_for(std::chrono::milliseconds(10));
            if (window_name() == name) return true;
        }
        return false;
    }
};

TEST_F(OwedNameCheck, ProgramThatExecsAfterOutputIsNamedWhenTheOwedCheckIsDue) {
    set_global(proto::OptionName::DefaultShell, "/bin/sh");
    new_session("work", "printf a; sleep 0.5; exec cat");
    ASSERT_TRUE(wait_for_name("sh", std::chrono::seconds(5))) << window_name().value_or("(none)");
    // Echoed by the pane's terminal while the shell still runs, right after
    // the check that found it: this output only owes a check.
    {
        auto state = handler.state().try_lock();
        ASSERT_TRUE(state);
        auto master = (*state)->pane_master_fd(session_named("work"), 0, 0);
        ASSERT_TRUE(master.has_value());
        ASSERT_EQ(::write(*master, "z", 1), 1);
    }
    EXPECT_TRUE(wait_for_name("cat", std::chrono::seconds(5))) << window_name().value_or("(none)");
}

}  // namespace
}  // namespace zenk::server::testing
