/*
 * Builds, at compile time, one route per command and a hash table from queued names to those
 * routes, then answers lookups from that constant data. route_of fills kRoutes by command index,
 * kQueueNames gathers the full names and the accepted aliases with those indexes, and
 * kQueueNameTable points into the sorted names. A lookup hashes the name, probes the slots,
 * compares the text and returns the command with its route. The tables must stay in this order,
 * since the later ones are computed from the earlier ones.
 */
#include "queue/queue_command_table.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "queue_commands.hpp"
#include "zenk/proto/request_payload.hpp"

namespace zenk::server::queue {
namespace {

using Kind = QueueRoute::Kind;

// kill-server and lock-server take no word at all.
proto::Result<proto::Request> finish_server_command(QueueWords&, const QueueScope& scope) {
    // One grammar serves both commands, so the request is chosen by the command name in the scope,
    // which has to be the full name to match here.
    if (scope.command == "kill-server") return proto::Request::make<proto::RequestKind::KillServer>(proto::NoPayload{});
    if (scope.command == "lock-server") return proto::Request::make<proto::RequestKind::LockServer>(proto::NoPayload{});
    return std::unexpected(proto::ZenkError::server("unsupported command in queue: " + std::string(scope.command)));
}

// With DoubleDash::plain the reader does not consume "--" as the end of the flags; it is treated
// as any other word, and these commands take none.
constexpr QueueCommand<proto::Request> kServerCommand{strict({}).with_double_dash(DoubleDash::plain),
                                                      finish_server_command};

// Only the grammar's address is stored. That is a constant expression even though the object
// itself is defined in another file, so the routes can still be computed at compile time.
constexpr QueueRoute parsed(const QueueCommand<proto::Request>& command) { return {Kind::request, &command}; }
// The third field is resolves_targets: -s and -t values are looked up in the store before the
// grammar reads them, where parsed() leaves them as written.
constexpr QueueRoute resolved(const QueueCommand<proto::Request>& command) { return {Kind::request, &command, true}; }
constexpr QueueRoute kModeTree{Kind::mode_tree};
// No request grammar and no target resolution, but the alias counts as a queue name.
constexpr QueueRoute kOverlay{Kind::overlay, nullptr, false, true};
// No grammar yet; those whose targets the queue resolves still fail on a
// target that does not resolve first.
constexpr QueueRoute kUnparsed{Kind::unparsed};
constexpr QueueRoute kUnparsedResolved{Kind::unparsed, nullptr, true};

// Every command of the command table has a case: a command added to the
// table without one stops the constant evaluation of kRoutes below.
constexpr QueueRoute route_of(proto::CommandId command) {
    using C = proto::CommandId;
    // There is deliberately no default case: one would give a newly added command a route silently
    // and so defeat the compile-time check.
    switch (command) {
        case C::AttachSession: return parsed(kAttachSessionCommand);
        case C::BindKey: return parsed(kBindKeyCommand);
        case C::BreakPane: return resolved(kBreakPaneCommand);
        case C::CapturePane: return resolved(kCapturePaneCommand);
        case C::ChooseBuffer: return kModeTree;
        case C::ChooseClient: return kModeTree;
        case C::ChooseTree: return kModeTree;
        case C::ClearHistory: return resolved(kClearHistoryCommand);
        case C::ClearPromptHistory: return {Kind::prompt_history};
        case C::ClockMode: return resolved(kClockModeCommand);
        case C::CommandPrompt: return {Kind::command_prompt};
        case C::ConfirmBefore: return {Kind::confirm_before, nullptr, false, true};
        case C::CopyMode: return resolved(kCopyModeCommand);
        case C::CustomizeMode: return kModeTree;
        case C::DeleteBuffer: return parsed(kDeleteBufferCommand);
        case C::DetachClient: return parsed(kDetachClientCommand);
        case C::DisplayMenu: return kOverlay;
        case C::DisplayMessage: return resolved(kDisplayMessageCommand);
        case C::DisplayPopup: return kOverlay;
        case C::DisplayPanes: return resolved(kDisplayPanesCommand);
        case C::FindWindow: return kModeTree;
        case C::HasSession: return resolved(kSessionRequestCommand);
        case C::IfShell: return {Kind::if_shell};
        case C::JoinPane: return resolved(kJoinPaneCommand);
        case C::KillPane: return resolved(kKillPaneCommand);
        case C::KillServer: return parsed(kServerCommand);
        case C::KillSession: return resolved(kKillSessionCommand);
        case C::KillWindow: return resolved(kKillWindowCommand);
        case C::LastPane: return resolved(kWindowRequestCommand);
        case C::LastWindow: return resolved(kSessionRequestCommand);
        case C::LinkWindow: return resolved(kLinkWindowCommand);
        case C::ListBuffers: return parsed(kListBuffersCommand);
        case C::ListClients: return parsed(kListClientsCommand);
        case C::ListCommands: return kUnparsed;
        case C::ListKeys: return parsed(kListKeysCommand);
        case C::ListPanes: return resolved(kListPanesCommand);
        case C::ListSessions: return parsed(kListSessionsCommand);
        case C::ListWindows: return resolved(kListWindowsCommand);
        case C::LoadBuffer: return parsed(kLoadBufferCommand);
        case C::LockClient: return parsed(kLockClientCommand);
        case C::LockServer: return parsed(kServerCommand);
        // Shares its grammar with has-session and last-window, yet its target is not resolved
        // first. That choice belongs to the route, so one grammar can be used both ways.
        case C::LockSession: return parsed(kSessionRequestCommand);
        case C::MovePane: return resolved(kMovePaneCommand);
        case C::MoveWindow: return resolved(kMoveWindowCommand);
        case C::NewSession: return parsed(kNewSessionCommand);
        case C::NewWindow: return {Kind::new_window};
        case C::NextLayout: return resolved(kWindowRequestCommand);
        case C::NextWindow: return resolved(kWindowStepCommand);
        case C::PasteBuffer: return resolved(kPasteBufferCommand);
        case C::PipePane: return resolved(kPipePaneCommand);
        case C::PreviousLayout: return resolved(kWindowRequestCommand);
        case C::PreviousWindow: return resolved(kWindowStepCommand);
        case C::RefreshClient: return parsed(kRefreshClientCommand);
        // Written out because neither helper sets both flags: targets are resolved, and the alias
        // is accepted as well as the full name.
        case C::RenameSession: return {Kind::request, &kRenameSessionCommand, true, true};
        case C::RenameWindow: return resolved(kRenameWindowCommand);
        case C::ResizePane: return resolved(kResizePaneCommand);
        case C::ResizeWindow: return resolved(kResizeWindowCommand);
        case C::RespawnPane: return resolved(kRespawnPaneCommand);
        case C::RespawnWindow: return resolved(kRespawnWindowCommand);
        case C::RotateWindow: return resolved(kRotateWindowCommand);
        case C::RunShell: return resolved(kRunShellCommand);
        case C::SaveBuffer: return parsed(kSaveBufferCommand);
        case C::SelectLayout: return resolved(kSelectLayoutCommand);
        case C::SelectPane: return resolved(kSelectPaneCommand);
        case C::SelectWindow: return resolved(kWindowRequestCommand);
        case C::SendKeys: return resolved(kSendKeysCommand);
        case C::SendPrefix: return resolved(kSendPrefixCommand);
        case C::ServerAccess: return parsed(kServerAccessCommand);
        case C::SetBuffer: return parsed(kSetBufferCommand);
        case C::SetEnvironment: return resolved(kSetEnvironmentCommand);
        case C::SetHook: return resolved(kSetHookCommand);
        case C::SetOption: return resolved(kSetOptionCommand);
        case C::SetWindowOption: return resolved(kSetWindowOptionCommand);
        case C::ShowBuffer: return parsed(kShowBufferCommand);
        case C::ShowEnvironment: return resolved(kShowEnvironmentCommand);
        case C::ShowHooks: return resolved(kShowHooksCommand);
        case C::ShowMessages: return parsed(kShowMessagesCommand);
        case C::ShowOptions: return resolved(kShowOptionsCommand);
        case C::ShowPromptHistory: return {Kind::prompt_history};
        case C::ShowWindowOptions: return resolved(kShowWindowOptionsCommand);
        case C::SourceFile: return {Kind::source_file};
        // The command pointer stays null because the split-window grammar makes a
        // QueuedSplitWindow, which a pointer to a proto::Request grammar cannot hold.
        case C::SplitWindow: return {Kind::split_window, nullptr, true};
        case C::StartServer: return {Kind::start_server};
        case C::SuspendClient: return parsed(kSuspendClientCommand);
        case C::SwapPane: return resolved(kSwapPaneCommand);
        case C::SwapWindow: return resolved(kSwapWindowCommand);
        case C::SwitchClient: return resolved(kSwitchClientCommand);
        case C::UnbindKey: return parsed(kUnbindKeyCommand);
        case C::UnlinkWindow: return resolved(kUnlinkWindowCommand);
        case C::WaitFor: return parsed(kWaitForCommand);
    }
}

// Entry i is the route of command_at(i). queue_route indexes by the enumerator's value instead, so
// the two orders have to agree.
constexpr auto kRoutes = [] {
    std::array<QueueRoute, proto::kCommandCount> routes{};
    for (std::size_t i = 0; i < routes.size(); ++i) routes[i] = route_of(proto::command_at(i));
    return routes;
}();

// Every name the queue knows a command by (the full names, and the aliases
// the routes accept) in byte order, for a binary search: the queue looks a
// name up for every command it runs.
struct QueueName {
    std::string_view name;
    // The command's place in kRoutes, also valid for command_at. An alias carries the same index
    // as its full name, so both lead to one route.
    std::size_t index = 0;
};

// The size of kQueueNames must be a constant, so the names are counted before they are gathered.
// The condition here must match the one used there: too low a count would overrun the array, too
// high a count would leave blank names in it.
constexpr std::size_t kQueueNameCount = [] {
    std::size_t count = kRoutes.size();
    for (std::size_t i = 0; i < kRoutes.size(); ++i) {
        if (kRoutes[i].short_name && !proto::command_alias(proto::command_at(i)).empty()) ++count;
    }
    return count;
}();

constexpr auto kQueueNames = [] {
    std::array<QueueName, kQueueNameCount> names{};
    std::size_t next = 0;
    for (std::size_t i = 0; i < kRoutes.size(); ++i) {
        names[next++] = {proto::command_name(proto::command_at(i)), i};
        const std::string_view alias = proto::command_alias(proto::command_at(i));
        if (kRoutes[i].short_name && !alias.empty()) names[next++] = {alias, i};
    }
    // Sorting must come before kQueueNameTable is built, because that table stores positions in
    // the sorted order.
    std::sort(names.begin(), names.end(), [](const QueueName& a, const QueueName& b) { return a.name < b.name; });
    return names;
}();

// One name, one command.
static_assert(std::adjacent_find(kQueueNames.begin(), kQueueNames.end(), [](const QueueName& a, const QueueName& b) {
                  // Equal names are neighbours after the sort, so comparing adjacent pairs finds
                  // any duplicate. A duplicate would hide one of the two commands, since a lookup
                  // stops at the first match.
                  return a.name == b.name;
              }) == kQueueNames.end());

// The names by a hash of their text: an open-addressed table, filled at
// compile time, holding each name's place in kQueueNames plus one (zero is
// an empty slot).
constexpr std::uint32_t queue_name_hash(std::string_view name) {
    // This is the 32-bit FNV-1a hash. Unsigned arithmetic wraps, so the multiplication is well
    // defined, also in constant evaluation.
    std::uint32_t hash = 2166136261u;
    for (const char c : name) {
        // The cast keeps a byte of 0x80 or above from being sign-extended, so the hash does not
        // depend on whether char is signed.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

constexpr std::size_t kQueueNameSlots = 512;
// A power of two lets a mask stand in for the remainder: after slot 511, (511 + 1) & 511 is 0.
// Keeping at least half of the slots empty ensures that a probe for an unknown name ends, and
// keeps probes short.
static_assert(kQueueNames.size() * 2 <= kQueueNameSlots && (kQueueNameSlots & (kQueueNameSlots - 1)) == 0);

constexpr auto kQueueNameTable = [] {
    std::array<std::uint16_t, kQueueNameSlots> slots{};
    for (std::size_t i = 0; i < kQueueNames.size(); ++i) {
        std::size_t slot = queue_name_hash(kQueueNames[i].name) & (kQueueNameSlots - 1);
        while (slots[slot] != 0) slot = (slot + 1) & (kQueueNameSlots - 1);
        // Stored plus one so that the first name is not taken for an empty slot. At most 256 names
        // pass the check above, so the value fits in 16 bits.
        slots[slot] = static_cast<std::uint16_t>(i + 1);
    }
    return slots;
}();

}  // namespace

// The index is not range-checked, so the value must be a real enumerator. The reference is to
// constant data and stays valid for the whole run.
const QueueRoute& queue_route(proto::CommandId command) { return kRoutes[static_cast<std::size_t>(command)]; }

std::optional<QueueCommandEntry> find_queue_command(std::string_view name) {
    // The loop needs no end condition because the table has empty slots. It must step exactly as
    // the filling loop does, or names moved on by a collision would be missed.
    for (std::size_t slot = queue_name_hash(name) & (kQueueNameSlots - 1);; slot = (slot + 1) & (kQueueNameSlots - 1)) {
        const std::uint16_t held = kQueueNameTable[slot];
        // An empty slot proves the name absent: had it been added, it would have been placed here
        // or earlier in the probe.
        if (held == 0) return std::nullopt;
        const QueueName& found = kQueueNames[held - 1];
        // Different names can share a slot, so the text decides and not the hash.
        if (found.name == name) return QueueCommandEntry{proto::command_at(found.index), kRoutes[found.index]};
    }
}

bool queue_resolves_targets(std::string_view name) {
    // An unknown name gives false, the same answer as a known command whose targets are left as
    // written.
    const auto entry = find_queue_command(name);
    return entry && entry->route.resolves_targets;
}

}  // namespace zenk::server::queue
