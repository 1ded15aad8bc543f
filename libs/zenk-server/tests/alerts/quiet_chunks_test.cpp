// Which chunks of a pane start no per-chunk task: only those that would
// change nothing, decided against the state as it is at the chunk.
#include "alerts/alert_options.hpp"
#include "alerts/pane_alerts.hpp"
#include "window_names/automatic_names.hpp"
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

    // With `owed`, the pane's name checks stand as right after a check, with
    // another one owed already.
    bool comes_to_nothing(bool owed) {
        auto state = handler.state().try_lock();
        const core::Window* window = (*state)->sessions.session(session_named("work"))->window_at(0);
        const PaneOutputNotice notice{std::nullopt, session_named("work"), 0, window->active()->id.value};
        alerts::NameCheckPacer names;
        if (auto inputs = alerts::automatic_name_inputs(**state, {session_named("work"), 0}); inputs && owed) {
            const auto now = alerts::NameCheckPacer::Clock::now();
            names.checked(now, *inputs);
            EXPECT_TRUE(names.on_output(now, *inputs).check_at);
        }
        return alerts::pane_chunk_comes_to_nothing(**state, notice, &names, &monitoring);
    }

    void set_window_option(std::string_view name, std::optional<std::string_view> value) {
        auto state = handler.state().try_lock();
        const proto::OptionScopeSelector window{proto::WindowTarget{session_named("work"), 0}};
        ASSERT_TRUE((*state)->options.set_by_name(window, name, value, proto::SetOptionMode::Replace, false,
                                                  !value.has_value(), false));
    }

    // What the pane's callback keeps of the window's monitoring options,
    // from one chunk to the next (as the reader's callback does).
    alerts::WindowMonitoring monitoring;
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
        bool owed;
        bool nothing;
    };
    const Case cases[] = {
        {"automatically named", false, kActivityFlag, std::nullopt, "", false, false},
        {"automatically named, a name check owed already", false, kActivityFlag, std::nullopt, "", true, true},
        {"a name check owed, no activity pending yet", false, 0, std::nullopt, "", true, false},
        {"named by hand, no activity pending yet", true, 0, std::nullopt, "", false, false},
        {"named by hand, activity pending", true, kActivityFlag, std::nullopt, "", false, true},
        {"a silence pending that output ends", true, kActivityFlag | kSilenceFlag, std::nullopt, "", false, false},
        {"activity monitored", true, kActivityFlag, proto::OptionName::MonitorActivity, "on", false, false},
        {"silence monitored", true, kActivityFlag, proto::OptionName::MonitorSilence, "5", false, false},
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
        EXPECT_EQ(comes_to_nothing(c.owed), c.nothing);
        set_global(proto::OptionName::MonitorActivity, "off");
        set_global(proto::OptionName::MonitorSilence, "0");
    }
}

// The monitoring options, kept from one chunk to the next, are read again
// once any of them changed: at the window's own level, and back to the
// inherited value with an unset.
TEST_F(QuietChunks, AChangedMonitoringOptionCountsFromTheNextChunk) {
    rename_by_hand();
    set_pending(alerts::kActivityFlag);
    struct Step {
        const char* what;
        const char* option;
        std::optional<std::string_view> value;
        bool nothing;
    };
    const Step steps[] = {
        {"nothing monitored", "monitor-activity", "off", true},
        {"the window monitors activity", "monitor-activity", "on", false},
        {"unset, the window inherits off again", "monitor-activity", std::nullopt, true},
        {"the window monitors silence", "monitor-silence", "3", false},
        {"unset, no silence is monitored", "monitor-silence", std::nullopt, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        set_window_option(step.option, step.value);
        EXPECT_EQ(comes_to_nothing(false), step.nothing);
        // A second chunk reads the same from what was kept.
        EXPECT_EQ(comes_to_nothing(false), step.nothing);
    }
}

}  // namespace
}  // namespace zenk::server::testing
