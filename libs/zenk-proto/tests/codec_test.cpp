/*
 * Pins the binary codec to bytes written out by hand, in both directions. Small helpers build the
 * expected wire, `expect_round_trip` compares encoding and decoding with it, and `decode_failure`
 * turns a refused read into its message so that tables can compare texts. The later tests cover
 * what the decoder does at the end of its input, the tags of unions, names and errors, and records
 * whose last fields may be missing. The tests share no state and can run in any order.
 */
#include "zenk/proto/codec.hpp"

#include <gtest/gtest.h>

namespace zenk::proto {
namespace {

// The result is used unchecked, so pass only text that `make` accepts; an empty text gives an
// error instead of a name.
SessionName name(std::string_view text) { return *SessionName::make(text); }

// Takes ints so that literals need no cast; each is cut to its low eight bits.
Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The length is written into the first of eight prefix bytes only, so this holds for texts of up
// to 255 bytes. `text("hi")` gives 2, seven zeros, then the two letters.
Bytes text(std::string_view s) {
    Bytes out = bytes({static_cast<int>(s.size()), 0, 0, 0, 0, 0, 0, 0});
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

// Both directions are compared with fixed bytes, because an encoder and a decoder that share the
// same mistake would still agree with each other.
template <class T>
void expect_round_trip(const T& value, const Bytes& wire) {
    EXPECT_EQ(encode_to_bytes(value), wire);
    auto back = decode_from_bytes<T>(wire);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, value);
}

// A read that succeeds gives a marker that matches none of the expected messages, so an unexpected
// success shows up as a plain mismatch in the table.
template <class T>
std::string decode_failure(const Bytes& wire) {
    auto got = decode_from_bytes<T>(wire);
    if (got) return "<decoded>";
    return got.error().message();
}

TEST(ProtoCodec, PrimitivesAreLittleEndian) {
    expect_round_trip<std::uint8_t>(0xAB, bytes({0xAB}));
    expect_round_trip<std::uint16_t>(0x0102, bytes({0x02, 0x01}));
    expect_round_trip<std::uint32_t>(0x01020304, bytes({4, 3, 2, 1}));
    expect_round_trip<std::uint64_t>(1, bytes({1, 0, 0, 0, 0, 0, 0, 0}));
    // -2 is 0xFFFFFFFE in two's complement, and the lowest byte comes first.
    expect_round_trip<std::int32_t>(-2, bytes({0xFE, 0xFF, 0xFF, 0xFF}));
    expect_round_trip<std::int64_t>(-1, bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    expect_round_trip<bool>(true, bytes({1}));
    // 1.0 has the IEEE 754 bits 0x3FF0000000000000, so its two non-zero bytes come last.
    expect_round_trip<double>(1.0, bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    expect_round_trip<std::string>("hi", text("hi"));
    expect_round_trip<std::vector<std::uint32_t>>({7, 8}, bytes({2, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0}));
    // A list of bytes is a count and the bytes.
    expect_round_trip<Bytes>(bytes({9, 10}), bytes({2, 0, 0, 0, 0, 0, 0, 0, 9, 10}));
    // An absent option is the presence byte alone; a present one has the value directly behind a
    // 1.
    expect_round_trip<std::optional<std::uint16_t>>(std::nullopt, bytes({0}));
    expect_round_trip<std::optional<std::uint16_t>>(5, bytes({1, 5, 0}));
    // A pair adds no bytes of its own: the second value starts where the first one ends.
    expect_round_trip<std::pair<std::uint8_t, std::string>>({1, "x"}, cat({bytes({1}), text("x")}));
}

TEST(ProtoCodec, ReaderErrorTexts) {
    struct Case {
        std::string got;
        std::string want;
        const char* why;
    };
    // Many rows use the first number past the end of a set, so adding a member changes both the
    // bytes and the text of its row. The lifecycle row puts its 1 in the highest byte, giving 2^24
    // = 16777216, which shows that all four bytes of a tag are read. A text that runs past the end
    // has an empty reason after "io error: ", unlike a byte list in the same state.
    const std::vector<Case> cases = {
        {decode_failure<std::uint32_t>(bytes({1, 2, 3})), "io error: unexpected end of file", "short integer"},
        {decode_failure<std::string>(bytes({1, 0, 0})), "io error: unexpected end of file", "short length prefix"},
        {decode_failure<std::string>(bytes({10, 0, 0, 0, 0, 0, 0, 0, 'a'})), "io error: ", "text past the end"},
        {decode_failure<Bytes>(bytes({10, 0, 0, 0, 0, 0, 0, 0, 'a'})), "io error: unexpected end of file",
         "byte list past the end"},
        {decode_failure<bool>(bytes({2})), "invalid u8 while decoding bool, expected 0 or 1, found 2", "bool 2"},
        {decode_failure<std::optional<bool>>(bytes({2})), "tag for enum is not valid, found 2", "presence byte 2"},
        {decode_failure<std::string>(cat({bytes({1, 0, 0, 0, 0, 0, 0, 0, 0xFF})})),
         "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 0", "bad utf-8"},
        {decode_failure<OptionName>(bytes({146, 0, 0, 0})),
         "invalid value: integer `146`, expected variant index 0 <= i < 146", "option index"},
        {decode_failure<HookName>(bytes({70, 0, 0, 0})),
         "invalid value: integer `70`, expected variant index 0 <= i < 70", "hook index"},
        {decode_failure<LayoutName>(bytes({7, 0, 0, 0})),
         "invalid value: integer `7`, expected variant index 0 <= i < 7", "layout index"},
        {decode_failure<SetOptionMode>(bytes({2, 0, 0, 0})),
         "invalid value: integer `2`, expected variant index 0 <= i < 2", "set-option mode"},
        {decode_failure<HookLifecycle>(bytes({0, 0, 0, 1})),
         "invalid value: integer `16777216`, expected variant index 0 <= i < 2", "hook lifecycle"},
        {decode_failure<ZenkError>(bytes({21, 0, 0, 0})),
         "invalid value: integer `21`, expected variant index 0 <= i < 21", "error kind"},
        {decode_failure<SessionName>(text("")), "invalid session name: session names must be non-empty",
         "empty session name"},
        {decode_failure<Target>(bytes({3, 0, 0, 0})),
         "invalid value: integer `3`, expected variant index 0 <= i < 3", "target kind"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.why;
}

TEST(ProtoCodec, ErrorsStayTypedUntilTheEdge) {
    // The decode error keeps the original error as a value; only `to_zenk_error` flattens it into
    // a decode error that carries the text.
    auto got = decode_from_bytes<SessionName>(text(""));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), DecodeError::Kind::Value);
    EXPECT_EQ(got.error().value_error(), ZenkError::empty_session_name());
    EXPECT_EQ(got.error().to_zenk_error(),
              ZenkError::decode("invalid session name: session names must be non-empty"));
    EXPECT_TRUE(decode_from_bytes<std::uint16_t>(bytes({1})).error().is_truncation());
    // The length prefix is complete here and only the text is missing, which does not count as
    // truncation. The tolerant record test below relies on this difference.
    EXPECT_FALSE(decode_from_bytes<std::string>(bytes({5, 0, 0, 0, 0, 0, 0, 0})).error().is_truncation());
}

TEST(ProtoCodec, ShortReadExhaustsTheInput) {
    // After a short read nothing more can be read, as from a stream.
    Bytes wire = bytes({1, 2, 3});
    Decoder d(wire);
    // Four bytes are wanted and three are there. If the failed read left them in place, the
    // one-byte read below would succeed on stale data.
    EXPECT_FALSE(d.get_u32());
    EXPECT_TRUE(d.at_end());
    EXPECT_FALSE(d.get_u8());
}

TEST(ProtoCodec, ClaimedCountsReserveNothing) {
    // A count of 2^62 items with nothing behind it fails quickly.
    Bytes wire = bytes({0, 0, 0, 0, 0, 0, 0, 0x40});
    EXPECT_EQ(decode_failure<std::vector<std::string>>(wire), "io error: unexpected end of file");
    EXPECT_EQ(decode_failure<Bytes>(wire), "io error: unexpected end of file");
    EXPECT_EQ(decode_failure<std::string>(wire), "io error: ");
}

TEST(ProtoCodec, TrailingBytesAreIgnored) {
    // Decoding a value does not check that the input is used up; a caller that cares has to use a
    // `Decoder` and ask `at_end`.
    auto got = decode_from_bytes<std::uint16_t>(bytes({1, 0, 9, 9, 9}));
    EXPECT_EQ(got, 1);
}

TEST(ProtoCodec, IdentityWireForms) {
    expect_round_trip(PaneId{7}, bytes({7, 0, 0, 0}));
    expect_round_trip(name("w"), text("w"));
    // A window target is the name and a four-byte index; a pane target adds a second index behind
    // it.
    expect_round_trip(WindowTarget{name("w"), 3}, cat({text("w"), bytes({3, 0, 0, 0})}));
    expect_round_trip(PaneTarget{name("w"), 3, 1}, cat({text("w"), bytes({3, 0, 0, 0, 1, 0, 0, 0})}));
    // Unions put a four-byte tag first, counted from 0 in the order of their alternatives, and
    // then the data of the chosen one.
    expect_round_trip(Target{name("w")}, cat({bytes({0, 0, 0, 0}), text("w")}));
    expect_round_trip(Target{PaneTarget{name("w"), 1, 2}},
                      cat({bytes({2, 0, 0, 0}), text("w"), bytes({1, 0, 0, 0, 2, 0, 0, 0})}));
    expect_round_trip(PaneTargetRef{PaneTargetRef::Id{name("w"), PaneId{4}}},
                      cat({bytes({1, 0, 0, 0}), text("w"), bytes({4, 0, 0, 0})}));
    // An alternative without data is its tag and nothing more.
    expect_round_trip(ScopeSelector{ScopeSelector::Global{}}, bytes({0, 0, 0, 0}));
    expect_round_trip(ScopeSelector{WindowTarget{name("s"), 2}},
                      cat({bytes({2, 0, 0, 0}), text("s"), bytes({2, 0, 0, 0})}));
    expect_round_trip(OptionScopeSelector{OptionScopeSelector::WindowGlobal{}}, bytes({2, 0, 0, 0}));
    expect_round_trip(OptionScopeSelector{name("s")}, cat({bytes({3, 0, 0, 0}), text("s")}));
    expect_round_trip(ProcessCommand{ProcessCommand::Shell{"ls"}}, cat({bytes({1, 0, 0, 0}), text("ls")}));
    // The argument list has its own eight-byte count after the tag, and each argument has its own
    // length prefix.
    expect_round_trip(ProcessCommand{ProcessCommand::Argv{{"a", "b"}}},
                      cat({bytes({0, 0, 0, 0}), bytes({2, 0, 0, 0, 0, 0, 0, 0}), text("a"), text("b")}));
    // Two 16-bit fields without a tag, four bytes in all.
    expect_round_trip(TerminalSize{80, 24}, bytes({80, 0, 24, 0}));
}

TEST(ProtoCodec, ResizeAdjustmentSizes) {
    using R = ResizePaneAdjustment;
    // The rows stand in tag order, since the loop uses the row number as the expected tag. Six
    // bytes are the tag and a 16-bit amount; four are the tag alone.
    const std::vector<std::pair<R, std::size_t>> cases = {
        {R{R::AbsoluteWidth{80}}, 6}, {R{R::AbsoluteHeight{24}}, 6}, {R{R::Zoom{}}, 4}, {R{R::Up{1}}, 6},
        {R{R::Down{2}}, 6},           {R{R::Left{3}}, 6},            {R{R::Right{4}}, 6}, {R{R::NoOp{}}, 4},
        {R{R::Mouse{}}, 4},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto wire = encode_to_bytes(cases[i].first);
        EXPECT_EQ(wire.size(), cases[i].second) << i;
        EXPECT_EQ(wire[0], i);
        EXPECT_EQ(decode_from_bytes<R>(wire), cases[i].first) << i;
    }
    // `Left` is the sixth alternative, so its tag is 5, and the amount 0x0102 follows with its low
    // byte first.
    EXPECT_EQ(encode_to_bytes(R{R::Left{0x0102}}), bytes({5, 0, 0, 0, 2, 1}));
}

TEST(ProtoCodec, SessionNameSurvivesEveryHop) {
    // Names with escapes must not grow a backslash per hop.
    auto original = name("build\\logs\tx");
    SessionName current = original;
    // Every hop reads the escaped text again. Escaping it anew would double the backslashes each
    // time, so several hops make such growth plain.
    for (int hop = 0; hop < 5; ++hop) {
        auto back = decode_from_bytes<SessionName>(encode_to_bytes(current));
        ASSERT_TRUE(back);
        current = *back;
    }
    EXPECT_EQ(current, original);
    EXPECT_EQ(current.str(), "build\\\\logs\\tx");
    // Text that is not a valid name is made one when read.
    EXPECT_EQ(decode_from_bytes<SessionName>(text("a.b:c"))->str(), "a_b_c");
    // A lone backslash that starts no known escape is still doubled on reading, while the pairs
    // above are left as they are.
    EXPECT_EQ(decode_from_bytes<SessionName>(text("x\\y"))->str(), "x\\\\y");
}

TEST(ProtoCodec, ErrorValuesRoundTripWithTheirSizes) {
    struct Case {
        ZenkError error;
        std::size_t size;
    };
    // Each size is the four-byte tag plus the fields, and a text costs eight bytes more than its
    // letters: "x" gives 4 + 8 + 1 = 13. The capability row is the tag, "ab" (10), the list count
    // (8), "c" (9) and "de" (10). Keep the rows in the order of the kinds.
    const std::vector<Case> cases = {
        {ZenkError::empty_session_name(), 4},
        {ZenkError::invalid_session_name_character(), 4},
        {ZenkError::invalid_target("work:", "why"), 4 + 13 + 11},
        {ZenkError::unknown_command("x"), 13},
        {ZenkError::duplicate_session("x"), 13},
        {ZenkError::session_not_found("x"), 13},
        {ZenkError::server("x"), 13},
        {ZenkError::message("x"), 13},
        {ZenkError::invalid_set_option("x"), 13},
        {ZenkError::frame_too_large(5, 4), 20},
        {ZenkError::empty_frame(), 4},
        {ZenkError::bad_frame_magic(0x47), 5},
        {ZenkError::unsupported_wire_version(1, 2, 3), 16},
        {ZenkError::unsupported_capability("ab", {"c", "de"}), 4 + 10 + 8 + 9 + 10},
        {ZenkError::incomplete_frame(4, 1), 20},
        {ZenkError::encode("x"), 13},
        {ZenkError::decode("x"), 13},
        {ZenkError::pane_not_found(name("w"), PaneId{4}), 4 + 9 + 4},
        {ZenkError::process_still_running(), 4},
        {ZenkError::spawn_failed("x"), 13},
        {ZenkError::owned_session_lease_lost(name("w")), 13},
    };
    // A new kind fails here until it has a row, which keeps the row numbers below usable as wire
    // tags.
    ASSERT_EQ(cases.size(), ZenkError::kKindCount);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto wire = encode_to_bytes(cases[i].error);
        EXPECT_EQ(wire.size(), cases[i].size) << i;
        EXPECT_EQ(wire[0], i) << "wire index follows the kind order";
        EXPECT_EQ(decode_from_bytes<ZenkError>(wire), cases[i].error) << i;
    }
    EXPECT_EQ(encode_to_bytes(ZenkError::decode("oops")), cat({bytes({16, 0, 0, 0}), text("oops")}));
}

TEST(ProtoCodec, NameSetsCrossAsTheirIndex) {
    expect_round_trip(OptionName::Status, bytes({0, 0, 0, 0}));
    // 145 is the last valid index, as 146 is refused above; the hook and layout lines likewise use
    // the last member. A name inserted earlier in a set would shift these numbers.
    expect_round_trip(OptionName::XtermKeys, bytes({145, 0, 0, 0}));
    expect_round_trip(HookName::WindowResized, bytes({69, 0, 0, 0}));
    expect_round_trip(LayoutName::MainVerticalMirrored, bytes({6, 0, 0, 0}));
    expect_round_trip(SetOptionMode::Append, bytes({1, 0, 0, 0}));
    expect_round_trip(HookLifecycle::OneShot, bytes({1, 0, 0, 0}));
}

// A record with two required and two tolerant trailing fields.
struct Extended {
    std::uint32_t a = 0;
    std::string b;
    std::optional<std::string> c;
    bool d = false;
    ZENK_WIRE_FIELDS(a, b, c, d)
    friend bool operator==(const Extended&, const Extended&) = default;
};

TEST(ProtoCodec, TolerantRecordsForgiveOnlyTruncation) {
    Bytes full = encode_to_bytes(Extended{1, "x", "dir", true});
    // Records and pairs have no framing, so this pair gives exactly the bytes of the first two
    // fields.
    Bytes required = encode_to_bytes(std::pair<std::uint32_t, std::string>{1, "x"});
    auto read = [](const Bytes& wire) -> DecodeResult<Extended> {
        Decoder d(wire);
        Extended e{0, "", "stale", true};  // defaults must replace what is there
        ZENK_DECODE_TRY(decode_tolerant(d, e, 2));
        return e;
    };
    const Extended defaults{1, "x", std::nullopt, false};
    EXPECT_EQ(read(full), (Extended{1, "x", "dir", true}));
    EXPECT_EQ(read(required), defaults);
    // The presence byte promises a text that never comes; the option is then read as absent
    // instead of failing.
    EXPECT_EQ(read(cat({required, bytes({1})})), defaults) << "presence byte with nothing behind it";
    // Three of the eight length bytes are there. The short read uses them up, so the flag cannot
    // pick up what was left.
    EXPECT_EQ(read(cat({required, bytes({1, 3, 0, 0})})), defaults) << "cut inside the length prefix";
    EXPECT_EQ(read(cat({required, bytes({0})})), defaults) << "cut before the flag";
    // A presence byte of 2 is wrong data, not missing data, so it stays an error even in a
    // tolerant field.
    EXPECT_EQ(read(cat({required, bytes({2})})).error().message(), "tag for enum is not valid, found 2");
    // The length is complete but claims ten bytes with only one behind it. That is no truncation,
    // so the default does not step in.
    EXPECT_EQ(read(cat({required, bytes({1, 10, 0, 0, 0, 0, 0, 0, 0, 'a'})})).error().message(), "io error: ");
    // `a` reads as 1, and then `b` has one byte of its eight-byte length.
    EXPECT_EQ(read(bytes({1, 0, 0, 0, 5})).error().message(), "io error: unexpected end of file")
        << "required fields stay strict";
}

}  // namespace
}  // namespace zenk::proto
