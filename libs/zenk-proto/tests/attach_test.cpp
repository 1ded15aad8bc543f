/*
 * Checks the attach stream's messages against their exact bytes, in both directions. Most tests
 * push bytes into a decoder and ask for the next message, which comes back as a message, as an
 * empty optional when more bytes are needed, or as an error. The streams are cut at awkward
 * places, overlong, or malformed, and the tests pin down what stays in the decoder's buffer after
 * each, since the next read depends on it.
 */
#include "zenk/proto/attach.hpp"

#include <gtest/gtest.h>

namespace zenk::proto::attach {
namespace {

// Takes ints so that characters and values such as 0xFF can stand in one list without narrowing
// errors. Each keeps its low eight bits.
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

// Wraps a message as a successful read, to compare with what next_message() returns. none() is the
// success that means the message is still incomplete.
Result<std::optional<AttachMessage>> some(AttachMessage m) { return std::optional<AttachMessage>(std::move(m)); }
Result<std::optional<AttachMessage>> none() { return std::optional<AttachMessage>{}; }

TEST(ProtoAttach, MessageBytes) {
    AttachShellCommand sh{"vlock", "/bin/sh", "/"};
    // The expected bytes below write this payload's length as one byte and three zeros, so it must
    // stay shorter than 256 bytes.
    Bytes sh_payload = encode_to_bytes(sh);
    struct Case {
        AttachMessage message;
        Bytes wire;
    };
    // A message starts with its tag. Unlock, Suspend and DetachKill end there, and Resize adds two
    // 16-bit numbers with no length. The others carry a four-byte length, low byte first. For the
    // keystroke it is 10, an eight-byte count and two bytes of keys; for the acknowledgement it is
    // 5, a four-byte number and a flag.
    const std::vector<Case> cases = {
        {{Data{}}, bytes({1, 0, 0, 0, 0})},
        {{Data{bytes({'h', 'i'})}}, bytes({1, 2, 0, 0, 0, 'h', 'i'})},
        {{Resize{{80, 24}}}, bytes({2, 80, 0, 24, 0})},
        {{Lock{"lock"}}, bytes({3, 4, 0, 0, 0, 'l', 'o', 'c', 'k'})},
        {{Unlock{}}, bytes({4})},
        {{Suspend{}}, bytes({5})},
        {{DetachKill{}}, bytes({6})},
        {{DetachExec{"sh"}}, bytes({7, 2, 0, 0, 0, 's', 'h'})},
        {{Keystroke{bytes({0x1B, 0x5B})}}, bytes({8, 10, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0x1B, 0x5B})},
        {{KeyDispatchAck{3, true}}, bytes({9, 5, 0, 0, 0, 3, 0, 0, 0, 1})},
        {{LockShellCommand{sh}},
         cat({bytes({10, static_cast<int>(sh_payload.size()), 0, 0, 0}), sh_payload})},
        {{DetachExecShellCommand{sh}},
         cat({bytes({11, static_cast<int>(sh_payload.size()), 0, 0, 0}), sh_payload})},
    };
    for (const auto& c : cases) {
        auto tag = static_cast<int>(c.message.tag());
        EXPECT_EQ(encode_attach_message(c.message), c.wire) << tag;
        AttachFrameDecoder decoder;
        decoder.push_bytes(c.wire);
        EXPECT_EQ(decoder.next_message(), some(c.message)) << tag;
        EXPECT_EQ(decoder.buffered(), 0u) << tag;
    }
    EXPECT_EQ(encode_structured_message(AttachTag::LockShellCommand, sh), encode_attach_message({LockShellCommand{sh}}));
}

TEST(ProtoAttach, WriterLimits) {
    // The limit counts the payload without the tag and length, so exactly kMaxAttachLength bytes
    // still pass.
    EXPECT_TRUE(encode_attach_message({Data{Bytes(kMaxAttachLength, 0)}}));
    EXPECT_EQ(encode_attach_message({Data{Bytes(kMaxAttachLength + 1, 0)}}).error(),
              ZenkError::frame_too_large(1048577, 1048576));
    EXPECT_EQ(encode_attach_message({Lock{std::string(kMaxAttachLength + 1, 'x')}}).error().kind(),
              ZenkError::Kind::FrameTooLarge);
    // The keystroke payload holds an 8-byte count, so 1 MiB - 8 bytes is the most.
    EXPECT_TRUE(encode_attach_message({Keystroke{Bytes(kMaxAttachLength - 8, 0)}}));
    // One byte more than the largest keystroke: 8 + 1048576 - 7 is 1048577.
    EXPECT_EQ(encode_attach_message({Keystroke{Bytes(kMaxAttachLength - 7, 0)}}).error(),
              ZenkError::frame_too_large(1048577, 1048576));
}

TEST(ProtoAttach, MessagesCutAtEveryPosition) {
    const std::vector<AttachMessage> messages = {
        {Unlock{}}, {Data{bytes({1, 2, 3})}}, {Resize{{100, 40}}}, {Keystroke{bytes({'q'})}}, {DetachKill{}},
        {LockShellCommand{{"c", "s", "d"}}}};
    Bytes stream;
    for (const auto& m : messages) stream = cat({stream, *encode_attach_message(m)});
    // Both ends are included, so one of the two pushes is empty at the first and last cut.
    // Elsewhere the cut may fall within a tag, a length or a payload, and the decoder must keep
    // the unfinished part for the second push.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        AttachFrameDecoder decoder;
        std::vector<AttachMessage> got;
        // A failed assertion leaves only this lambda, so the comparison at the end of the round
        // still runs and names the cut.
        auto drain = [&] {
            while (true) {
                auto next = decoder.next_message();
                ASSERT_TRUE(next) << next.error().message();
                if (!*next) return;
                got.push_back(**next);
            }
        };
        decoder.push_bytes(ByteView(stream).first(cut));
        drain();
        decoder.push_bytes(ByteView(stream).subspan(cut));
        drain();
        EXPECT_EQ(got, messages) << "cut at " << cut;
    }
}

TEST(ProtoAttach, OversizeLengthRefusedFromItsHeader) {
    AttachFrameDecoder decoder;
    // The tag and three of the four length bytes. The length cannot be judged until the fourth
    // arrives.
    decoder.push_bytes(bytes({1, 0x01, 0x00, 0x10}));
    EXPECT_EQ(decoder.next_message(), none());
    // Completes the length 01 00 10 00, which is 0x100001 or 1048577. It is refused before any
    // payload has come, so an overlong message is not gathered first.
    decoder.push_bytes(bytes({0x00}));
    EXPECT_EQ(decoder.next_message().error(), ZenkError::frame_too_large(1048577, 1048576));
    EXPECT_EQ(decoder.buffered(), 0u);
}

TEST(ProtoAttach, ResizeNeedsAllFiveBytes) {
    AttachFrameDecoder decoder;
    // Resize has no length to announce its size, so the decoder must know to wait for the high
    // byte of the second number.
    decoder.push_bytes(bytes({2, 80, 0, 24}));
    EXPECT_EQ(decoder.next_message(), none());
    decoder.push_bytes(bytes({0}));
    EXPECT_EQ(decoder.next_message(), some({Resize{{80, 24}}}));
}

TEST(ProtoAttach, LockTextIsDecodedLossily) {
    AttachFrameDecoder decoder;
    decoder.push_bytes(bytes({3, 3, 0, 0, 0, 'a', 0xFF, 'b'}));
    // The invalid byte becomes U+FFFD, three bytes in UTF-8. The literal is split because a hex
    // escape takes every hex digit that follows, and "b" would be read as part of \xBD.
    EXPECT_EQ(decoder.next_message(), some({Lock{"a\xEF\xBF\xBD" "b"}}));
}

TEST(ProtoAttach, UnknownTagDropsEverything) {
    // 0 and 12 lie just outside the tags 1 to 11 used above. An unknown tag tells nothing about
    // where its message ends, so the valid Unlock behind it is dropped as well.
    for (int tag : {0, 12, 200}) {
        AttachFrameDecoder decoder;
        decoder.push_bytes(cat({bytes({tag}), *encode_attach_message({Unlock{}})}));
        auto got = decoder.next_message();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message(),
                  "failed to decode frame payload: unknown attach-stream message tag " + std::to_string(tag));
        EXPECT_EQ(decoder.buffered(), 0u);
    }
}

