// The grammars of the commands the queue parses, defined in the files of
// their command families, for the queue's command table
// (queue_command_table.cpp) to route to. Constant data.
#pragma once

#include "zenk/proto/request.hpp"
#include "queue/queue_grammar.hpp"
#include "queue/queued_split_window.hpp"

namespace zenk::server::queue {

// session_parsers.cpp
extern const QueueCommand<proto::Request> kNewSessionCommand;
// The extern is needed: a const object at namespace scope has internal linkage by default, so
// without it the routing table could not refer to the definition in another file.
extern const QueueCommand<proto::Request> kKillSessionCommand;
extern const QueueCommand<proto::Request> kAttachSessionCommand;
// The one grammar here whose route both resolves targets and accepts the command's alias.
extern const QueueCommand<proto::Request> kRenameSessionCommand;
extern const QueueCommand<proto::Request> kListSessionsCommand;
// The grammar must work with and without resolved targets: has-session and last-window have theirs
// resolved first, lock-session does not.
extern const QueueCommand<proto::Request> kSessionRequestCommand;  // has-session, last-window, lock-session
// Both commands have their targets resolved first, and the grammar has to tell them apart by the
// command name in its scope.
extern const QueueCommand<proto::Request> kWindowStepCommand;      // next-window, previous-window

// window_parsers.cpp
extern const QueueCommand<proto::Request> kKillWindowCommand;
extern const QueueCommand<proto::Request> kRenameWindowCommand;
extern const QueueCommand<proto::Request> kResizeWindowCommand;
extern const QueueCommand<proto::Request> kRotateWindowCommand;
extern const QueueCommand<proto::Request> kRespawnWindowCommand;
// select-window, last-pane, next-layout, previous-layout
extern const QueueCommand<proto::Request> kWindowRequestCommand;

// window_link_parsers.cpp
extern const QueueCommand<proto::Request> kLinkWindowCommand;
extern const QueueCommand<proto::Request> kMoveWindowCommand;
// Like the other three link commands, routed with its -s and -t values resolved before the grammar
// reads them.
extern const QueueCommand<proto::Request> kSwapWindowCommand;
extern const QueueCommand<proto::Request> kUnlinkWindowCommand;

// pane_parsers.cpp
extern const QueueCommand<proto::Request> kPipePaneCommand;
extern const QueueCommand<proto::Request> kSwapPaneCommand;
extern const QueueCommand<proto::Request> kBreakPaneCommand;
extern const QueueCommand<proto::Request> kSelectPaneCommand;
extern const QueueCommand<proto::Request> kKillPaneCommand;  // kill-pane
extern const QueueCommand<proto::Request> kRespawnPaneCommand;
// Makes a QueuedSplitWindow and not a protocol request, so a QueueRoute cannot point to it;
// split-window has a route kind of its own.
extern const QueueCommand<QueuedSplitWindow> kSplitWindowCommand;

// pane_layout_parsers.cpp
extern const QueueCommand<proto::Request> kResizePaneCommand;
// Its route resolves targets first. Without -b the command also waits for an answer, which
// waits_for_answer checks on the command list and not through this grammar.
extern const QueueCommand<proto::Request> kDisplayPanesCommand;
extern const QueueCommand<proto::Request> kSelectLayoutCommand;
extern const QueueCommand<proto::Request> kJoinPaneCommand;
// Separate from the join-pane grammar, so a change to the words of one does not reach the other.
extern const QueueCommand<proto::Request> kMovePaneCommand;

// display_parsers.cpp
extern const QueueCommand<proto::Request> kCapturePaneCommand;
extern const QueueCommand<proto::Request> kClearHistoryCommand;
// The exception in this group: its route leaves targets as written, while the others here have
// them resolved.
extern const QueueCommand<proto::Request> kShowMessagesCommand;
extern const QueueCommand<proto::Request> kDisplayMessageCommand;
extern const QueueCommand<proto::Request> kListPanesCommand;
extern const QueueCommand<proto::Request> kListWindowsCommand;

// client_parsers.cpp
extern const QueueCommand<proto::Request> kLockClientCommand;
extern const QueueCommand<proto::Request> kListClientsCommand;
extern const QueueCommand<proto::Request> kDetachClientCommand;
extern const QueueCommand<proto::Request> kServerAccessCommand;
// The only client command here whose route resolves targets before the words are read.
extern const QueueCommand<proto::Request> kSwitchClientCommand;
extern const QueueCommand<proto::Request> kRefreshClientCommand;
extern const QueueCommand<proto::Request> kSuspendClientCommand;

// wait_for_parser.cpp
extern const QueueCommand<proto::Request> kWaitForCommand;

// buffer_parsers.cpp
extern const QueueCommand<proto::Request> kSetBufferCommand;
extern const QueueCommand<proto::Request> kLoadBufferCommand;
extern const QueueCommand<proto::Request> kSaveBufferCommand;
extern const QueueCommand<proto::Request> kShowBufferCommand;
extern const QueueCommand<proto::Request> kDeleteBufferCommand;
extern const QueueCommand<proto::Request> kListBuffersCommand;
// The only buffer command here with targets resolved first; the others leave their words to the
// grammar alone.
extern const QueueCommand<proto::Request> kPasteBufferCommand;

// script_parsers.cpp
extern const QueueCommand<proto::Request> kRunShellCommand;

// option_env_hook_parsers.cpp
extern const QueueCommand<proto::Request> kSetOptionCommand;
extern const QueueCommand<proto::Request> kSetWindowOptionCommand;
extern const QueueCommand<proto::Request> kShowOptionsCommand;
extern const QueueCommand<proto::Request> kShowWindowOptionsCommand;
extern const QueueCommand<proto::Request> kSetEnvironmentCommand;
extern const QueueCommand<proto::Request> kShowEnvironmentCommand;
extern const QueueCommand<proto::Request> kSetHookCommand;
// All eight option, environment and hook grammars are routed with their targets resolved first.
extern const QueueCommand<proto::Request> kShowHooksCommand;

// key_parsers.cpp
extern const QueueCommand<proto::Request> kBindKeyCommand;
extern const QueueCommand<proto::Request> kListKeysCommand;
extern const QueueCommand<proto::Request> kUnbindKeyCommand;
extern const QueueCommand<proto::Request> kSendPrefixCommand;
// send-keys and send-prefix have their targets resolved first, while the three binding commands
// above do not.
extern const QueueCommand<proto::Request> kSendKeysCommand;

// mode_parsers.cpp
extern const QueueCommand<proto::Request> kCopyModeCommand;
extern const QueueCommand<proto::Request> kClockModeCommand;

}  // namespace zenk::server::queue
