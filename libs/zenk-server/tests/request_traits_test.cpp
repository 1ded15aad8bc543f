// The traits generated from the rows of requests/routes.def, against the
// lists they replaced: the read-only whitelist and its payload rules, the
// requests a connection abandons when their client goes away, the after-hook
// named by the command, and the field each request's hook target came from.
#include "requests/request_traits.hpp"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zenk/proto/request_payload.hpp"
#include "access/access_policy.hpp"

namespace zenk::server {
namespace {

using proto::HookName;
using proto::Request;
using proto::RequestKind;

// One expected row: a request kind and the four traits that route_traits must give for it. The
// table fills it by position, and since every column has a type of its own, two swapped columns do
// not compile.
struct TraitsRow {
    // The key of the row. It may occur only once in the table, which the first test checks as it
    // goes.
    RequestKind kind;
    // What a read-only client gets: the request as it is, a refusal, or an attach turned into a
    // read-only one. The values beginning with "when" depend on a flag in the payload.
    ReadOnlyPeer read_only;
    // For never and always the kind alone decides. The other values need a look at the payload:
    // in_foreground, for instance, covers RunShell and IfShell, which wait unless they run in the
    // background.
    WaitsForEver waits;
    // Empty when the command has no such hook. Kinds that are variants of one command share a
    // hook: SendKeys, SendKeysExt, PaneInput and PaneBroadcastInput all have AfterSendKeys.
    std::optional<HookName> after_hook;
    // Says which field supplies the hook's target. It is independent of after_hook: KillSession
    // has a target here but no hook, and SelectWindow has a hook but none as target.
    HookTarget hook_target;
};

// Every kind in tag order, as the separate lists had it.
constexpr TraitsRow kTodaysLists[] = {
    {RequestKind::NewSession, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterNewSession, HookTarget::session_name},
    {RequestKind::HasSession, ReadOnlyPeer::allowed, WaitsForEver::never, std::nullopt, HookTarget::payload},
    {RequestKind::KillSession, ReadOnlyPeer::refused, WaitsForEver::never, std::nullopt, HookTarget::target},
    {RequestKind::NewWindow, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterNewWindow, HookTarget::target},
    {RequestKind::KillWindow, ReadOnlyPeer::refused, WaitsForEver::never, std::nullopt, HookTarget::target},
    {RequestKind::SelectWindow, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterSelectWindow, HookTarget::none},
    {RequestKind::RenameWindow, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterRenameWindow, HookTarget::none},
    {RequestKind::NextWindow, ReadOnlyPeer::allowed, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::PreviousWindow, ReadOnlyPeer::allowed, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::LastWindow, ReadOnlyPeer::allowed, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::ListWindows, ReadOnlyPeer::allowed, WaitsForEver::never, HookName::AfterListWindows, HookTarget::target},
    {RequestKind::MoveWindow, ReadOnlyPeer::refused, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::SwapWindow, ReadOnlyPeer::refused, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::RotateWindow, ReadOnlyPeer::refused, WaitsForEver::never, std::nullopt, HookTarget::target},
    {RequestKind::SplitWindow, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterSplitWindow, HookTarget::none},
    {RequestKind::SwapPane, ReadOnlyPeer::refused, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::LastPane, ReadOnlyPeer::allowed, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::JoinPane, ReadOnlyPeer::refused, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::BreakPane, ReadOnlyPeer::refused, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::KillPane, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterKillPane, HookTarget::target},
    {RequestKind::SelectLayout, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterSelectLayout, HookTarget::none},
    {RequestKind::ResizePane, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterResizePane, HookTarget::target},
    {RequestKind::DisplayPanes, ReadOnlyPeer::allowed, WaitsForEver::never, HookName::AfterDisplayPanes, HookTarget::target},
    {RequestKind::SelectPane, ReadOnlyPeer::allowed, WaitsForEver::never, HookName::AfterSelectPane, HookTarget::none},
    {RequestKind::SelectPaneAdjacent, ReadOnlyPeer::allowed, WaitsForEver::never, HookName::AfterSelectPane, HookTarget::none},
    {RequestKind::SendKeys, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterSendKeys, HookTarget::target},
    {RequestKind::AttachSession, ReadOnlyPeer::as_read_only_attach, WaitsForEver::never, std::nullopt, HookTarget::payload},
    {RequestKind::SwitchClient, ReadOnlyPeer::own_clients, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::DetachClient, ReadOnlyPeer::own_clients, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::SetOption, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterSetOption, HookTarget::scope},
    {RequestKind::SetEnvironment, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterSetEnvironment, HookTarget::scope},
    {RequestKind::SetHook, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterSetHook, HookTarget::scope},
    {RequestKind::NextLayout, ReadOnlyPeer::allowed, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::PreviousLayout, ReadOnlyPeer::allowed, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::ShowOptions, ReadOnlyPeer::allowed, WaitsForEver::never, HookName::AfterShowOptions, HookTarget::scope},
    {RequestKind::ShowEnvironment, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterShowEnvironment, HookTarget::scope},
    {RequestKind::SetBuffer, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterSetBuffer, HookTarget::none},
    {RequestKind::ShowBuffer, ReadOnlyPeer::allowed, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::PasteBuffer, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterPasteBuffer, HookTarget::target},
    {RequestKind::ListBuffers, ReadOnlyPeer::allowed, WaitsForEver::never, HookName::AfterListBuffers, HookTarget::none},
    {RequestKind::DeleteBuffer, ReadOnlyPeer::refused, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::LoadBuffer, ReadOnlyPeer::refused, WaitsForEver::always, HookName::AfterLoadBuffer, HookTarget::none},
    {RequestKind::SaveBuffer, ReadOnlyPeer::refused, WaitsForEver::always, HookName::AfterSaveBuffer, HookTarget::none},
    {RequestKind::CapturePane, ReadOnlyPeer::when_printing, WaitsForEver::never, HookName::AfterCapturePane, HookTarget::target},
    {RequestKind::DisplayMessage, ReadOnlyPeer::allowed, WaitsForEver::never, HookName::AfterDisplayMessage, HookTarget::target},
    {RequestKind::RunShell, ReadOnlyPeer::refused, WaitsForEver::in_foreground, std::nullopt, HookTarget::none},
    {RequestKind::IfShell, ReadOnlyPeer::refused, WaitsForEver::in_foreground, std::nullopt, HookTarget::none},
    {RequestKind::WaitFor, ReadOnlyPeer::refused, WaitsForEver::while_blocked, std::nullopt, HookTarget::none},
    {RequestKind::RenameSession, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterRenameSession, HookTarget::new_name},
    {RequestKind::ListSessions, ReadOnlyPeer::allowed, WaitsForEver::never, HookName::AfterListSessions, HookTarget::none},
    {RequestKind::ListPanes, ReadOnlyPeer::allowed, WaitsForEver::never, HookName::AfterListPanes, HookTarget::target},
    {RequestKind::SourceFile, ReadOnlyPeer::refused, WaitsForEver::in_its_commands, std::nullopt, HookTarget::none},
    {RequestKind::SetOptionByName, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterSetOption, HookTarget::scope},
    {RequestKind::SetHookMutation, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterSetHook, HookTarget::scope},
    {RequestKind::ShowHooks, ReadOnlyPeer::allowed, WaitsForEver::never, std::nullopt, HookTarget::scope},
    {RequestKind::SendKeysExt, ReadOnlyPeer::refused, WaitsForEver::copy_mode_command, HookName::AfterSendKeys, HookTarget::target},
    {RequestKind::SwitchClientExt, ReadOnlyPeer::own_clients, WaitsForEver::never, std::nullopt, HookTarget::target},
    {RequestKind::BindKey, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterBindKey, HookTarget::none},
    {RequestKind::UnbindKey, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterUnbindKey, HookTarget::none},
    {RequestKind::ListKeys, ReadOnlyPeer::allowed, WaitsForEver::never, HookName::AfterListKeys, HookTarget::none},
    {RequestKind::SendPrefix, ReadOnlyPeer::refused, WaitsForEver::never, std::nullopt, HookTarget::target},
    {RequestKind::ClearHistory, ReadOnlyPeer::refused, WaitsForEver::never, std::nullopt, HookTarget::target},
    {RequestKind::CopyMode, ReadOnlyPeer::allowed, WaitsForEver::never, HookName::AfterCopyMode, HookTarget::target},
    {RequestKind::ControlMode, ReadOnlyPeer::allowed, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::ClockMode, ReadOnlyPeer::allowed, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::ShowMessages, ReadOnlyPeer::allowed, WaitsForEver::never, HookName::AfterShowMessages, HookTarget::none},
    {RequestKind::NewSessionExt, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterNewSession, HookTarget::none},
    {RequestKind::AttachSessionExt, ReadOnlyPeer::as_read_only_attach, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::SwitchClientExt2, ReadOnlyPeer::own_clients, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::SelectCustomLayout, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterSelectLayout, HookTarget::none},
    {RequestKind::SelectOldLayout, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterSelectLayout, HookTarget::none},
    {RequestKind::SpreadLayout, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterSelectLayout, HookTarget::none},
    {RequestKind::KillServer, ReadOnlyPeer::refused, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::LockServer, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterLockServer, HookTarget::none},
    {RequestKind::LockSession, ReadOnlyPeer::refused, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::LockClient, ReadOnlyPeer::refused, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::ServerAccess, ReadOnlyPeer::when_listing, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::RefreshClient, ReadOnlyPeer::own_clients, WaitsForEver::never, HookName::AfterRefreshClient, HookTarget::none},
    {RequestKind::ListClients, ReadOnlyPeer::allowed, WaitsForEver::never, HookName::AfterListClients, HookTarget::none},
    {RequestKind::SuspendClient, ReadOnlyPeer::own_clients, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::DetachClientExt, ReadOnlyPeer::own_clients, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::AttachSessionExt2, ReadOnlyPeer::as_read_only_attach, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::SwitchClientExt3, ReadOnlyPeer::own_clients, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::ResizeWindow, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterResizeWindow, HookTarget::target},
    {RequestKind::RespawnWindow, ReadOnlyPeer::refused, WaitsForEver::never, std::nullopt, HookTarget::target},
    {RequestKind::MovePane, ReadOnlyPeer::refused, WaitsForEver::never, std::nullopt, HookTarget::target},
    {RequestKind::PipePane, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterPipePane, HookTarget::target},
    {RequestKind::RespawnPane, ReadOnlyPeer::refused, WaitsForEver::never, std::nullopt, HookTarget::target},
    {RequestKind::LinkWindow, ReadOnlyPeer::refused, WaitsForEver::never, std::nullopt, HookTarget::target},
    {RequestKind::UnlinkWindow, ReadOnlyPeer::refused, WaitsForEver::never, std::nullopt, HookTarget::target},
    {RequestKind::SelectPaneMark, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterSelectPane, HookTarget::none},
    {RequestKind::ResolveTarget, ReadOnlyPeer::allowed, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::SplitWindowExt, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterSplitWindow, HookTarget::none},
    {RequestKind::Handshake, ReadOnlyPeer::allowed, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::PaneSnapshot, ReadOnlyPeer::refused, WaitsForEver::never, std::nullopt, HookTarget::payload},
    {RequestKind::SubscribePaneOutput, ReadOnlyPeer::allowed, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::UnsubscribePaneOutput, ReadOnlyPeer::allowed, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::PaneOutputCursor, ReadOnlyPeer::allowed, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::SdkWaitForOutput, ReadOnlyPeer::allowed, WaitsForEver::always, std::nullopt, HookTarget::none},
    {RequestKind::CancelSdkWait, ReadOnlyPeer::allowed, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::PaneInput, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterSendKeys, HookTarget::none},
    {RequestKind::PaneResize, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterResizePane, HookTarget::none},
    {RequestKind::PaneKill, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterKillPane, HookTarget::none},
    {RequestKind::PaneRespawn, ReadOnlyPeer::refused, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::PaneSnapshotRef, ReadOnlyPeer::allowed, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::PaneSelect, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterSelectPane, HookTarget::none},
    {RequestKind::PaneBroadcastInput, ReadOnlyPeer::refused, WaitsForEver::never, HookName::AfterSendKeys, HookTarget::none},
    {RequestKind::CreateSessionLease, ReadOnlyPeer::refused, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::RenewSessionLease, ReadOnlyPeer::refused, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::ReleaseSessionLease, ReadOnlyPeer::refused, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::SubscribePaneOutputRef, ReadOnlyPeer::allowed, WaitsForEver::never, std::nullopt, HookTarget::none},
    {RequestKind::SdkWaitForOutputRef, ReadOnlyPeer::allowed, WaitsForEver::always, std::nullopt, HookTarget::none},
};

// Compares in both directions: every row must match the generated traits, and every kind must have
// a row. Changing a route on purpose therefore means changing its row in the table as well.
TEST(RequestTraits, EveryKindHasTheTraitsOfItsRow) {
    // Collects the kinds met so far, both to catch duplicates and to count the rows at the end.
    std::set<RequestKind> seen;
    for (const auto& expected : kTodaysLists) {
        // The second part of insert's result is false if the kind was there already. The
        // expectation thus names a row that was entered twice, which the final count alone could
        // not do.
        EXPECT_TRUE(seen.insert(expected.kind).second) << expected.kind;
        // Looked up by kind and not by position, so the order of the table has no effect on the
        // result.
        const RouteTraits traits = route_traits(expected.kind);
        // The four traits are checked one by one, so that a failure shows which column differs and
        // for which kind.
        EXPECT_EQ(traits.read_only, expected.read_only) << expected.kind;
        EXPECT_EQ(traits.waits, expected.waits) << expected.kind;
        // Two optionals are equal if both are empty or both hold the same hook, so a missing hook
        // is checked like any other value.
        EXPECT_EQ(traits.after_hook, expected.after_hook) << expected.kind;
        EXPECT_EQ(traits.hook_target, expected.hook_target) << expected.kind;
    }
    // Since a set drops duplicates, this size is the number of different kinds in the table. If
    // the number of kinds grows by one and the table does not, the count is one short and the test
    // fails.
    EXPECT_EQ(seen.size(), proto::kRequestKindCount);
}

// A successful answer fires "after-" and the request's command name when
// that is a hook.
TEST(RequestTraits, TheAfterHookIsTheOneOfTheCommand) {
    // Walks the tags from 0 up to the count and so relies on their having no gaps. The table above
    // is not used, which makes this a second, independent check of the hook column.
    for (std::uint32_t tag = 0; tag < proto::kRequestKindCount; ++tag) {
        // The cast is sound only because the loop stays below the number of kinds.
        const auto kind = static_cast<RequestKind>(tag);
        // For send-keys this looks up "after-send-keys". The std::string is needed to join the two
        // parts, as a literal cannot simply be added to a name that is not a string object.
        const auto by_name = proto::hook_name_from_str("after-" + std::string(proto::command_name(kind)));
        // A name that belongs to no hook gives an empty optional, and then the row must be empty
        // too. This way a hook left out of a row is found just like a wrong one.
        EXPECT_EQ(route_traits(kind).after_hook, by_name) << kind;
    }
}

// Builds the list from the request definitions themselves, so a kind added there is covered by the
// tests below without any change here. The payloads are made from empty braces, so flags that
// default to off are off.
std::vector<Request> one_request_of_each_kind() {
    // The macro turns each entry of the included list into one element with its comma, and uses
    // only the variant's name. The elements pass through an initializer list, so a Request has to
    // be copyable.
    return {
#define ZENK_REQUEST(tag, Variant, text, Payload) Request::make<RequestKind::Variant>({}),
#include "zenk/proto/request_list.def"
    };
}

// Sends one request of each kind through the access policy as a read-only client, and lets the
// rule in its row decide what must come out.
TEST(RequestTraits, ReadOnlyPeersGetWhatTheRowSays) {
    // The loop keeps the returned vector alive to its end, so the reference stays valid throughout
    // the body.
    for (const Request& request : one_request_of_each_kind()) {
        // The expectation comes from the generated traits, whose values the first test has
        // compared with the table. This test is only about the policy acting on them.
        const ReadOnlyPeer rule = route_traits(request.kind()).read_only;
        // Yields either the request to carry out, which may differ from the one passed in, or an
        // error. The original remains available for the comparison below.
        auto result = apply_access_policy(request, AccessMode::ReadOnly);
        // There is no default branch, so a new rule needs a case of its own here; without one its
        // requests would go through this test unchecked.
        switch (rule) {
            case ReadOnlyPeer::allowed:
            // Treated like allowed at this point: the policy lets the request through unchanged,
            // and this test does not look at which client it concerns.
            case ReadOnlyPeer::own_clients:
                // An ASSERT ends the whole test and not just this round, so after a failure the
                // kinds that follow are not examined.
                ASSERT_TRUE(result.has_value()) << request.kind();
                // The comparison takes in the payload, so a policy that altered a permitted
                // request would be noticed.
                EXPECT_EQ(*result, request);
                break;
            // Neither printing nor listing without their flags.
            case ReadOnlyPeer::refused:
            // Concerns capture-pane, which is refused here because the empty payload does not ask
            // for printing.
            case ReadOnlyPeer::when_printing:
            // Concerns server-access, refused in the same way because the empty payload does not
            // ask for a listing.
            case ReadOnlyPeer::when_listing:
                // Has to come before the next line, since error() may be read only when there is
                // no value.
                ASSERT_FALSE(result.has_value()) << request.kind();
                // The three rules share one text, so a client cannot tell from it whether another
                // flag would have helped.
                EXPECT_EQ(result.error().message(), "server error: client is read-only");
                break;
            // Three kinds have this rule: AttachSession, AttachSessionExt and AttachSessionExt2.
            // The braces are there for the two local pointers.
            case ReadOnlyPeer::as_read_only_attach: {
                // The attach must be let through, but it is not compared with the original,
                // because the policy is expected to change it.
                ASSERT_TRUE(result.has_value()) << request.kind();
                // Null unless the result is of this kind. There is no such lookup for plain
                // AttachSession, so that request has to come back as one of the two extended
                // kinds.
                const auto* ext = result->get_if<RequestKind::AttachSessionExt>();
                const auto* ext2 = result->get_if<RequestKind::AttachSessionExt2>();
                // At most one of the pointers is set, as a request has a single kind. The null
                // checks come first in each half, so the flag is read only through a valid
                // pointer.
                EXPECT_TRUE((ext != nullptr && ext->read_only) || (ext2 != nullptr && ext2->read_only))
                    << request.kind();
                break;
            }
        }
    }
}

// Leaves the channel empty, since the cases that use it vary nothing but the mode.
Request waiting_for(proto::WaitForMode mode) {
    proto::WaitForRequest wait;
    wait.mode = mode;
    // The kind is named explicitly, and the payload type has to fit it.
    return Request::make<RequestKind::WaitFor>(wait);
}

// Works for any kind whose payload has a background member; another kind fails to compile. The
// tests use it for RunShell and IfShell.
template <RequestKind K>
Request in_background(bool background) {
    // RequestPayload gives the payload type that belongs to K, so the kind and the payload cannot
    // get out of step.
    proto::RequestPayload<K> payload;
    payload.background = background;
    return Request::make<K>(payload);
}

// Varies the one flag that matters to the copy_mode_command rule; the keys themselves stay at
// their default.
Request copy_mode_keys(bool copy_mode) {
    proto::SendKeysExtRequest send;
    send.copy_mode = copy_mode;
    return Request::make<RequestKind::SendKeysExt>(send);
}

// Goes through the rules that depend on the payload, with both outcomes where a flag or mode
// decides, then through some kinds with a fixed answer.
TEST(RequestTraits, WhatMayWaitForEverOnItsPayload) {
    // Wait and Lock can block on a channel, whereas Signal and Unlock do not. A shell command
    // counts as waiting only in the foreground, so background true gives false. SourceFile depends
    // on the commands it contains, and an empty payload has none that could wait.
    const struct {
        Request request;
        bool waits;
    } cases[] = {
        {waiting_for(proto::WaitForMode::Wait), true},
        {waiting_for(proto::WaitForMode::Lock), true},
        {waiting_for(proto::WaitForMode::Signal), false},
        {waiting_for(proto::WaitForMode::Unlock), false},
        {in_background<RequestKind::RunShell>(false), true},
        {in_background<RequestKind::RunShell>(true), false},
        {in_background<RequestKind::IfShell>(false), true},
        {in_background<RequestKind::IfShell>(true), false},
        {copy_mode_keys(true), true},
        {copy_mode_keys(false), false},
        {Request::make<RequestKind::SdkWaitForOutput>({}), true},
        {Request::make<RequestKind::SdkWaitForOutputRef>({}), true},
        {Request::make<RequestKind::LoadBuffer>({}), true},
        {Request::make<RequestKind::SaveBuffer>({}), true},
        {Request::make<RequestKind::SourceFile>({}), false},
        {Request::make<RequestKind::DisplayPanes>({}), false},
        {Request::make<RequestKind::SendKeys>({}), false},
        {Request::make<RequestKind::Handshake>({}), false},
    };
    // Prints the kind on failure. Several rows share a kind, so for WaitFor, RunShell, IfShell and
    // SendKeysExt the expected value in the message helps to find the row.
    for (const auto& c : cases) EXPECT_EQ(may_wait_for_ever(c.request), c.waits) << c.request.kind();
    // A kind whose row says never does not wait, whatever its payload.
    for (const Request& request : one_request_of_each_kind()) {
        // Skips the kinds with any other rule. Of these, the four marked always, namely
        // LoadBuffer, SaveBuffer, SdkWaitForOutput and SdkWaitForOutputRef, are all in the table
        // above, as are those decided by their payload.
        if (route_traits(request.kind()).waits == WaitsForEver::never) {
            // Covers the many kinds that the table does not list, each with the empty payload it
            // was built with.
            EXPECT_FALSE(may_wait_for_ever(request)) << request.kind();
        }
    }
}

}  // namespace
}  // namespace zenk::server
