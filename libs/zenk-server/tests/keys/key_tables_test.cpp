// The key-table steps and the pane encoders over a server state: the table
// a key starts in, and key and mouse bytes for a pane's modes.
#include <gtest/gtest.h>

#include "keys/key_tables.hpp"
#include "panes/pane_input_encoding.hpp"
#include "session_names.hpp"
#include "state/server_state.hpp"

namespace zenk::server {
namespace {

using session_names::name;

// Checks which key table a pane's keys start in and which bytes its keys and mouse events turn
// into, using a ServerState held in memory. The fixture creates session "work" with one 20x4 pane
// and registers a transcript for it. Tests then alter options, terminal modes or copy mode and ask
// the same function again. Changes pile up within a test, so the order of its steps matters.
// InertCopyMode fills the copy mode slot with overrides that do nothing or return blank values.
struct InertCopyMode final : CopyModeState {
    core::Screen render_screen() const override { return core::Screen(20, 4, 0); }
    CopyModeSummary summary() const override { return {}; }
    void resize(std::uint16_t, std::uint16_t) override {}
    void set_utf8_config(core::Utf8Config) override {}
};

struct KeyTablesState : ::testing::Test {
    ServerState state;
    // Shares its transcript with the entry in state.pane_transcripts, so bytes fed here change
    // what the encoders see.
    PaneTranscriptHandle transcript;
    proto::PaneTarget target{name("work"), 0, 0};

    void SetUp() override {
        ASSERT_TRUE(state.sessions.create_session_with_base_index(name("work"), {20, 4}, 0));
        // Transcripts are filed under session name and pane id, not under the pane index that
        // target carries.
        const proto::PaneId pane = *state.sessions.session(name("work"))->active_pane_id();
        transcript = make_shared_pane_transcript(100, 20, 4);
        state.pane_transcripts[name("work")][pane] = transcript;
    }
    void set_option(proto::OptionName option, const char* value) {
        ASSERT_TRUE(state.options.set(proto::ScopeSelector{proto::ScopeSelector::Global{}}, option, value,
                                      proto::SetOptionMode::Replace));
    }
    void feed(std::string_view bytes) {
        transcript->with([&](PaneTranscript& t) {
            t.terminal.feed(bytes);
            return 0;
        });
    }
};

TEST_F(KeyTablesState, DefaultTableFollowsCopyModeAndTheOptions) {
    EXPECT_EQ(key_tables::default_key_table_name(state, target), "root");
    set_option(proto::OptionName::KeyTable, "mine");
    EXPECT_EQ(key_tables::default_key_table_name(state, target), "mine");
    transcript->with([](PaneTranscript& t) {
        t.set_copy_mode_state(PaneCopyMode{std::make_shared<InertCopyMode>(), false});
        return 0;
    });
    // KeyTable is still "mine" here, so both answers below show that copy mode outranks it and
    // that ModeKeys picks the variant.
    set_option(proto::OptionName::ModeKeys, "vi");
    EXPECT_EQ(key_tables::default_key_table_name(state, target), "copy-mode-vi");
    set_option(proto::OptionName::ModeKeys, "emacs");
    EXPECT_EQ(key_tables::default_key_table_name(state, target), "copy-mode");
    // A pane without a transcript is out of copy mode.
    state.pane_transcripts.clear();
    EXPECT_EQ(key_tables::default_key_table_name(state, target), "mine");
}

TEST_F(KeyTablesState, KeysFollowThePaneModesAndTheFormatOption) {
    const auto c_one = core::keys::key_string_lookup_string("C-1").value();
    auto c_one_bytes = [&] { return pane_io_encoding::encode_key_for_target(state, target, c_one).value(); };
    // With no extended key mode on, Ctrl is lost and only the digit is sent.
    EXPECT_EQ(c_one_bytes(), std::optional<std::string>("1"));
    // Turns on xterm's modifyOtherKeys at level 2.
    feed("\x1b[>4;2m");
    // 49 is the character code of "1", and 5 is the modifier field: 1 plus 4 for Ctrl.
    EXPECT_EQ(c_one_bytes(), std::optional<std::string>("\x1b[27;5;49~"));
    set_option(proto::OptionName::ExtendedKeysFormat, "csi-u");
    EXPECT_EQ(c_one_bytes(), std::optional<std::string>("\x1b[49;5u"));
    auto missing = pane_io_encoding::encode_key_for_target(state, {name("work"), 0, 3}, c_one);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "invalid target 'work:0.3': pane index does not exist in session");
}

TEST_F(KeyTablesState, MouseEventsGoToTheirPaneOnly) {
    core::mouse::MouseClassification click;
    click.session_name = "work";
    click.window_index = 0;
    click.pane_index = 0;
    click.event.report_kind = 'M';
    click.event.x = 3;
    click.event.y = 2;
    EXPECT_EQ(pane_io_encoding::encode_mouse_for_target(state, target, click).value(), std::string()) << "no mouse modes";
    // 1000 turns on button reports and 1006 chooses the SGR form.
    feed("\x1b[?1000h\x1b[?1006h");
    // Event cells count from 0 and SGR cells from 1, so x 3, y 2 become 4;3.
    EXPECT_EQ(pane_io_encoding::encode_mouse_for_target(state, target, click).value(), std::string("\x1b[<0;4;3M"));
    // With the status line on top its row is taken off.
    click.status_shown = click.status_top = true;
    // One row comes off y: 2 - 1 = 1, sent as 2.
    click.status_lines = 1;
    EXPECT_EQ(pane_io_encoding::encode_mouse_for_target(state, target, click).value(), std::string("\x1b[<0;4;2M"));
    click.event.x = 30;  // outside the pane
    EXPECT_EQ(pane_io_encoding::encode_mouse_for_target(state, target, click).value(), std::string());
    // Back inside the pane, so that only the pane index can stop the event.
    click.event.x = 3;
    click.pane_index = 1;  // over another pane
    EXPECT_EQ(pane_io_encoding::encode_mouse_for_target(state, target, click).value(), std::string());

    // A target that does not resolve is an error, unlike the empty string for an event with
    // nothing to send.
    auto window = pane_io_encoding::encode_mouse_for_target(state, {name("work"), 5, 0}, click);
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error().message(), "invalid target 'work:5.0': window index does not exist in session");
    auto session = pane_io_encoding::encode_mouse_for_target(state, {name("gone"), 0, 0}, click);
    ASSERT_FALSE(session);
}

}  // namespace
}  // namespace zenk::server
