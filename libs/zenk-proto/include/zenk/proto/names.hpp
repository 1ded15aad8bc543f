// Closed name sets: options, hooks and named layouts, and the two small
// selectors of set-option and set-hook.
//
// Each is an enum whose enumerator value is its wire index (it crosses the
// wire as that unsigned 32-bit index; its text never does). `variant_count`
// gives the member count that a wire reader checks an index against.
// Texts: `as_str` for every set with a text form; `hook_name_from_str` and
// `layout_name_from_str` convert back (exact match, no folding, no trimming).
// The option table maps option texts and aliases itself.
//
// Plain values and constant tables; safe to use from any thread.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string_view>

#include "zenk/proto/error.hpp"

namespace zenk::proto {

enum class OptionName : std::uint32_t {
    Status = 0,
    DefaultTerminal = 1,
    TerminalFeatures = 2,
    PaneBorderStyle = 3,
    PaneActiveBorderStyle = 4,
    BufferLimit = 5,
    BaseIndex = 6,
    HistoryLimit = 7,
    DisplayPanesTime = 8,
    DisplayTime = 9,
    StatusLeft = 10,
    StatusRight = 11,
    StatusPosition = 12,
    StatusStyle = 13,
    StatusLeftLength = 14,
    StatusRightLength = 15,
    StatusLeftStyle = 16,
    StatusRightStyle = 17,
    StatusInterval = 18,
    StatusJustify = 19,
    WindowStatusCurrentFormat = 20,
    WindowStatusFormat = 21,
    WindowStatusCurrentStyle = 22,
    WindowStatusStyle = 23,
    MainPaneWidth = 24,
    MainPaneHeight = 25,
    PaneBaseIndex = 26,
    ModeKeys = 27,
    AutomaticRename = 28,
    WindowStyle = 29,
    Backspace = 30,
    CommandAlias = 31,
    CodepointWidths = 32,
    CopyCommand = 33,
    CursorColour = 34,
    CursorStyle = 35,
    DefaultClientCommand = 36,
    Editor = 37,
    EscapeTime = 38,
    ExitEmpty = 39,
    ExitUnattached = 40,
    ExtendedKeys = 41,
    ExtendedKeysFormat = 42,
    FocusEvents = 43,
    GetClipboard = 44,
    HistoryFile = 45,
    InputBufferSize = 46,
    MenuStyle = 47,
    MenuSelectedStyle = 48,
    MenuBorderStyle = 49,
    MenuBorderLines = 50,
    MessageLimit = 51,
    PrefixTimeout = 52,
    PromptHistoryLimit = 53,
    SetClipboard = 54,
    TerminalOverrides = 55,
    UserKeys = 56,
    VariationSelectorAlwaysWide = 57,
    ActivityAction = 58,
    AssumePasteTime = 59,
    BellAction = 60,
    DefaultCommand = 61,
    DefaultShell = 62,
    DefaultSize = 63,
    DestroyUnattached = 64,
    DetachOnDestroy = 65,
    DisplayPanesActiveColour = 66,
    DisplayPanesColour = 67,
    FocusFollowsMouse = 68,
    InitialRepeatTime = 69,
    KeyTable = 70,
    LockAfterTime = 71,
    LockCommand = 72,
    MessageCommandStyle = 73,
    MessageFormat = 74,
    MessageLine = 75,
    MessageStyle = 76,
    Mouse = 77,
    Prefix = 78,
    Prefix2 = 79,
    RenumberWindows = 80,
    RepeatTime = 81,
    SetTitles = 82,
    SetTitlesString = 83,
    SilenceAction = 84,
    StatusBg = 85,
    StatusFg = 86,
    StatusFormat = 87,
    StatusKeys = 88,
    PaneStatusCurrentStyle = 89,
    PaneStatusStyle = 90,
    PromptCursorColour = 91,
    PromptCursorStyle = 92,
    PromptCommandCursorStyle = 93,
    SessionStatusCurrentStyle = 94,
    SessionStatusStyle = 95,
    UpdateEnvironment = 96,
    VisualActivity = 97,
    VisualBell = 98,
    VisualSilence = 99,
    WordSeparators = 100,
    AggressiveResize = 101,
    AllowPassthrough = 102,
    AllowRename = 103,
    AllowSetTitle = 104,
    AlternateScreen = 105,
    AutomaticRenameFormat = 106,
    ClockModeColour = 107,
    ClockModeStyle = 108,
    CopyModeMatchStyle = 109,
    CopyModeCurrentMatchStyle = 110,
    CopyModeMarkStyle = 111,
    CopyModePositionFormat = 112,
    CopyModePositionStyle = 113,
    CopyModeSelectionStyle = 114,
    FillCharacter = 115,
    ModeStyle = 116,
    MonitorActivity = 117,
    MonitorBell = 118,
    MonitorSilence = 119,
    OtherPaneHeight = 120,
    OtherPaneWidth = 121,
    PaneBorderFormat = 122,
    PaneBorderIndicators = 123,
    PaneBorderLines = 124,
    PaneBorderStatus = 125,
    PaneColours = 126,
    PaneScrollbars = 127,
    PaneScrollbarsStyle = 128,
    PaneScrollbarsPosition = 129,
    PopupStyle = 130,
    PopupBorderStyle = 131,
    PopupBorderLines = 132,
    RemainOnExit = 133,
    RemainOnExitFormat = 134,
    ScrollOnClear = 135,
    SynchronizePanes = 136,
    TiledLayoutMaxColumns = 137,
    WindowActiveStyle = 138,
    WindowSize = 139,
    WindowStatusActivityStyle = 140,
    WindowStatusBellStyle = 141,
    WindowStatusLastStyle = 142,
    WindowStatusSeparator = 143,
    WrapSearch = 144,
    XtermKeys = 145,
};

enum class HookName : std::uint32_t {
    ClientAttached = 0,
    ClientDetached = 1,
    ClientSessionChanged = 2,
    SessionCreated = 3,
    SessionClosed = 4,
    SessionRenamed = 5,
    SessionWindowChanged = 6,
    WindowLinked = 7,
    WindowUnlinked = 8,
    WindowRenamed = 9,
    WindowLayoutChanged = 10,
    WindowPaneChanged = 11,
    PaneExited = 12,
    PaneModeChanged = 13,
    PasteBufferChanged = 14,
    PasteBufferDeleted = 15,
    AfterSelectWindow = 16,
    AfterSelectPane = 17,
    AfterSendKeys = 18,
    AfterSetOption = 19,
    AfterBindKey = 20,
    AfterCapturePane = 21,
    AfterCopyMode = 22,
    AfterDisplayMessage = 23,
    AfterDisplayPanes = 24,
    AfterKillPane = 25,
    AfterListBuffers = 26,
    AfterListClients = 27,
    AfterListKeys = 28,
    AfterListPanes = 29,
    AfterListSessions = 30,
    AfterListWindows = 31,
    AfterLoadBuffer = 32,
    AfterLockServer = 33,
    AfterNewSession = 34,
    AfterNewWindow = 35,
    AfterPasteBuffer = 36,
    AfterPipePane = 37,
    AfterQueue = 38,
    AfterRefreshClient = 39,
    AfterRenameSession = 40,
    AfterRenameWindow = 41,
    AfterResizePane = 42,
    AfterResizeWindow = 43,
    AfterSaveBuffer = 44,
    AfterSelectLayout = 45,
    AfterSetBuffer = 46,
    AfterSetEnvironment = 47,
    AfterSetHook = 48,
    AfterShowEnvironment = 49,
    AfterShowMessages = 50,
    AfterShowOptions = 51,
    AfterSplitWindow = 52,
    AfterUnbindKey = 53,
    AlertActivity = 54,
    AlertBell = 55,
    AlertSilence = 56,
    ClientActive = 57,
    ClientFocusIn = 58,
    ClientFocusOut = 59,
    ClientResized = 60,
    ClientLightTheme = 61,
    ClientDarkTheme = 62,
    CommandError = 63,
    PaneDied = 64,
    PaneFocusIn = 65,
    PaneFocusOut = 66,
    PaneSetClipboard = 67,
    PaneTitleChanged = 68,
    WindowResized = 69,
};

enum class LayoutName : std::uint32_t {
    MainVertical = 0,
    MainHorizontal = 1,
    EvenHorizontal = 2,
    EvenVertical = 3,
    Tiled = 4,
    MainHorizontalMirrored = 5,
    MainVerticalMirrored = 6,
};

// How set-option changes a value.
enum class SetOptionMode : std::uint32_t { Replace = 0, Append = 1 };

// How long a hook set by set-hook lives.
enum class HookLifecycle : std::uint32_t { Persistent = 0, OneShot = 1 };

constexpr std::uint32_t variant_count(OptionName) { return 146; }
constexpr std::uint32_t variant_count(HookName) { return 70; }
constexpr std::uint32_t variant_count(LayoutName) { return 7; }
constexpr std::uint32_t variant_count(SetOptionMode) { return 2; }
constexpr std::uint32_t variant_count(HookLifecycle) { return 2; }

// The option's canonical text: "default-terminal" for DefaultTerminal.
std::string_view as_str(OptionName name);

// The hook's text: "client-attached" for ClientAttached.
std::string_view as_str(HookName name);
std::optional<HookName> hook_name_from_str(std::string_view text);

// The layout's text: "main-vertical" for MainVertical.
std::string_view as_str(LayoutName name);
// Exactly one of the seven texts; otherwise Server "unknown layout: <text>".
Result<LayoutName> layout_name_from_str(std::string_view text);

std::ostream& operator<<(std::ostream& os, OptionName name);
std::ostream& operator<<(std::ostream& os, HookName name);
std::ostream& operator<<(std::ostream& os, LayoutName name);

}  // namespace zenk::proto
