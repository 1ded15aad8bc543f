/*
 * Checks the framing around encoded messages: a magic byte, a varint version, a four-byte
 * little-endian length and the payload. `encode_frame` writes whole frames; `FrameDecoder`
 * collects bytes through `push_bytes`, or through `room` and `commit`, and hands out messages from
 * `next_frame` until it has too few bytes. The tests cut and pack streams in different ways and
 * check what each kind of error leaves in the buffer, which decides whether the decoder can read
 * on.
 */
#include "zenk/proto/frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace zenk::proto {
namespace {

using codec::FrameDecoder;

// Stand-ins for the request and response catalogues: a tagged union of 112
// variants without data, and a record carrying bytes.
enum class TestRequest : std::uint32_t {};
// This count gives the codec its range: 111 is the last number accepted and 112 the first refused.
constexpr std::uint32_t variant_count(TestRequest) { return 112; }

// Encoded size is eight bytes of count, the bytes, and one for an absent flag or two for a present
// one. The tests below reckon their lengths from this.
struct Blob {
    Bytes bytes;
    std::optional<bool> flag;
    ZENK_WIRE_FIELDS(bytes, flag)
    friend bool operator==(const Blob&, const Blob&) = default;
};

// A record carrying a path, which fails to encode unless it is UTF-8.
struct PathRecord {
    std::optional<std::filesystem::path> cwd;
    ZENK_WIRE_FIELDS(cwd)
};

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

// What next_frame/decode_varint_u32 return for one value / for nothing yet.
template <class T>
Result<std::optional<T>> some(T value) {
    return std::optional<T>(std::move(value));
}
// Success with nothing inside, which is not an error: more bytes are needed before a value can be
// given.
template <class T>
Result<std::optional<T>> none() {
    return std::optional<T>{};
}

// The result is used unchecked, so the blob must fit the payload limit.
Bytes frame_of(const Blob& blob) { return *codec::encode_frame(blob); }

TEST(ProtoFrame, WriterLayout) {
    Blob blob{bytes({0xAA}), std::nullopt};
    // magic, version 1, length 10, then count (8 bytes), the byte, absent flag.
    EXPECT_EQ(frame_of(blob), bytes({0x5A, 0x01, 10, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xAA, 0}));
    EXPECT_EQ(codec::encode_frame_payload({}).error(), ZenkError::empty_frame());
}

TEST(ProtoFrame, MaximumPayloadIsWrittenAndRead) {
    // The 9 is the eight-byte count and the absent flag, so the payload comes to exactly the
    // limit.
    Blob largest{Bytes(codec::kMaxFramePayload - 9, 0x41), std::nullopt};
    auto frame = codec::encode_frame(largest);
    ASSERT_TRUE(frame);
    // Six bytes of header: the magic, a version that fits one byte, and four of length.
    EXPECT_EQ(frame->size(), codec::kMaxFramePayload + 6);
    FrameDecoder<Blob> decoder;
    decoder.push_bytes(*frame);
    EXPECT_EQ(decoder.next_frame(), some<Blob>(largest));

    Blob over{Bytes(codec::kMaxFramePayload - 8, 0x41), std::nullopt};
    EXPECT_EQ(codec::encode_frame(over).error().message(), "codec frame length 1048577 exceeds maximum 1048576");
}

TEST(ProtoFrame, OversizeHeaderRefusedBeforeThePayload) {
    FrameDecoder<Blob> decoder;
    // The length still lacks its fourth byte, so nothing can be judged yet.
    decoder.push_bytes(bytes({0x5A, 0x01, 0x01, 0x00, 0x10}));
    EXPECT_EQ(decoder.next_frame(), none<Blob>());
    // The first byte completes the length 0x00100001 = 1048577, one over the limit. The refusal
    // comes with only two payload bytes in, so a huge claim is never waited for.
    decoder.push_bytes(bytes({0x00, 0x41, 0x41}));
    auto got = decoder.next_frame();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), ZenkError::frame_too_large(1048577, 1048576));
    EXPECT_EQ(decoder.buffered(), 0u);
}

