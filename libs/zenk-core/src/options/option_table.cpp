// The option table's rows. Data only: one row per option, in listing order.
#include "zenk/core/options/option_table.hpp"

#include <array>
#include "zenk/types/broken_invariant.hpp"

namespace zenk::core::options {
namespace {

// Holds the metadata of each option in one compile-time array and finds an option's row from its
// enum value in constant time. The rows keep listing order, so a second array, kIndex, maps each
// enum value to its row position; the compiler builds it from the rows and rejects the build when
// the enum values do not line up. A lookup casts the enum, checks its range, then goes through
// kIndex to the row, while listing code walks the rows directly. Rows with a fixed set of values
// point at the choice lists, and default_text turns a row's default into one string. Everything is
// constant, so no setup call is needed.
constexpr std::string_view kCursorStyleChoices[] = {"default", "blinking-block", "block", "blinking-underline", "underline", "blinking-bar", "bar"};
constexpr std::string_view kExtendedKeysChoices[] = {"off", "on", "always"};
// A Choice row names its default by text, not by position: extended-keys-format starts as "xterm",
// the second entry here. The default in the row must be spelled exactly like one of the entries,
// so renaming an entry means editing the row as well.
constexpr std::string_view kExtendedKeysFormatChoices[] = {"csi-u", "xterm"};
constexpr std::string_view kGetClipboardChoices[] = {"off", "buffer", "request", "both"};
// Holds the same seven entries as kPopupBorderLinesChoices, but in an array of its own, so a
// border kind added here does not reach popups. Pane borders differ more: their list shares the
// first four entries and then has "number" and "spaces".
constexpr std::string_view kMenuBorderLinesChoices[] = {"single", "double", "heavy", "simple", "rounded", "padded", "none"};
constexpr std::string_view kSetClipboardChoices[] = {"off", "external", "on"};
// The activity, bell and silence lists hold the same four words, yet the defaults differ: "other"
// for activity and silence, "any" for bell. Since each row points at its own array, one action can
// gain a value without changing the other two.
constexpr std::string_view kActivityActionChoices[] = {"none", "any", "current", "other"};
constexpr std::string_view kBellActionChoices[] = {"none", "any", "current", "other"};
constexpr std::string_view kDestroyUnattachedChoices[] = {"off", "on", "keep-last", "keep-group"};
constexpr std::string_view kDetachOnDestroyChoices[] = {"off", "on", "no-detached", "previous", "next"};
// These digits are strings because message-line is a Choice row, not a Number row. That limits it
// to exactly these five spellings: "0" to "4" match an entry, while "5" or "00" match none.
constexpr std::string_view kMessageLineChoices[] = {"0", "1", "2", "3", "4"};
constexpr std::string_view kSilenceActionChoices[] = {"none", "any", "current", "other"};
// Words and digits mix here, which a plain Number row could not hold. There is no "0" or "1"
// entry; the list goes from "off" and "on" straight to "2", and the row's default is "on".
constexpr std::string_view kStatusChoices[] = {"off", "on", "2", "3", "4", "5"};
// The spelling is "centre", and entries are plain text, so "center" is a different string that
// equals none of them. Other code that compares against these values has to use the same spelling.
constexpr std::string_view kStatusJustifyChoices[] = {"left", "centre", "right", "absolute-centre"};
constexpr std::string_view kStatusKeysChoices[] = {"emacs", "vi"};
constexpr std::string_view kStatusPositionChoices[] = {"top", "bottom"};
constexpr std::string_view kPromptCursorStyleChoices[] = {"default", "blinking-block", "block", "blinking-underline", "underline", "blinking-bar", "bar"};
// Repeats the seven entries of kCursorStyleChoices and kPromptCursorStyleChoices. If the three
// options are to keep accepting the same styles, a new style has to be added to all three arrays.
constexpr std::string_view kPromptCommandCursorStyleChoices[] = {"default", "blinking-block", "block", "blinking-underline", "underline", "blinking-bar", "bar"};
constexpr std::string_view kVisualActivityChoices[] = {"off", "on", "both"};
constexpr std::string_view kVisualBellChoices[] = {"off", "on", "both"};
constexpr std::string_view kVisualSilenceChoices[] = {"off", "on", "both"};
// The third word varies between lists that otherwise start with "off" and "on": "all" here, "both"
// for the visual options, "always" for extended-keys. Check the option's own list before reusing a
// literal from another.
constexpr std::string_view kAllowPassthroughChoices[] = {"off", "on", "all"};
// "12" and "24" are names of styles, not numbers, which lets them stand beside "12-with-seconds"
// and "24-with-seconds". The default "24" is therefore matched as text and is the second entry,
// not an index.
constexpr std::string_view kClockModeStyleChoices[] = {"12", "24", "12-with-seconds", "24-with-seconds"};
constexpr std::string_view kModeKeysChoices[] = {"emacs", "vi"};
constexpr std::string_view kPaneBorderIndicatorsChoices[] = {"off", "colour", "arrows", "both"};
constexpr std::string_view kPaneBorderLinesChoices[] = {"single", "double", "heavy", "simple", "number", "spaces"};
constexpr std::string_view kPaneBorderStatusChoices[] = {"off", "top", "bottom"};
constexpr std::string_view kPaneScrollbarsChoices[] = {"off", "modal", "on"};
constexpr std::string_view kPaneScrollbarsPositionChoices[] = {"right", "left"};
constexpr std::string_view kPopupBorderLinesChoices[] = {"single", "double", "heavy", "simple", "rounded", "padded", "none"};
constexpr std::string_view kRemainOnExitChoices[] = {"off", "on", "failed", "key"};
// The default, "latest", is the last entry, so code must not take the first entry of a choice list
// to be the default; the row's default text decides.
constexpr std::string_view kWindowSizeChoices[] = {"largest", "smallest", "manual", "latest"};
// The three strings lay out windows, panes and sessions in turn. They stay separate entries
// because the text is full of commas, so a comma-joined form could not be split back. They refer
// to other rows by name, such as status-left-length and window-status-bell-style, so renaming such
// an option means editing this text too. In the window loop, the part using window-status-format
// serves ordinary windows and the part using window-status-current-format the current one. A bell
// style other than "default" wins over the activity style, which sits in the bell test's else
// branch.
constexpr std::string_view kStatusFormatDefault[] = {
    "#[align=left range=left #{E:status-left-style}]#[push-default]#{T;=/#{status-left-length}:status-left}#[pop-default]#[norange default]#[list=on align=#{status-justify}]#[list=left-marker]<#[list=right-marker]>#[list=on]#{W:#[range=window|#{window_index} #{E:window-status-style}#{?#{&&:#{window_last_flag},#{!=:#{E:window-status-last-style},default}}, #{E:window-status-last-style},}#{?#{&&:#{window_bell_flag},#{!=:#{E:window-status-bell-style},default}}, #{E:window-status-bell-style},#{?#{&&:#{||:#{window_activity_flag},#{window_silence_flag}},#{!=:#{E:window-status-activity-style},default}}, #{E:window-status-activity-style},}}]#[push-default]#{T:window-status-format}#[pop-default]#[norange default]#{?loop_last_flag,,#{E:window-status-separator}},#[range=window|#{window_index} list=focus #{?#{!=:#{E:window-status-current-style},default},#{E:window-status-current-style},#{E:window-status-style}}#{?#{&&:#{window_last_flag},#{!=:#{E:window-status-last-style},default}}, #{E:window-status-last-style},}#{?#{&&:#{window_bell_flag},#{!=:#{E:window-status-bell-style},default}}, #{E:window-status-bell-style},#{?#{&&:#{||:#{window_activity_flag},#{window_silence_flag}},#{!=:#{E:window-status-activity-style},default}}, #{E:window-status-activity-style},}}]#[push-default]#{T:window-status-current-format}#[pop-default]#[norange list=on default]#{?loop_last_flag,,#{E:window-status-separator}}}#[nolist align=right range=right #{E:status-right-style}]#[push-default]#{T;=/#{status-right-length}:status-right}#[pop-default]#[norange default]",
    "#[align=left]#{R: ,#{n:#{session_name}}}P: #[norange default]#[list=on align=#{status-justify}]#[list=left-marker]<#[list=right-marker]>#[list=on]#{P:#[range=pane|#{pane_id} #{E:pane-status-style}]#[push-default]#P[#{pane_width}x#{pane_height}]#[pop-default]#[norange list=on default]  ,#[range=pane|#{pane_id} list=focus #{?#{!=:#{E:pane-status-current-style},default},#{E:pane-status-current-style},#{E:pane-status-style}}]#[push-default]#P[#{pane_width}x#{pane_height}]*#[pop-default]#[norange list=on default] }",
    "#[align=left]#{R: ,#{n:#{session_name}}}S: #[norange default]#[list=on align=#{status-justify}]#[list=left-marker]<#[list=right-marker]>#[list=on]#{S:#[range=session|#{session_id} #{E:session-status-style}]#[push-default]#S#{session_alert}#[pop-default]#[norange list=on default]  ,#[range=session|#{session_id} list=focus #{?#{!=:#{E:session-status-current-style},default},#{E:session-status-current-style},#{E:session-status-style}}]#[push-default]#S*#{session_alert}#[pop-default]#[norange list=on default] }",
};

// These short names keep the scope column of the rows narrow. Each row states its scope in full,
// and in the current rows kServer and kSession are always used alone, never joined with another
// scope.
constexpr auto kServer = kScopeServer;
constexpr auto kSession = kScopeSession;
// A row's place in the listing does not tell its scope. cursor-colour and menu-style stand among
// the server rows but belong to window scope, and pane-status-style stands among the session rows.
// Filter on the scope field rather than on a range of rows.
constexpr auto kWindow = kScopeWindow;
// In the rows this is always joined with kWindow, as in kWindow|kPane for cursor-style. Test for
// the pane bit with a mask, because comparing the whole scope value with kPane would match none of
// these rows.
constexpr auto kPane = kScopePane;

// clang-format off
constexpr std::array<OptionMetadata, kOptionCount> kRows{{
    {"backspace", OptionName::Backspace, "", OptionValueType::Key, 0, {}, OptionDefault::text("C-?"), "", false, kServer, 0},
    {"buffer-limit", OptionName::BufferLimit, "", OptionValueType::Number, 1, {}, OptionDefault::text("50"), "", false, kServer, 0},
    {"command-alias", OptionName::CommandAlias, "", OptionValueType::String, 0, {}, OptionDefault::text("split-pane=split-window,splitp=split-window,server-info=show-messages -JT,info=show-messages -JT,choose-window=choose-tree -w,choose-session=choose-tree -s"), ",", true, kServer, 0},
    {"codepoint-widths", OptionName::CodepointWidths, "", OptionValueType::String, 0, {}, OptionDefault::text(""), ",", true, kServer, 0x02000},
    {"copy-command", OptionName::CopyCommand, "", OptionValueType::String, 0, {}, OptionDefault::text(""), "", false, kServer, 0},
    {"cursor-colour", OptionName::CursorColour, "cursor-color", OptionValueType::Colour, 0, {}, OptionDefault::text("none"), "", false, kWindow|kPane, 0x00081},
    {"cursor-style", OptionName::CursorStyle, "", OptionValueType::Choice, 0, kCursorStyleChoices, OptionDefault::text("default"), "", false, kWindow|kPane, 0x00081},
    {"default-client-command", OptionName::DefaultClientCommand, "", OptionValueType::Command, 0, {}, OptionDefault::text("new-session"), "", false, kServer, 0},
    {"default-terminal", OptionName::DefaultTerminal, "", OptionValueType::String, 0, {}, OptionDefault::text("screen-256color"), "", false, kServer, 0},
    {"editor", OptionName::Editor, "", OptionValueType::String, 0, {}, OptionDefault::text("/usr/bin/vi"), "", false, kServer, 0},
    {"escape-time", OptionName::EscapeTime, "", OptionValueType::Number, 0, {}, OptionDefault::text("500"), "", false, kServer, 0},
    {"exit-empty", OptionName::ExitEmpty, "", OptionValueType::Flag, 0, {}, OptionDefault::text("on"), "", false, kServer, 0},
    {"exit-unattached", OptionName::ExitUnattached, "", OptionValueType::Flag, 0, {}, OptionDefault::text("off"), "", false, kServer, 0},
    {"extended-keys", OptionName::ExtendedKeys, "", OptionValueType::Choice, 0, kExtendedKeysChoices, OptionDefault::text("off"), "", false, kServer, 0},
    {"extended-keys-format", OptionName::ExtendedKeysFormat, "", OptionValueType::Choice, 0, kExtendedKeysFormatChoices, OptionDefault::text("xterm"), "", false, kServer, 0},
    {"focus-events", OptionName::FocusEvents, "", OptionValueType::Flag, 0, {}, OptionDefault::text("off"), "", false, kServer, 0},
    {"get-clipboard", OptionName::GetClipboard, "", OptionValueType::Choice, 0, kGetClipboardChoices, OptionDefault::text("buffer"), "", false, kServer, 0},
    {"history-file", OptionName::HistoryFile, "", OptionValueType::String, 0, {}, OptionDefault::text(""), "", false, kServer, 0},
    {"input-buffer-size", OptionName::InputBufferSize, "", OptionValueType::Number, 1048576, {}, OptionDefault::text("1048576"), "", false, kServer, 0x04000},
    {"menu-style", OptionName::MenuStyle, "", OptionValueType::String, 0, {}, OptionDefault::text("default"), ",", false, kWindow, 0x00009},
    {"menu-selected-style", OptionName::MenuSelectedStyle, "", OptionValueType::String, 0, {}, OptionDefault::text("bg=yellow,fg=black"), ",", false, kWindow, 0x00009},
    {"menu-border-style", OptionName::MenuBorderStyle, "", OptionValueType::String, 0, {}, OptionDefault::text("default"), ",", false, kWindow, 0x00009},
    {"menu-border-lines", OptionName::MenuBorderLines, "", OptionValueType::Choice, 0, kMenuBorderLinesChoices, OptionDefault::text("single"), "", false, kWindow, 0x00001},
    {"message-limit", OptionName::MessageLimit, "", OptionValueType::Number, 0, {}, OptionDefault::text("1000"), "", false, kServer, 0},
    {"prefix-timeout", OptionName::PrefixTimeout, "", OptionValueType::Number, 0, {}, OptionDefault::text("0"), "", false, kServer, 0},
    {"prompt-history-limit", OptionName::PromptHistoryLimit, "", OptionValueType::Number, 0, {}, OptionDefault::text("100"), "", false, kServer, 0},
    {"set-clipboard", OptionName::SetClipboard, "", OptionValueType::Choice, 0, kSetClipboardChoices, OptionDefault::text("external"), "", false, kServer, 0},
    {"terminal-overrides", OptionName::TerminalOverrides, "", OptionValueType::String, 0, {}, OptionDefault::text(""), ",", true, kServer, 0},
    {"terminal-features", OptionName::TerminalFeatures, "", OptionValueType::String, 0, {}, OptionDefault::text("xterm*:clipboard:ccolour:cstyle:focus:title,screen*:title,rxvt*:ignorefkeys"), ",", true, kServer, 0x00010},
    {"user-keys", OptionName::UserKeys, "", OptionValueType::String, 0, {}, OptionDefault::text(""), ",", true, kServer, 0x00040},
    {"variation-selector-always-wide", OptionName::VariationSelectorAlwaysWide, "", OptionValueType::Flag, 0, {}, OptionDefault::text("on"), "", false, kServer, 0x02000},
    {"activity-action", OptionName::ActivityAction, "", OptionValueType::Choice, 0, kActivityActionChoices, OptionDefault::text("other"), "", false, kSession, 0x00001},
    {"assume-paste-time", OptionName::AssumePasteTime, "", OptionValueType::Number, 0, {}, OptionDefault::text("1"), "", false, kSession, 0},
    {"base-index", OptionName::BaseIndex, "", OptionValueType::Number, 0, {}, OptionDefault::text("0"), "", false, kSession, 0},
    {"bell-action", OptionName::BellAction, "", OptionValueType::Choice, 0, kBellActionChoices, OptionDefault::text("any"), "", false, kSession, 0x00001},
    {"default-command", OptionName::DefaultCommand, "", OptionValueType::String, 0, {}, OptionDefault::text(""), "", false, kSession, 0},
    {"default-shell", OptionName::DefaultShell, "", OptionValueType::String, 0, {}, OptionDefault::text(""), "", false, kSession, 0},
    {"default-size", OptionName::DefaultSize, "", OptionValueType::String, 0, {}, OptionDefault::text("80x24"), "", false, kSession, 0},
    {"destroy-unattached", OptionName::DestroyUnattached, "", OptionValueType::Choice, 0, kDestroyUnattachedChoices, OptionDefault::text("off"), "", false, kSession, 0},
    {"detach-on-destroy", OptionName::DetachOnDestroy, "", OptionValueType::Choice, 0, kDetachOnDestroyChoices, OptionDefault::text("on"), "", false, kSession, 0},
    {"display-panes-active-colour", OptionName::DisplayPanesActiveColour, "display-panes-active-color", OptionValueType::Colour, 0, {}, OptionDefault::text("red"), "", false, kSession, 0x00001},
    {"display-panes-colour", OptionName::DisplayPanesColour, "display-panes-color", OptionValueType::Colour, 0, {}, OptionDefault::text("blue"), "", false, kSession, 0x00001},
    {"display-panes-time", OptionName::DisplayPanesTime, "", OptionValueType::Number, 1, {}, OptionDefault::text("1000"), "", false, kSession, 0x00001},
    {"display-time", OptionName::DisplayTime, "", OptionValueType::Number, 0, {}, OptionDefault::text("750"), "", false, kSession, 0x00001},
    {"focus-follows-mouse", OptionName::FocusFollowsMouse, "", OptionValueType::Flag, 0, {}, OptionDefault::text("off"), "", false, kSession, 0},
    {"history-limit", OptionName::HistoryLimit, "", OptionValueType::Number, 0, {}, OptionDefault::text("2000"), "", false, kSession, 0x00004},
    {"initial-repeat-time", OptionName::InitialRepeatTime, "", OptionValueType::Number, 0, {}, OptionDefault::text("0"), "", false, kSession, 0},
    {"key-table", OptionName::KeyTable, "", OptionValueType::String, 0, {}, OptionDefault::text("root"), "", false, kSession, 0x00020},
    {"lock-after-time", OptionName::LockAfterTime, "", OptionValueType::Number, 0, {}, OptionDefault::text("0"), "", false, kSession, 0},
    {"lock-command", OptionName::LockCommand, "", OptionValueType::String, 0, {}, OptionDefault::text("lock -np"), "", false, kSession, 0},
    {"message-command-style", OptionName::MessageCommandStyle, "", OptionValueType::String, 0, {}, OptionDefault::text("bg=black,fg=yellow"), ",", false, kSession, 0x00009},
    {"message-format", OptionName::MessageFormat, "", OptionValueType::String, 0, {}, OptionDefault::text("#[#{?#{command_prompt},#{E:message-command-style},#{E:message-style}}]#{message}"), "", false, kSession, 0x00001},
    {"message-line", OptionName::MessageLine, "", OptionValueType::Choice, 0, kMessageLineChoices, OptionDefault::text("0"), "", false, kSession, 0x00001},
    {"message-style", OptionName::MessageStyle, "", OptionValueType::String, 0, {}, OptionDefault::text("bg=yellow,fg=black"), ",", false, kSession, 0x00009},
    {"mouse", OptionName::Mouse, "", OptionValueType::Flag, 0, {}, OptionDefault::text("off"), "", false, kSession, 0},
    {"prefix", OptionName::Prefix, "", OptionValueType::Key, 0, {}, OptionDefault::text("C-b"), "", false, kSession, 0},
    {"prefix2", OptionName::Prefix2, "", OptionValueType::Key, 0, {}, OptionDefault::text("None"), "", false, kSession, 0},
    {"renumber-windows", OptionName::RenumberWindows, "", OptionValueType::Flag, 0, {}, OptionDefault::text("off"), "", false, kSession, 0},
    {"repeat-time", OptionName::RepeatTime, "", OptionValueType::Number, 0, {}, OptionDefault::text("500"), "", false, kSession, 0},
    {"set-titles", OptionName::SetTitles, "", OptionValueType::Flag, 0, {}, OptionDefault::text("off"), "", false, kSession, 0},
    {"set-titles-string", OptionName::SetTitlesString, "", OptionValueType::String, 0, {}, OptionDefault::text("#S:#I:#W - \"#T\" #{session_alerts}"), "", false, kSession, 0},
    {"silence-action", OptionName::SilenceAction, "", OptionValueType::Choice, 0, kSilenceActionChoices, OptionDefault::text("other"), "", false, kSession, 0x00001},
    {"status", OptionName::Status, "", OptionValueType::Choice, 0, kStatusChoices, OptionDefault::text("on"), "", false, kSession, 0x00201},
    {"status-bg", OptionName::StatusBg, "", OptionValueType::Colour, 0, {}, OptionDefault::text("default"), "", false, kSession, 0x00001},
    {"status-fg", OptionName::StatusFg, "", OptionValueType::Colour, 0, {}, OptionDefault::text("default"), "", false, kSession, 0x00001},
    {"status-format", OptionName::StatusFormat, "", OptionValueType::String, 0, {}, OptionDefault::list(kStatusFormatDefault), "", true, kSession, 0x00001},
    {"status-interval", OptionName::StatusInterval, "", OptionValueType::Number, 0, {}, OptionDefault::text("15"), "", false, kSession, 0x00201},
    {"status-justify", OptionName::StatusJustify, "", OptionValueType::Choice, 0, kStatusJustifyChoices, OptionDefault::text("left"), "", false, kSession, 0x00001},
    {"status-keys", OptionName::StatusKeys, "", OptionValueType::Choice, 0, kStatusKeysChoices, OptionDefault::text("emacs"), "", false, kSession, 0x00001},
    {"status-left", OptionName::StatusLeft, "", OptionValueType::String, 0, {}, OptionDefault::text("[#{session_name}] "), "", false, kSession, 0x00001},
    {"status-left-length", OptionName::StatusLeftLength, "", OptionValueType::Number, 0, {}, OptionDefault::text("10"), "", false, kSession, 0x00001},
    {"status-left-style", OptionName::StatusLeftStyle, "", OptionValueType::String, 0, {}, OptionDefault::text("default"), ",", false, kSession, 0x00009},
    {"status-position", OptionName::StatusPosition, "", OptionValueType::Choice, 0, kStatusPositionChoices, OptionDefault::text("bottom"), "", false, kSession, 0x00001},
    {"status-right", OptionName::StatusRight, "", OptionValueType::String, 0, {}, OptionDefault::text("#{?window_bigger,[#{window_offset_x}#,#{window_offset_y}] ,}\"#{=21:pane_title}\" %H:%M %d-%b-%y"), "", false, kSession, 0x00001},
    {"status-right-length", OptionName::StatusRightLength, "", OptionValueType::Number, 0, {}, OptionDefault::text("40"), "", false, kSession, 0x00001},
    {"status-right-style", OptionName::StatusRightStyle, "", OptionValueType::String, 0, {}, OptionDefault::text("default"), ",", false, kSession, 0x00009},
    {"status-style", OptionName::StatusStyle, "", OptionValueType::String, 0, {}, OptionDefault::text("bg=green,fg=black"), ",", false, kSession, 0x00009},
    {"pane-status-current-style", OptionName::PaneStatusCurrentStyle, "", OptionValueType::String, 0, {}, OptionDefault::text("default"), ",", false, kWindow, 0x00009},
    {"pane-status-style", OptionName::PaneStatusStyle, "", OptionValueType::String, 0, {}, OptionDefault::text("default"), ",", false, kWindow, 0x00009},
    {"prompt-cursor-colour", OptionName::PromptCursorColour, "prompt-cursor-color", OptionValueType::Colour, 0, {}, OptionDefault::text("none"), "", false, kSession, 0x00001},
    {"prompt-cursor-style", OptionName::PromptCursorStyle, "", OptionValueType::Choice, 0, kPromptCursorStyleChoices, OptionDefault::text("default"), "", false, kSession, 0x00001},
    {"prompt-command-cursor-style", OptionName::PromptCommandCursorStyle, "", OptionValueType::Choice, 0, kPromptCommandCursorStyleChoices, OptionDefault::text("default"), "", false, kSession, 0x00001},
    {"session-status-current-style", OptionName::SessionStatusCurrentStyle, "", OptionValueType::String, 0, {}, OptionDefault::text("default"), ",", false, kWindow, 0x00009},
    {"session-status-style", OptionName::SessionStatusStyle, "", OptionValueType::String, 0, {}, OptionDefault::text("default"), ",", false, kWindow, 0x00009},
    {"update-environment", OptionName::UpdateEnvironment, "", OptionValueType::String, 0, {}, OptionDefault::text("DISPLAY KRB5CCNAME MSYSTEM SSH_ASKPASS SSH_AUTH_SOCK SSH_AGENT_PID SSH_CONNECTION WINDOWID XAUTHORITY"), " ", true, kSession, 0},
    {"visual-activity", OptionName::VisualActivity, "", OptionValueType::Choice, 0, kVisualActivityChoices, OptionDefault::text("off"), "", false, kSession, 0x00001},
    {"visual-bell", OptionName::VisualBell, "", OptionValueType::Choice, 0, kVisualBellChoices, OptionDefault::text("off"), "", false, kSession, 0x00001},
    {"visual-silence", OptionName::VisualSilence, "", OptionValueType::Choice, 0, kVisualSilenceChoices, OptionDefault::text("off"), "", false, kSession, 0x00001},
    {"word-separators", OptionName::WordSeparators, "", OptionValueType::String, 0, {}, OptionDefault::text("!\"#$%&'()*+,-./:;<=>?@[\\]^`{|}~"), "", false, kSession, 0},
    {"aggressive-resize", OptionName::AggressiveResize, "", OptionValueType::Flag, 0, {}, OptionDefault::text("off"), "", false, kWindow, 0},
    {"allow-passthrough", OptionName::AllowPassthrough, "", OptionValueType::Choice, 0, kAllowPassthroughChoices, OptionDefault::text("off"), "", false, kWindow|kPane, 0},
    {"allow-rename", OptionName::AllowRename, "", OptionValueType::Flag, 0, {}, OptionDefault::text("off"), "", false, kWindow|kPane, 0},
    {"allow-set-title", OptionName::AllowSetTitle, "", OptionValueType::Flag, 0, {}, OptionDefault::text("on"), "", false, kWindow|kPane, 0},
    {"alternate-screen", OptionName::AlternateScreen, "", OptionValueType::Flag, 0, {}, OptionDefault::text("on"), "", false, kWindow|kPane, 0},
    {"automatic-rename", OptionName::AutomaticRename, "", OptionValueType::Flag, 0, {}, OptionDefault::text("on"), "", false, kWindow, 0x10001},
    {"automatic-rename-format", OptionName::AutomaticRenameFormat, "", OptionValueType::String, 0, {}, OptionDefault::text("#{?pane_in_mode,[zenk],#{pane_current_command}}#{?pane_dead,[dead],}"), "", false, kWindow, 0x00001},
    {"clock-mode-colour", OptionName::ClockModeColour, "clock-mode-color", OptionValueType::Colour, 0, {}, OptionDefault::text("blue"), "", false, kWindow, 0x00001},
    {"clock-mode-style", OptionName::ClockModeStyle, "", OptionValueType::Choice, 0, kClockModeStyleChoices, OptionDefault::text("24"), "", false, kWindow, 0x00001},
    {"copy-mode-match-style", OptionName::CopyModeMatchStyle, "", OptionValueType::String, 0, {}, OptionDefault::text("bg=cyan,fg=black"), ",", false, kWindow, 0x00009},
    {"copy-mode-current-match-style", OptionName::CopyModeCurrentMatchStyle, "", OptionValueType::String, 0, {}, OptionDefault::text("bg=magenta,fg=black"), ",", false, kWindow, 0x00009},
    {"copy-mode-mark-style", OptionName::CopyModeMarkStyle, "", OptionValueType::String, 0, {}, OptionDefault::text("bg=red,fg=black"), ",", false, kWindow, 0x00009},
    {"copy-mode-position-format", OptionName::CopyModePositionFormat, "", OptionValueType::String, 0, {}, OptionDefault::text("#[align=right]#{t/p:top_line_time}#{?#{e|>:#{top_line_time},0}, ,}[#{scroll_position}/#{history_size}]#{?search_timed_out, (timed out),#{?search_count, (#{search_count}#{?search_count_partial,+,} results),}}"), "", false, kWindow|kPane, 0x00001},
    {"copy-mode-position-style", OptionName::CopyModePositionStyle, "", OptionValueType::String, 0, {}, OptionDefault::text("#{E:mode-style}"), ",", false, kWindow, 0x00009},
    {"copy-mode-selection-style", OptionName::CopyModeSelectionStyle, "", OptionValueType::String, 0, {}, OptionDefault::text("#{E:mode-style}"), ",", false, kWindow, 0x00009},
    {"fill-character", OptionName::FillCharacter, "", OptionValueType::String, 0, {}, OptionDefault::text(""), "", false, kWindow, 0x00101},
    {"main-pane-height", OptionName::MainPaneHeight, "", OptionValueType::String, 0, {}, OptionDefault::text("24"), "", false, kWindow, 0},
    {"main-pane-width", OptionName::MainPaneWidth, "", OptionValueType::String, 0, {}, OptionDefault::text("80"), "", false, kWindow, 0},
    {"mode-keys", OptionName::ModeKeys, "", OptionValueType::Choice, 0, kModeKeysChoices, OptionDefault::text("emacs"), "", false, kWindow, 0},
    {"mode-style", OptionName::ModeStyle, "", OptionValueType::String, 0, {}, OptionDefault::text("bg=yellow,fg=black"), ",", false, kWindow, 0x00009},
    {"monitor-activity", OptionName::MonitorActivity, "", OptionValueType::Flag, 0, {}, OptionDefault::text("off"), "", false, kWindow, 0},
    {"monitor-bell", OptionName::MonitorBell, "", OptionValueType::Flag, 0, {}, OptionDefault::text("on"), "", false, kWindow, 0},
    {"monitor-silence", OptionName::MonitorSilence, "", OptionValueType::Number, 0, {}, OptionDefault::text("0"), "", false, kWindow, 0x00401},
    {"other-pane-height", OptionName::OtherPaneHeight, "", OptionValueType::String, 0, {}, OptionDefault::text("0"), "", false, kWindow, 0},
    {"other-pane-width", OptionName::OtherPaneWidth, "", OptionValueType::String, 0, {}, OptionDefault::text("0"), "", false, kWindow, 0},
    {"pane-active-border-style", OptionName::PaneActiveBorderStyle, "", OptionValueType::String, 0, {}, OptionDefault::text("#{?pane_in_mode,fg=yellow,#{?synchronize-panes,fg=red,fg=green}}"), ",", false, kWindow, 0x00009},
    {"pane-base-index", OptionName::PaneBaseIndex, "", OptionValueType::Number, 0, {}, OptionDefault::text("0"), "", false, kWindow, 0},
    {"pane-border-format", OptionName::PaneBorderFormat, "", OptionValueType::String, 0, {}, OptionDefault::text("#{?pane_active,#[reverse],}#{pane_index}#[default] \"#{pane_title}\""), "", false, kWindow|kPane, 0x00001},
    {"pane-border-indicators", OptionName::PaneBorderIndicators, "", OptionValueType::Choice, 0, kPaneBorderIndicatorsChoices, OptionDefault::text("colour"), "", false, kWindow, 0x00001},
    {"pane-border-lines", OptionName::PaneBorderLines, "", OptionValueType::Choice, 0, kPaneBorderLinesChoices, OptionDefault::text("single"), "", false, kWindow, 0x00001},
    {"pane-border-status", OptionName::PaneBorderStatus, "", OptionValueType::Choice, 0, kPaneBorderStatusChoices, OptionDefault::text("off"), "", false, kWindow, 0x00801},
    {"pane-border-style", OptionName::PaneBorderStyle, "", OptionValueType::String, 0, {}, OptionDefault::text("default"), ",", false, kWindow, 0x00009},
    {"pane-colours", OptionName::PaneColours, "pane-colors", OptionValueType::Colour, 0, {}, OptionDefault::text(""), ",", true, kWindow|kPane, 0x08001},
    {"pane-scrollbars", OptionName::PaneScrollbars, "", OptionValueType::Choice, 0, kPaneScrollbarsChoices, OptionDefault::text("off"), "", false, kWindow, 0x00801},
    {"pane-scrollbars-style", OptionName::PaneScrollbarsStyle, "", OptionValueType::String, 0, {}, OptionDefault::text("bg=black,fg=white,width=1,pad=0"), ",", false, kWindow|kPane, 0x01809},
    {"pane-scrollbars-position", OptionName::PaneScrollbarsPosition, "", OptionValueType::Choice, 0, kPaneScrollbarsPositionChoices, OptionDefault::text("right"), "", false, kWindow, 0x00801},
    {"popup-style", OptionName::PopupStyle, "", OptionValueType::String, 0, {}, OptionDefault::text("default"), ",", false, kWindow, 0x00009},
    {"popup-border-style", OptionName::PopupBorderStyle, "", OptionValueType::String, 0, {}, OptionDefault::text("default"), ",", false, kWindow, 0x00009},
    {"popup-border-lines", OptionName::PopupBorderLines, "", OptionValueType::Choice, 0, kPopupBorderLinesChoices, OptionDefault::text("single"), "", false, kWindow, 0x00001},
    {"remain-on-exit", OptionName::RemainOnExit, "", OptionValueType::Choice, 0, kRemainOnExitChoices, OptionDefault::text("off"), "", false, kWindow|kPane, 0x00001},
    {"remain-on-exit-format", OptionName::RemainOnExitFormat, "", OptionValueType::String, 0, {}, OptionDefault::text("Pane is dead (#{?#{!=:#{pane_dead_status},},status #{pane_dead_status},}#{?#{!=:#{pane_dead_signal},},signal #{pane_dead_signal},}, #{t:pane_dead_time})"), "", false, kWindow|kPane, 0x00001},
    {"scroll-on-clear", OptionName::ScrollOnClear, "", OptionValueType::Flag, 0, {}, OptionDefault::text("on"), "", false, kWindow|kPane, 0x00001},
    {"synchronize-panes", OptionName::SynchronizePanes, "", OptionValueType::Flag, 0, {}, OptionDefault::text("off"), "", false, kWindow|kPane, 0},
    {"tiled-layout-max-columns", OptionName::TiledLayoutMaxColumns, "", OptionValueType::Number, 0, {}, OptionDefault::text("0"), "", false, kWindow, 0},
    {"window-active-style", OptionName::WindowActiveStyle, "", OptionValueType::String, 0, {}, OptionDefault::text("default"), ",", false, kWindow|kPane, 0x0000B},
    {"window-size", OptionName::WindowSize, "", OptionValueType::Choice, 0, kWindowSizeChoices, OptionDefault::text("latest"), "", false, kWindow, 0},
    {"window-style", OptionName::WindowStyle, "", OptionValueType::String, 0, {}, OptionDefault::text("default"), ",", false, kWindow|kPane, 0x0000B},
    {"window-status-activity-style", OptionName::WindowStatusActivityStyle, "", OptionValueType::String, 0, {}, OptionDefault::text("reverse"), ",", false, kWindow, 0x00009},
    {"window-status-bell-style", OptionName::WindowStatusBellStyle, "", OptionValueType::String, 0, {}, OptionDefault::text("reverse"), ",", false, kWindow, 0x00009},
    {"window-status-current-format", OptionName::WindowStatusCurrentFormat, "", OptionValueType::String, 0, {}, OptionDefault::text("#I:#W#{?window_flags,#{window_flags}, }"), "", false, kWindow, 0x00001},
    {"window-status-current-style", OptionName::WindowStatusCurrentStyle, "", OptionValueType::String, 0, {}, OptionDefault::text("default"), ",", false, kWindow, 0x00009},
    {"window-status-format", OptionName::WindowStatusFormat, "", OptionValueType::String, 0, {}, OptionDefault::text("#I:#W#{?window_flags,#{window_flags}, }"), "", false, kWindow, 0x00001},
    {"window-status-last-style", OptionName::WindowStatusLastStyle, "", OptionValueType::String, 0, {}, OptionDefault::text("default"), ",", false, kWindow, 0x00009},
    {"window-status-separator", OptionName::WindowStatusSeparator, "", OptionValueType::String, 0, {}, OptionDefault::text(" "), "", false, kWindow, 0x00001},
    {"window-status-style", OptionName::WindowStatusStyle, "", OptionValueType::String, 0, {}, OptionDefault::text("default"), ",", false, kWindow, 0x00009},
    {"wrap-search", OptionName::WrapSearch, "", OptionValueType::Flag, 0, {}, OptionDefault::text("on"), "", false, kWindow, 0x00001},
    {"xterm-keys", OptionName::XtermKeys, "", OptionValueType::Flag, 0, {}, OptionDefault::text("on"), "", false, kWindow, 0},
}};
// clang-format on

// Row position by wire index; built at compile time and checked complete.
constexpr std::array<std::uint8_t, kOptionCount> build_index() {
    // The braces set every slot to zero, which constant evaluation needs before slots are read or
    // the array is returned. Zero is also a real row position, that of backspace, so a slot
    // holding 0 does not show whether it has been filled.
    std::array<std::uint8_t, kOptionCount> index{};
    // Records which enum values have already been met, since index cannot tell an empty slot from
    // one that points at row 0. It exists only while the index is being built.
    std::array<bool, kOptionCount> seen{};
    for (std::size_t row = 0; row < kRows.size(); ++row) {
        // The enum's numeric value becomes the slot number. A negative value, if the enum could
        // hold one, would turn into a very large size_t and so be caught by the upper bound test
        // that follows.
        auto wire = static_cast<std::size_t>(kRows[row].option);
        // The range test must come first, because it stops seen[wire] from being read past its
        // end. No second pass for gaps is needed: the loop makes kOptionCount steps, and if each
        // brings a different value below kOptionCount, every value has been used. With three
        // options, values 2, 0, 1 pass, while 2, 0, 2 stop at the third row. Reaching the throw
        // during constant evaluation is not allowed by the language, so a bad table is a compile
        // error that points at this text, not an exception at run time.
        if (wire >= kOptionCount || seen[wire]) throw "option rows must cover each OptionName once";
        seen[wire] = true;
        // Stores the way back from enum value to listing position: buffer-limit is the second row,
        // so the slot for OptionName::BufferLimit receives 1. Positions are kept in one byte, so
        // the table can have at most 256 rows. The cast would hide an overflow, turning row 256
        // into 0, so the element type must be widened here, in the function's return type and in
        // the local array before the table grows past that.
        index[wire] = static_cast<std::uint8_t>(row);
    }
    // By now each slot has been written exactly once, so a 0 in the result really means the first
    // row and is not left over from the initial fill.
    return index;
}
// constexpr is what makes the check in build_index binding, as it forces the call to run in the
// compiler. With plain const, a failing check could instead fall back to initialization at program
// start and throw there. It also means the index is ready before any dynamic initialization, so
// static objects in other source files can look up options while they are being constructed.
constexpr auto kIndex = build_index();

}  // namespace

// Gives the default as one string, whichever way the row stores it: single text is copied as it
// stands, and a list is joined with the row's separator. The result is a new string owned by the
// caller, built again on each call, so a caller that needs it often may want to keep it.
std::string OptionMetadata::default_text() const {
    // The test is on how the default is stored, not on whether the option holds many values.
    // update-environment takes several values, but its default is already one text with spaces
    // between the names, so it returns here unchanged. Number and flag defaults are text too, such
    // as "50" or "on", and need no formatting. The explicit std::string is required because a
    // string_view does not convert to one implicitly.
    if (!default_value.is_list) return std::string(default_value.text_value);
    std::string joined;
    for (std::size_t i = 0; i < default_value.list_value.size(); ++i) {
        // The separator goes before every entry except the first, so none is left at either end:
        // entries a and b with a comma give "a,b". One entry gives just itself, and an empty list
        // skips the loop and gives an empty string. status-format, the only row here with a list
        // default, has an empty separator, so its three strings are run together and the result
        // does not show where one ends and the next begins.
        if (i > 0) joined += separator;
        joined += default_value.list_value[i];
    }
    return joined;
}

// Returns a read-only view of the rows without copying them. The array lasts for the whole
// program, so the span and references taken from it stay valid. Elements come in listing order, so
// do not index the span with a cast OptionName; use option_metadata to find one option.
std::span<const OptionMetadata> option_table() { return kRows; }

// Finds a row with two array reads and no search, so the cost does not grow with the table. The
// reference points into the constant table: it stays valid for the life of the program, and two
// calls with the same option give the same object.
const OptionMetadata& option_metadata(OptionName option) {
    auto wire = static_cast<std::size_t>(option);
    // An enum variable can hold a number that no enumerator names, for instance after a cast from
    // an integer, and operator[] on std::array does not have to check its bounds. This test
    // therefore has to come before kIndex is read. Since build_index has shown that every value
    // below kOptionCount has a row, only an out-of-range value gets here, and it is reported as a
    // broken invariant rather than as an option that was not found.
    if (wire >= kOptionCount) throw BrokenInvariant("every OptionName variant must have registry metadata");
    // The second read needs no check of its own, because build_index stored only positions taken
    // from its loop over kRows. Going through kIndex is what allows rows to be moved in the
    // listing without touching the enum; kRows[wire] would be right only if both orders happened
    // to agree.
    return kRows[kIndex[wire]];
}

}  // namespace zenk::core::options
