/*
 * Pins the message text of the errors, their typed accessors and their equality. Errors are built
 * through the named factories, and the tests then read them back as text, by kind or field by
 * field. The texts are compared whole, so a changed word or space fails.
 */
#include "zenk/proto/error.hpp"

#include <gtest/gtest.h>

#include "zenk/proto/identity.hpp"

namespace zenk::proto {
namespace {

// Used unchecked, so the text must be one that `make` accepts.
SessionName name(std::string_view text) { return *SessionName::make(text); }

struct MessageCase {
    ZenkError error;
    std::string text;
};

TEST(ProtoError, MessageTextOfEveryKind) {
    // `message` and `spawn_failed` give their text bare, while most others put a fixed phrase
    // before it. Capabilities are joined with a comma and a space, and an empty list leaves the
    // sentence ending in the space after its colon. A missing pane is shown as part of a target:
    // session "work" and pane 4 give `work:%4`.
    const std::vector<MessageCase> cases = {
        {ZenkError::empty_session_name(), "invalid session name: session names must be non-empty"},
        {ZenkError::invalid_session_name_character(),
         "invalid session name: session names must not contain ':' or '.'"},
        {ZenkError::invalid_target("work:", "bad"), "invalid target 'work:': bad"},
        {ZenkError::unknown_command("frob"), "unknown command: frob"},
        {ZenkError::duplicate_session("a"), "duplicate session: a"},
        {ZenkError::session_not_found("a"), "session not found: a"},
        {ZenkError::server("unknown layout: x"), "server error: unknown layout: x"},
        {ZenkError::message("plain text"), "plain text"},
        {ZenkError::invalid_set_option("nope"), "invalid set-option request: nope"},
        {ZenkError::frame_too_large(1048577, 1048576), "codec frame length 1048577 exceeds maximum 1048576"},
        {ZenkError::empty_frame(), "codec frame payloads must not be empty"},
        // The leading zero of the byte is kept, digits are lower case.
        {ZenkError::bad_frame_magic(0x07), "bad ZENK frame magic: expected 0x5A, got 0x07"},
        {ZenkError::bad_frame_magic(0xAB), "bad ZENK frame magic: expected 0x5A, got 0xab"},
        {ZenkError::unsupported_wire_version(1, 2, 3), "unsupported ZENK wire version 1; supported range is 2..=3"},
        {ZenkError::unsupported_capability("x.y", {"a", "b", "c"}),
         "unsupported ZENK capability `x.y`; supported capabilities: a, b, c"},
        {ZenkError::unsupported_capability("x", {}), "unsupported ZENK capability `x`; supported capabilities: "},
        {ZenkError::incomplete_frame(4, 2), "incomplete frame: expected 4 payload bytes, received 2"},
        {ZenkError::encode("boom"), "failed to encode frame payload: boom"},
        {ZenkError::decode("io error: unexpected end of file"),
         "failed to decode frame payload: io error: unexpected end of file"},
        {ZenkError::pane_not_found(name("work"), PaneId{4}),
         "invalid target 'work:%4': pane id does not exist in session"},
        {ZenkError::process_still_running(), "pane still active; use -k to force respawn"},
        {ZenkError::spawn_failed("exec failed"), "exec failed"},
        {ZenkError::owned_session_lease_lost(name("w")), "owned session lease lost for w"},
        {ZenkError::empty_process_command(), "process command must not be empty"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

TEST(ProtoError, KindsAndFieldsAreTyped) {
    auto e = ZenkError::unsupported_wire_version(7, 1, 1);
    EXPECT_EQ(e.kind(), ZenkError::Kind::UnsupportedWireVersion);
    // The arguments are the version received, then the lowest and the highest supported.
    EXPECT_EQ(e.got(), 7u);
    EXPECT_EQ(e.minimum(), 1u);
    EXPECT_EQ(e.maximum(), 1u);

    auto t = ZenkError::frame_too_large(10, 5);
    EXPECT_EQ(t.length(), 10u);
    // `maximum` serves two kinds: here it is the length limit, above it was the highest version.
    EXPECT_EQ(t.maximum(), 5u);

    auto p = ZenkError::pane_not_found(name("a.b"), PaneId{9});
    // The dot was replaced when the name was made, so the error holds the cleaned name, not the
    // text first given.
    EXPECT_EQ(p.session_name(), "a_b");
    EXPECT_EQ(p.pane_id(), PaneId{9});

    // An empty command shares its kind with other spawn failures; the kind alone does not tell
    // them apart.
    EXPECT_EQ(ZenkError::empty_process_command().kind(), ZenkError::Kind::SpawnFailed);
}

TEST(ProtoError, EqualityComparesKindAndFields) {
    EXPECT_EQ(ZenkError::server("x"), ZenkError::server("x"));
    // Equal text is not enough: the kind has to match as well.
    EXPECT_NE(ZenkError::server("x"), ZenkError::message("x"));
    EXPECT_NE(ZenkError::server("x"), ZenkError::server("y"));
    // Only the second field differs, so comparing the first alone would miss it.
    EXPECT_NE(ZenkError::invalid_target("a", "r"), ZenkError::invalid_target("a", "s"));
}

}  // namespace
}  // namespace zenk::proto