TEST(ProtoFrame, FramesCutAtEveryPositionAndPackedTogether) {
    // The last blob carries 0x5A, the magic byte, as data: frame borders must come from the length
    // and not from a search for the magic.
    const std::vector<Blob> blobs = {{bytes({1, 2, 3}), true}, {{}, std::nullopt}, {bytes({0x5A}), false}};
    Bytes stream;
    for (const auto& b : blobs) stream = cat({stream, frame_of(b)});
    // Both ends are included: at 0 the first push is empty, and at the full size the second one
    // is.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        FrameDecoder<Blob> decoder;
        std::vector<Blob> got;
        auto drain = [&] {
            while (true) {
                auto next = decoder.next_frame();
                // ASSERT leaves only the lambda, so after a failure the outer loop still goes on
                // to the comparisons.
                ASSERT_TRUE(next) << next.error().message();
                if (!*next) return;
                got.push_back(**next);
            }
        };
        decoder.push_bytes(ByteView(stream).first(cut));
        drain();
        decoder.push_bytes(ByteView(stream).subspan(cut));
        drain();
        EXPECT_EQ(got, blobs) << "cut at " << cut;
        EXPECT_EQ(decoder.buffered(), 0u);
    }
    // Byte by byte.
    FrameDecoder<Blob> decoder;
    std::size_t count = 0;
    for (auto b : stream) {
        decoder.push_bytes(ByteView(&b, 1));
        // The loop condition is false on an error and the inner check stops when bytes run out; an
        // error would show as a count that is too low.
        while (auto next = decoder.next_frame()) {
            if (!*next) break;
            ++count;
        }
    }
    EXPECT_EQ(count, blobs.size());
}

TEST(ProtoFrame, ReadingInPlaceSizedByTheHeader) {
    const std::vector<Blob> blobs = {{bytes({1, 2}), true}, {Bytes(200'000, 0x41), false}, {bytes({3}), std::nullopt}};
    Bytes stream;
    for (const auto& b : blobs) stream = cat({stream, frame_of(b)});
    FrameDecoder<Blob> decoder;
    std::vector<Blob> got;
    std::size_t at = 0;
    const std::size_t big = frame_of(blobs[1]).size();
    const std::uint8_t* big_frame_room = nullptr;
    while (got.size() < blobs.size()) {
        // Ask for a message first: a commit may have completed one, and the missing bytes are only
        // of interest when none is ready.
        auto next = decoder.next_frame();
        ASSERT_TRUE(next) << next.error().message();
        if (*next) {
            got.push_back(**next);
            continue;
        }
        const std::size_t missing = decoder.bytes_missing();
        // A reader that gets at most 7000 bytes a read, like a socket would.
        const auto room = decoder.room(std::max<std::size_t>(missing, 7));
        // Limited by the room given, by what the stream still has and by the size of one read.
        const std::size_t n = std::min({room.size(), stream.size() - at, std::size_t{7000}});
        // Only the large frame can lack this many bytes, so the check below never applies to the
        // small ones.
        if (missing > 7000) {
            // Where the frame starts: it is at the front once its header is in.
            const std::uint8_t* start = room.data() - (big - missing);
            // `big - missing` is how much of the frame is already in: with 7000 of 200016 bytes
            // read, 193016 are missing and the frame starts 7000 before the room. The first such
            // start is kept and later ones must equal it.
            if (big_frame_room == nullptr) big_frame_room = start;
            EXPECT_EQ(start, big_frame_room) << "the buffer moved at " << at;
        }
        std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(at), n, room.begin());
        // Writing into the room does not count by itself; `commit` tells the decoder how many
        // bytes are valid.
        decoder.commit(n);
        at += n;
    }
    EXPECT_EQ(got, blobs);
    EXPECT_NE(big_frame_room, nullptr) << "the large frame was read in place";
    EXPECT_EQ(decoder.buffered(), 0u);

    FrameDecoder<Blob> refused;
    // The header claims 1048577 bytes, one over the limit.
    refused.push_bytes(bytes({0x5A, 0x01, 0x01, 0x00, 0x10, 0x00}));
    EXPECT_EQ(refused.bytes_missing(), 0u) << "no room for a length over the limit";
}

// As a server connection reads: 8 KiB pushes, the storage given back after
// every message; what follows a large message must still be read.
TEST(ProtoFrame, SpareStorageGivenBackKeepsWhatFollows) {
    const std::vector<Blob> blobs = {{Bytes(100'000, 0x41), true}, {bytes({1, 2, 3}), false}, {Bytes(70'000, 7), {}}};
    // With 0 the buffer is empty when storage is given back; with 5 it holds all but one byte of
    // the next header, which must survive.
    for (const std::size_t tail : {std::size_t{0}, std::size_t{5}}) {
        Bytes stream;
        for (const auto& b : blobs) stream = cat({stream, frame_of(b)});
        // The first frame alone, or with the first bytes of the next one.
        const std::size_t first = frame_of(blobs[0]).size() + tail;
        FrameDecoder<Blob> decoder;
        std::vector<Blob> got;
        std::size_t at = 0;
        // `at` is captured by reference and moves on by at most 8192 a step, so each call
        // continues where the last one stopped.
        const auto push_up_to = [&](std::size_t end) {
            for (; at < end; at = std::min(end, at + 8192))
                decoder.push_bytes(ByteView(stream).subspan(at, std::min(end, at + 8192) - at));
        };
        push_up_to(first);
        while (got.size() < blobs.size()) {
            auto next = decoder.next_frame();
            ASSERT_TRUE(next) << next.error().message() << " after " << got.size() << " messages, tail " << tail;
            if (!*next) {
                // If the whole stream is in and no message comes, further pushes would add nothing
                // and the loop would never end.
                ASSERT_LT(at, stream.size());
                push_up_to(std::min(stream.size(), at + 8192));
                continue;
            }
            got.push_back(**next);
            // Called after every message, whether or not bytes of the next frame are waiting.
            decoder.release_spare_storage();
            if (got.size() == 1) EXPECT_EQ(decoder.buffered(), tail) << "what came behind the first message";
        }
        EXPECT_EQ(got, blobs) << "tail " << tail;
        EXPECT_EQ(decoder.buffered(), 0u);
    }
}

TEST(ProtoFrame, BadMagicEmptiesTheBuffer) {
    FrameDecoder<Blob> decoder;
    // The frame behind the wrong byte is valid, yet it goes too: the decoder does not search ahead
    // for the next magic.
    decoder.push_bytes(cat({bytes({0x47}), frame_of(Blob{})}));
    auto got = decoder.next_frame();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "bad ZENK frame magic: expected 0x5A, got 0x47");
    EXPECT_EQ(decoder.buffered(), 0u);
}

TEST(ProtoFrame, EmptyFrameDropsOnlyItsHeader) {
    Blob next{bytes({7}), true};
    FrameDecoder<Blob> decoder;
    // Unlike a wrong magic, a zero length leaves the frame border known, so the six header bytes
    // can be dropped and the next frame read.
    decoder.push_bytes(cat({bytes({0x5A, 0x01, 0, 0, 0, 0}), frame_of(next)}));
    EXPECT_EQ(decoder.next_frame().error(), ZenkError::empty_frame());
    EXPECT_EQ(decoder.next_frame(), some<Blob>(next));
}

TEST(ProtoFrame, WireVersions) {
    Blob blob{bytes({1}), std::nullopt};
    Bytes payload = encode_to_bytes(blob);
    // The payload is 8 + 1 + 1 = 10 bytes, small enough for the first length byte alone.
    Bytes length = bytes({static_cast<int>(payload.size()), 0, 0, 0});
    {
        // A longer-than-needed version form is accepted.
        FrameDecoder<Blob> decoder;
        // 0x81 carries the value 1 and announces another byte, and 0x00 adds nothing to it.
        decoder.push_bytes(cat({bytes({0x5A, 0x81, 0x00}), length, payload}));
        EXPECT_EQ(decoder.next_frame(), some<Blob>(blob));
    }
    {
        FrameDecoder<Blob> decoder;
        Bytes frame = cat({bytes({0x5A, 0x02}), length, payload});
        decoder.push_bytes(frame);
        auto got = decoder.next_frame();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), ZenkError::unsupported_wire_version(2, 1, 1));
        EXPECT_EQ(decoder.buffered(), frame.size()) << "buffer left unchanged";
    }
    {
        FrameDecoder<Blob> decoder;
        // Four bytes that all announce another may still become a valid version, so the decoder
        // waits; a fifth one that does so cannot.
        decoder.push_bytes(bytes({0x5A, 0x80, 0x80, 0x80, 0x80}));
        EXPECT_EQ(decoder.next_frame(), none<Blob>());
        decoder.push_bytes(bytes({0x80}));
        auto got = decoder.next_frame();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message(), "failed to decode frame payload: wire-version varint exceeds u32 length");
        EXPECT_EQ(decoder.buffered(), 6u);
    }
}

