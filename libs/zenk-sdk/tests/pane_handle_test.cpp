// The pane handle against the scripted fake server: input requests by slot
// and by id, resizing to a size, the records and the screen it reads.
#include <functional>
#include <gtest/gtest.h>

#include "handle_test_support.hpp"
#include "transport_samples.hpp"
#include "zenk/sdk/pane.hpp"
#include "zenk/sdk/session.hpp"

namespace zenk::sdk {
namespace {

using namespace testing;
using proto::RequestKind;
using Adjustment = proto::ResizePaneAdjustment;

const proto::SessionName kW = *proto::SessionName::make("w");
// Names the same pane as kSlot, w:0.1, in the form the requests carry; kSlot is what the handles
// are built from.
const proto::PaneTarget kTarget{kW, 0, 1};
const PaneRef kSlot{kW, 0, 1};
const std::string kHintLine = "\nhint: " + std::string(kProtocolHint);

using PaneStep = std::function<asio::awaitable<Result<void>>(const Pane&)>;

// Runs `step` on the slot handle w:0.1 (or the same pane by id 4), keeping
// its outcome's text ("" for success).
std::vector<proto::Request> run_on_pane(std::vector<proto::Response> answers, bool by_id, const PaneStep& step,
                                        std::string& outcome) {
    // The closure holds `step` and `outcome` by reference, so both have to outlive the scripted
    // run; the callers keep them in their own scope.
    return run_scripted(std::move(answers), [&](Zenk zenk) -> asio::awaitable<void> {
        Pane pane(kSlot, *zenk.transport());
        // Turning the slot handle into an id handle is a plain call that sends nothing, so the
        // scripts need no answer for it.
        if (by_id) pane = pane.by_id(proto::PaneId{4});
        auto done = co_await step(pane);
        outcome = done ? "" : done.error().message();
    });
}

// The step owns a copy of its text, because it runs inside the scripted server long after this
// function has returned.
PaneStep text_step(std::string text) {
    return [text](const Pane& pane) { return pane.send_text(text); };
}

PaneStep key_step(std::string key) {
    return [key](const Pane& pane) { return pane.send_key(key); };
}

// Literal text to a slot goes out as the extended request with `literal` set, while a key to a
// slot uses the plain SendKeysRequest. By id, both share PaneInputRequest and differ in its last
// flag.
proto::Request ext_text(std::string text) {
    proto::SendKeysExtRequest request;
    request.target = kTarget;
    request.keys = {std::move(text)};
    request.literal = true;
    return proto::Request::from(std::move(request));
}

// The id travels together with its session name, not alone.
proto::PaneTargetRef by_id_ref() { return proto::PaneTargetRef{proto::PaneTargetRef::Id{kW, proto::PaneId{4}}}; }

TEST(SdkPaneInput, RequestsBySlotAndById) {
    struct Case {
        std::string name;
        bool by_id;
        PaneStep step;
        proto::Response answer;
        proto::Request want;
    };
    // Each row pairs one handle call with the exact request it has to produce. Empty text is still
    // sent as a request with one empty string, not skipped.
    const Case cases[] = {
        {"text by slot", false, text_step("echo ok"), send_keys_answer(), ext_text("echo ok")},
        {"empty text by slot", false, text_step(""), send_keys_answer(), ext_text("")},
        {"key by slot", false, key_step("Enter"), send_keys_answer(),
         proto::Request::from(proto::SendKeysRequest{kTarget, {"Enter"}})},
        {"title by slot", false, [](const Pane& p) { return p.set_title("corvane sh"); }, select_pane_answer(),
         proto::Request::make<RequestKind::SelectPane>(proto::SelectPaneRequest{kTarget, "corvane sh"})},
        {"resize by slot", false, [](const Pane& p) { return p.request_resize_pane(Adjustment{Adjustment::Zoom{}}); },
         resize_pane_answer(),
         proto::Request::make<RequestKind::ResizePane>(
             proto::ResizePaneRequest{kTarget, Adjustment{Adjustment::Zoom{}}})},
        {"text by id", true, text_step("echo ok"), send_keys_answer(),
         proto::Request::from(proto::PaneInputRequest{by_id_ref(), {"echo ok"}, true})},
        {"key by id", true, key_step("C-c"), send_keys_answer(),
         proto::Request::from(proto::PaneInputRequest{by_id_ref(), {"C-c"}, false})},
        {"title by id", true, [](const Pane& p) { return p.set_title("t"); }, select_pane_answer(),
         proto::Request::from(proto::PaneSelectRequest{by_id_ref(), "t"})},
        {"resize by id", true,
         [](const Pane& p) { return p.request_resize_pane(Adjustment{Adjustment::AbsoluteWidth{7}}); },
         resize_pane_answer(),
         proto::Request::from(proto::PaneResizeRequest{by_id_ref(), Adjustment{Adjustment::AbsoluteWidth{7}}})},
    };
    for (const auto& c : cases) {
        std::vector<proto::Response> answers;
        // The scripted answers are given out in order, so the handshake's answer has to come
        // before that of the input request.
        if (c.by_id) answers.push_back(handshake_answer(1, kAllCapabilities));
        answers.push_back(c.answer);
        std::string outcome;
        auto seen = run_on_pane(answers, c.by_id, c.step, outcome);
        EXPECT_EQ(outcome, "") << c.name;
        // Equal sizes mean that no extra request was sent and no answer was left over; this also
        // keeps front() and back() below off an empty vector.
        ASSERT_EQ(seen.size(), answers.size()) << c.name;
        // A by-id handle checks the capability first.
        EXPECT_EQ(is_sdk_handshake(seen.front()), c.by_id) << c.name;
        EXPECT_EQ(seen.back(), c.want) << c.name;
    }
}

TEST(SdkPaneInput, ByIdWithoutTheCapabilitySendsNothing) {
    std::string outcome;
    // The daemon advertises a single capability, which is not the one needed, so the call ends
    // after the handshake and the text never goes out.
    auto seen = run_on_pane({handshake_answer(1, {"protocol.capabilities"})}, true, text_step("x"), outcome);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(outcome,
              "unsupported feature `sdk.pane.by_id`\nhint: connect to a zenk daemon that advertises capability "
              "`sdk.pane.by_id`; supported capabilities: protocol.capabilities");
}

TEST(SdkPaneInput, AnswerOfAnotherVariantIsUnexpected) {
    std::string outcome;
    // The broadcast answer prints under the name `send-keys` as well, so the message names the
    // same kind twice although the answer is of another variant.
    run_on_pane({proto::Response::from(proto::PaneBroadcastInputResponse{})}, false, text_step("x"), outcome);
    EXPECT_EQ(
        outcome,
        "zenk protocol error: server error: zenk daemon sent `send-keys` response for `send-keys` request" + kHintLine);
}

TEST(SdkPaneInput, ServerErrorIsReturned) {
    std::string outcome;
    // When sending input, a missing session is reported to the caller. The size query of a resize
    // treats the same error as a pane that is gone.
    run_on_pane({error_answer(proto::ZenkError::session_not_found("w"))}, false, key_step("Enter"), outcome);
    EXPECT_EQ(outcome, "zenk protocol error: session not found: w" + kHintLine);
}

TEST(SdkPaneInput, InvalidTargetsThatMeanGone) {
    const std::string pane = "pane index does not exist in session";
    const std::string window = "window index does not exist in session";
    struct Case {
        std::string target, reason;
        bool gone;
    };
    // The target has to name the slot itself (w:0.1) or its window (w:0), and either reason fits
    // either form. Another window, pane or session, the bare session name, or an unknown reason
    // does not mean that this pane is gone.
    const Case cases[] = {
        {"w:0.1", pane, true}, {"w:0", pane, true},    {"w:0.1", window, true}, {"w:0", window, true},
        {"w:1", pane, false},  {"w:0.2", pane, false}, {"x:0.1", pane, false},  {"w:0.1", "other reason", false},
        {"w", window, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matches_invalid_target(kSlot, c.target, c.reason), c.gone) << c.target << " " << c.reason;
    }
    // A missing session counts just when it is the handle's own: the same error for "x" is an
    // ordinary failure, and so is a server error whose text happens to be "w".
    EXPECT_TRUE(is_gone_error(Error::protocol(proto::ZenkError::session_not_found("w")), kSlot));
    EXPECT_FALSE(is_gone_error(Error::protocol(proto::ZenkError::session_not_found("x")), kSlot));
    EXPECT_FALSE(is_gone_error(Error::protocol(proto::ZenkError::server("w")), kSlot));
}

// Resizing to a size: one size query (the details line of a slot handle),
// the pane list of its window when a side differs, then only the requests
// the difference needs, width first.
TEST(SdkPaneResize, RequestsTheDifferenceNeeds) {
    // Pane %4 sits in the slot 0:1 with %3 beside it, so it can be resized without touching the
    // window.
    const auto two_panes = text_answer(proto::ResponseKind::ListPanes, "0:0:%3\n0:1:%4\n");
    const auto session_gone = error_answer(proto::ZenkError::session_not_found("w"));
    auto width = [](std::uint16_t cols) {
        return proto::Request::make<RequestKind::ResizePane>(
            proto::ResizePaneRequest{kTarget, Adjustment{Adjustment::AbsoluteWidth{cols}}});
    };
    auto height = [](std::uint16_t rows) {
        return proto::Request::make<RequestKind::ResizePane>(
            proto::ResizePaneRequest{kTarget, Adjustment{Adjustment::AbsoluteHeight{rows}}});
    };
    struct Case {
        std::string name;
        TerminalSize wanted;
        // One answer per expected request, queries included; the test checks that the script is
        // used up exactly.
        std::vector<proto::Response> answers;
        std::vector<proto::Request> resizes;  // the requests after the queries
        std::string outcome;
    };
    // With 80x24 on the server, a wish for 100x30 sends width 100 and then height 30, and a wish
    // for 80x30 sends the height alone. An equal size skips the pane list but still sends a NoOp.
    // The lone pane needs one window request that carries both sides. The gone case needs three
    // error answers: for the details, for the pane list and for the width request, whose failure
    // keeps the height from being sent.
    const Case cases[] = {
        {"same size",
         {80, 24},
         {display_answer(details_line(80, 24)), resize_pane_answer()},
         {proto::Request::make<RequestKind::ResizePane>(
             proto::ResizePaneRequest{kTarget, Adjustment{Adjustment::NoOp{}}})},
         ""},
        {"height only",
         {80, 30},
         {display_answer(details_line(80, 24)), two_panes, resize_pane_answer()},
         {height(30)},
         ""},
        {"width only",
         {100, 24},
         {display_answer(details_line(80, 24)), two_panes, resize_pane_answer()},
         {width(100)},
         ""},
        {"both",
         {100, 30},
         {display_answer(details_line(80, 24)), two_panes, resize_pane_answer(), resize_pane_answer()},
         {width(100), height(30)},
         ""},
        {"failed width ends it",
         {100, 30},
         {display_answer(details_line(80, 24)), two_panes, error_answer(proto::ZenkError::server("no"))},
         {width(100)},
         "zenk protocol error: server error: no" + kHintLine},
        // A lone pane fills its window: the window is resized instead.
        {"lone pane",
         {100, 30},
         {display_answer(details_line(160, 50)), text_answer(proto::ResponseKind::ListPanes, "0:1:%4\n"),
          resize_window_answer()},
         {proto::Request::from(proto::ResizeWindowRequest{proto::WindowTarget{kW, 0}, 100, 30, std::nullopt})},
         ""},
        // Gone reads as 0 by 0; the width request then meets the server's error.
        {"gone",
         {100, 30},
         {session_gone, session_gone, session_gone},
         {width(100)},
         "zenk protocol error: session not found: w" + kHintLine},
    };
    for (const auto& c : cases) {
        std::string outcome;
        const TerminalSize wanted = c.wanted;
        auto seen = run_on_pane(
            c.answers, false, [wanted](const Pane& p) { return p.resize_to_size(wanted); }, outcome);
        EXPECT_EQ(outcome, c.outcome) << c.name;
        // Has to hold before the tail is cut off below, since stepping back further than the
        // vector is long would be undefined.
        ASSERT_GE(seen.size(), c.resizes.size()) << c.name;
        ASSERT_EQ(seen.size(), c.answers.size()) << c.name;
        EXPECT_EQ(seen.front().kind(), RequestKind::DisplayMessage) << c.name;
        // One request more than the resizes is the size query alone. Anything beyond that has to
        // be the pane list: "both" sees 4 requests with 2 resizes, while "same size" sees 2 with 1
        // and skips this check.
        if (seen.size() > c.resizes.size() + 1) {
            EXPECT_EQ(seen[1].kind(), RequestKind::ListPanes) << c.name;
        }
        EXPECT_EQ(std::vector<proto::Request>(seen.end() - c.resizes.size(), seen.end()), c.resizes) << c.name;
    }
}

TEST(SdkPaneResize, ByIdReadsTheSizeOffASnapshotAndResizesById) {
    const auto panes = text_answer(proto::ResponseKind::ListPanes, "0:0:%3\n0:1:%4\n");
    std::string outcome;
    // The script shows the whole path by id: a pane list, the handshake, the snapshot, two more
    // pane lists, then the resize. The handshake appears once although two requests by id follow
    // it, so its result is kept for the second.
    auto seen = run_on_pane(
        {panes, handshake_answer(1, kAllCapabilities), snapshot_answer(80, 24, 80 * 24), panes, panes,
         resize_pane_answer()},
        true,
        [](const Pane& p) {
            return p.resize_to_size({100, 24});
        },
        outcome);
    EXPECT_EQ(outcome, "");
    ASSERT_EQ(seen.size(), 6u);
    // The current size is the snapshot's 80x24, with the 1920 cells that shape requires, and not a
    // details line as for a slot. Only the width differs from the wanted 100x24, so a single
    // resize follows.
    EXPECT_EQ(seen[2], proto::Request::from(proto::PaneSnapshotRefRequest{by_id_ref()}));
    // The window the id is in now, not the handle's hint.
    EXPECT_EQ(seen[4], proto::Request::from(proto::ListPanesRequest{kW, 0u, std::string(info::kPaneListFormat)}));
    EXPECT_EQ(seen[5],
              proto::Request::from(proto::PaneResizeRequest{by_id_ref(), Adjustment{Adjustment::AbsoluteWidth{100}}}));
}

}  // namespace
}  // namespace zenk::sdk
