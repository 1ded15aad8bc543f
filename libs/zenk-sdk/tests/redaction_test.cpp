/*
 * Checks that values from `NAME=value` environment entries are replaced by the marker in plain
 * texts and inside SDK errors. The message table runs whole texts through every entry, the helper
 * test calls the two replacing steps directly, and the error table builds one error per case and
 * compares its full message after redaction. R is the marker as a string, so that the expected
 * texts can be put together with `+`.
 */
#include "zenk/sdk/redaction.hpp"

#include <gtest/gtest.h>

namespace zenk::sdk::redaction {
namespace {

const std::string R(kMarker);

// Each entry is applied in three steps: the whole `NAME=value`, then the name as a separate word,
// then the value wherever it occurs. With A and B both set to `longvalue`, the first entry turns
// `A=longvalue B=longvalue` into marker, space, `B=` and marker. The second entry no longer finds
// its whole text and replaces only the name B, which leaves an `=` between two markers.
TEST(SdkRedaction, Messages) {
    struct Case {
        std::string name;
        std::vector<std::string> entries;
        std::string text;
        std::string want;
    };
    const Case cases[] = {
        {"entry, name as a word, longer word and value",
         {"SECRET_TOKEN=abcd1234"},
         "env SECRET_TOKEN=abcd1234; SECRET_TOKEN; MY_SECRET_TOKEN_X; abcd1234",
         "env " + R + "; " + R + "; MY_SECRET_TOKEN_X; " + R},
        {"a value of 3 bytes is never searched", {"KEY=abc"}, "KEY=abc KEY abc xabc", R + " " + R + " abc xabc"},
        {"a value of 4 bytes is", {"KEY=abcd"}, "abcd", R},
        {"a name that is no identifier keeps its words",
         {"1KEY=secret99"},
         "1KEY=secret99 1KEY secret99",
         R + " 1KEY " + R},
        // The whole entry goes first, and here it is the bare name.
        {"an entry without = is replaced everywhere", {"TOKEN"}, "TOKEN=1 TOKENS _TOKEN", R + "=1 " + R + "S _" + R},
        {"a name inside longer words stays", {"TOKEN=longvalue"}, "TOKEN. TOKENS _TOKEN", R + ". TOKENS _TOKEN"},
        {"names at the edges of the text", {"A=xyzw"}, "A", R},
        {"entries apply in order, each to what the ones before left",
         {"A=longvalue", "B=longvalue"},
         "A=longvalue B=longvalue",
         R + " " + R + "=" + R},
        {"an empty value", {"EMPTY="}, "EMPTY= EMPTY", R + " " + R},
        {"no entries", {}, "SECRET", "SECRET"},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_environment_message(c.text, c.entries), c.want) << c.name;
}

TEST(SdkRedaction, ReplaceHelpers) {
    std::string text = "aaaa";
    // Matches do not overlap: `aaaa` holds `aa` at offsets 0 and 2, which gives two markers, not
    // three.
    replace_environment_secret(text, "aa");
    EXPECT_EQ(text, R + R);
    text = "x";
    // An empty needle would match at every position, so it has to leave the text alone.
    replace_environment_secret(text, "");
    EXPECT_EQ(text, "x");
    // None of these is an identifier: empty, with a dash, with a leading digit, with a space. The
    // text stays as it was, although it starts with the very name searched for.
    for (const char* bad : {"", "A-B", "9A", "A B"}) {
        text = std::string(bad) + " x";
        replace_environment_name(text, bad);
        EXPECT_EQ(text, std::string(bad) + " x") << bad;
    }
}

// Redaction goes by field, not over the finished message. Hints, server texts, spawn failures and
// I/O texts are replaced, while feature names, session names, the transport operation and both
// parts of an invalid regex stay, even where they contain the value. A collected error is redacted
// inside each of its diagnostics.
TEST(SdkRedaction, ErrorsKindByKind) {
    const std::vector<std::string> entries{"SECRET_TOKEN=abcd1234"};
    const std::string leak = "SECRET_TOKEN=abcd1234";
    struct Case {
        std::string name;
        Error error;
        std::string want;
    };
    const std::string protocol_hint = "\nhint: " + std::string(kProtocolHint);
    const std::string transport_hint = "\nhint: " + std::string(kTransportHint);
    const Case cases[] = {
        {"unsupported hint", Error::unsupported("feature.abcd1234", "see " + leak),
         "unsupported feature `feature.abcd1234`\nhint: see " + R},
        {"server text", Error::protocol(proto::ZenkError::server("bad " + leak)),
         "zenk protocol error: server error: bad " + R + protocol_hint},
        {"invalid target", Error::protocol(proto::ZenkError::invalid_target("abcd1234:0", "SECRET_TOKEN")),
         "zenk protocol error: invalid target '" + R + ":0': " + R + protocol_hint},
        {"capability list, mapped again",
         Error::protocol(proto::ZenkError::unsupported_capability("x", {"cap.abcd1234"})),
         "unsupported feature `x`\nhint: connect to a zenk daemon that advertises capability `x`; supported "
         "capabilities: cap." +
             R},
        {"spawn failure", Error::protocol(proto::ZenkError::spawn_failed("exec " + leak)),
         "pane spawn failed: exec " + R},
        {"duplicate session stays", Error::protocol(proto::ZenkError::duplicate_session("abcd1234")),
         "zenk protocol error: duplicate session: abcd1234" + protocol_hint},
        {"session not found stays", Error::protocol(proto::ZenkError::session_not_found("abcd1234")),
         "zenk protocol error: session not found: abcd1234" + protocol_hint},
        {"transport text", Error::transport("op abcd1234", ipc::IoError::custom(ipc::IoErrorKind::TimedOut, leak)),
         "zenk transport error while op abcd1234: " + R + transport_hint},
        {"collected", Error::collect(CollectError{{Error::SpawnFailed{leak}}}),
         "1 SDK diagnostic collected:\n1. pane spawn failed: " + R},
        {"invalid regex stays", Error::InvalidRegex{leak, leak}, "invalid regex `" + leak + "`: " + leak},
    };
    for (const auto& c : cases) {
        Error redacted = redact_environment_error(c.error, entries);
        EXPECT_EQ(redacted.message(), c.want) << c.name;
        // Callers branch on the kind, so replacing text must not change it.
        EXPECT_EQ(redacted.kind(), c.error.kind()) << c.name;
    }
    // The I/O kind inside a transport error has to survive as well: its source gets a new text but
    // must still say TimedOut.
    auto timed_out = redact_environment_error(
        Error::transport("op", ipc::IoError::custom(ipc::IoErrorKind::TimedOut, leak)), entries);
    EXPECT_EQ(timed_out.get_if<Error::Transport>()->source.kind(), ipc::IoErrorKind::TimedOut);
}

}  // namespace
}  // namespace zenk::sdk::redaction