TEST(ProtoFrame, UndecodablePayloadDropsEverything) {
    // The payload is the number 112, one past the range. The valid frame pushed behind it is lost
    // as well, as the empty buffer shows.
    Bytes bad = bytes({0x5A, 0x01, 4, 0, 0, 0, 112, 0, 0, 0});
    FrameDecoder<TestRequest> decoder;
    decoder.push_bytes(cat({bad, bytes({0x5A, 0x01, 4, 0, 0, 0, 1, 0, 0, 0})}));
    auto got = decoder.next_frame();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(),
              "failed to decode frame payload: invalid value: integer `112`, expected variant index 0 <= i < 112");
    EXPECT_EQ(decoder.buffered(), 0u);

    FrameDecoder<Blob> blobs;
    // The payload ends after a presence byte of 1, so the flag itself is missing although the
    // frame is complete. Waiting for more would not help, hence an error.
    blobs.push_bytes(bytes({0x5A, 0x01, 10, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xAA, 1}));
    EXPECT_EQ(blobs.next_frame().error().message(),
              "failed to decode frame payload: io error: unexpected end of file");
    // The same decoder is used again: the failure before left it empty, so this push starts on a
    // fresh frame.
    blobs.push_bytes(bytes({0x5A, 0x01, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}));
    EXPECT_EQ(blobs.next_frame().error().message(),
              "failed to decode frame payload: invalid u8 while decoding bool, expected 0 or 1, found 2");
}