TEST(ProtoAttach, BadStructuredPayloadDropsOnlyThatMessage) {
    AttachFrameDecoder decoder;
    // A key dispatch acknowledgement whose flag byte is 7, then an Unlock.
    decoder.push_bytes(bytes({9, 5, 0, 0, 0, 3, 0, 0, 0, 7, 4}));
    EXPECT_EQ(decoder.next_message().error().message(),
              "failed to decode frame payload: invalid attach structured frame: "
              "invalid u8 while decoding bool, expected 0 or 1, found 7");
    // The length of 5 had already shown where the bad message ended, so reading goes on right
    // after it.
    EXPECT_EQ(decoder.next_message(), some({Unlock{}}));

    // All of the announced two bytes are there, so this is an error in the payload and not a wait
    // for more input.
    decoder.push_bytes(bytes({10, 2, 0, 0, 0, 1, 0}));
    EXPECT_EQ(decoder.next_message().error(),
              ZenkError::decode("invalid attach structured frame: io error: unexpected end of file"));
}

TEST(ProtoAttach, LeftoverBytesAreHandedOver) {
    AttachFrameDecoder decoder;
    decoder.push_bytes(bytes({5, 2, 1}));
    EXPECT_EQ(decoder.next_message(), some({Suspend{}}));
    // The bytes after Suspend would be the start of a Resize here, but they are returned raw and
    // unread.
    EXPECT_EQ(decoder.take_buffered(), bytes({2, 1}));
}

}  // namespace
}  // namespace zenk::proto::attach
