// Which chunks of a pane start no per-chunk task: only those that would
// change nothing, decided against the state as it is at the chunk.
#include "alerts/alert_options.hpp"
#include "alerts/pane_alerts.hpp"
#include "attach/attach_fixture.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/core/window/window.hpp"

namespace zenk::server::testing {
namespace {

struct QuietChunks : AttachFixture {
    void SetUp() override {
        AttachFixture::SetUp();
        new_session("work");
    }

    void rename_by_hand() {
        proto::RenameWindowRequest request{{session_named("work"), 0}, "mine"};
        auto response = run(run_command(commands::rename_window, handler, std::move(request)));
        ASSERT_NE(response.kind(), proto::ResponseKind::Error);
    }

    void set_pending(std::uint8_t flags) {
        auto state = handler.state().try_lock();
        (*state)->sessions.session_mut(session_named("work"))->window_at_mut(0)->alert_flags = flags;
    }

    bool comes_to_nothing() {
        auto state = handler.state().try_lock();
        const core::Window* window = (*state)->sessions.session(session_named("work"))->window_at(0);
        const PaneOutputNotice notice{std::nullopt, session_named("work"), 0, window->active()->id.value};
        return alerts::pane_chunk_comes_to_nothing(**state, notice);
    }
};

TEST_F(QuietChunks, OnlyAChunkThatWouldChangeNothingIsLeftAlone) {
    using alerts::kActivityFlag;
    using alerts::kSilenceFlag;
    struct Case {
        const char* what;
        bool renamed;
        std::uint8_t pending;
        std::optional<proto::OptionName> option;
        const char* value;
        bool nothing;
    };
    const Case cases[] = {
        {"automatically named", false, kActivityFlag, std::nullopt, "", false},
        {"named by hand, no activity pending yet", true, 0, std::nullopt, "", false},
        {"named by hand, activity pending", true, kActivityFlag, std::nullopt, "", true},
        {"a silence pending that output ends", true, kActivityFlag | kSilenceFlag, std::nullopt, "", false},
        {"activity monitored", true, kActivityFlag, proto::OptionName::MonitorActivity, "on", false},
        {"silence monitored", true, kActivityFlag, proto::OptionName::MonitorSilence, "5", false},
    };
    bool renamed = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.renamed && !renamed) {
            rename_by_hand();
            renamed = true;
        }
        set_pending(c.pending);
        if (c.option) set_global(*c.option, c.value);
        EXPECT_EQ(comes_to_nothing(), c.nothing);
        set_global(proto::OptionName::MonitorActivity, "off");
        set_global(proto::OptionName::MonitorSilence, "0");
    }
}

}  // namespace
}  // namespace zenk::server::testing