TEST(ProtoFrame, ExtraPayloadBytesAreIgnored) {
    FrameDecoder<TestRequest> decoder;
    // The length says six but the number takes four; the other two belong to the frame and go with
    // it.
    decoder.push_bytes(bytes({0x5A, 0x01, 6, 0, 0, 0, 111, 0, 0, 0, 0xEE, 0xEE}));
    EXPECT_EQ(decoder.next_frame(), some<TestRequest>(static_cast<TestRequest>(111)));
}

TEST(ProtoFrame, LeftoverBytesAreHandedOver) {
    // A connection that upgrades passes what follows the answer on.
    FrameDecoder<Blob> decoder;
    decoder.push_bytes(cat({frame_of(Blob{}), bytes({1, 2, 3})}));
    EXPECT_EQ(decoder.next_frame(), some<Blob>(Blob{}));
    // Take the rest before asking for another message: `next_frame` would see the 1 as a wrong
    // magic and empty the buffer.
    EXPECT_EQ(decoder.take_buffered(), bytes({1, 2, 3}));
    EXPECT_EQ(decoder.buffered(), 0u);
}

TEST(ProtoFrame, Varints) {
    struct Case {
        std::uint32_t value;
        Bytes wire;
    };
    // Each byte holds seven bits, lowest first, and its top bit announces another. 300 is 2 * 128
    // + 44, so it gives 44 with the top bit set, 0xAC, and then 2.
    const std::vector<Case> cases = {
        {0, bytes({0x00})},
        {1, bytes({0x01})},
        {127, bytes({0x7F})},
        {128, bytes({0x80, 0x01})},
        {300, bytes({0xAC, 0x02})},
        {0xFFFFFFFF, bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
    };
    for (const auto& c : cases) {
        Bytes out;
        envelope::encode_varint_u32(c.value, out);
        EXPECT_EQ(out, c.wire) << c.value;
        auto back = envelope::decode_varint_u32(c.wire);
        // The first test is for success, the second for a complete value; both are needed before
        // the double dereference.
        ASSERT_TRUE(back && *back);
        EXPECT_EQ(**back, (envelope::Varint{c.value, c.wire.size()}));
    }
    using V = envelope::Varint;
    // The second number in the result is how many bytes were used, here 2 even though the value
    // would fit in one.
    EXPECT_EQ(envelope::decode_varint_u32(bytes({0x81, 0x00})), some<V>(V{1, 2}));
    EXPECT_EQ(envelope::decode_varint_u32(bytes({})), none<V>());
    EXPECT_EQ(envelope::decode_varint_u32(bytes({0x80, 0x80, 0x80, 0x80})), none<V>());
    // The fifth byte supplies only bits 28 to 31.
    EXPECT_EQ(envelope::decode_varint_u32(bytes({0x80, 0x80, 0x80, 0x80, 0x7F})), some<V>(V{0xF0000000, 5}));
    EXPECT_EQ(envelope::decode_varint_u32(bytes({0x80, 0x80, 0x80, 0x80, 0x80})).error(),
              ZenkError::decode("wire-version varint exceeds u32 length"));
}

TEST(ProtoFrame, LengthAndVersionHelpers) {
    EXPECT_EQ(codec::frame_length(bytes({1, 2})).error().message(),
              "incomplete frame: expected 4 payload bytes, received 2");
    // Only the first four bytes are read; the 9 behind them is left alone.
    EXPECT_EQ(codec::frame_length(bytes({1, 0, 0, 0, 9})), 1u);
    EXPECT_TRUE(codec::ensure_supported_version(1));
    // The supported range is 1 to 1, so 0 falls below it.
    EXPECT_EQ(codec::ensure_supported_version(0).error(), ZenkError::unsupported_wire_version(0, 1, 1));
}

TEST(ProtoFrame, EncoderFailureBecomesEncodeError) {
    // The byte 0xFF never occurs in UTF-8, so the path cannot be written as text and no frame is
    // made.
    EXPECT_EQ(codec::encode_frame(PathRecord{"/tmp/\xFF"}).error().message(),
              "failed to encode frame payload: path contains invalid UTF-8 characters");
    auto good = codec::encode_frame(PathRecord{"/tmp/\xC3\xA9"});
    ASSERT_TRUE(good);
    // `decode_payload` expects the message alone, so the header has to be cut off first.
    auto back = codec::decode_payload<PathRecord>(ByteView(*good).subspan(codec::kFrameHeaderLength));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->cwd, std::filesystem::path("/tmp/\xC3\xA9"));
}

}  // namespace
}  // namespace zenk::proto
