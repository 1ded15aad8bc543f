#include "zenk/text/siphash.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace zenk::text {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Known answers with the zero key, from an independent SipHash-1-3 (the one
// behind CPython's bytes hash with PYTHONHASHSEED=0): one input shorter
// than a word, one of exactly a word and one a byte longer.
TEST(SipHash13, MatchesKnownAnswersWithTheZeroKey) {
    const std::uint8_t counting[15] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    EXPECT_EQ(siphash13(0, 0, counting), 17514137373579004394ULL);
    EXPECT_EQ(siphash13(0, 0, bytes_of("abcdefgh")), 4574395652268504554ULL);
    EXPECT_EQ(siphash13(0, 0, bytes_of("abcdefghi")), 17913969820989044453ULL);
}

TEST(SipHash13, DependsOnKeyAndEveryByte) {
    std::vector<std::uint8_t> bytes(15);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    const auto base = siphash13(0, 0, bytes);
    EXPECT_NE(base, siphash13(1, 0, bytes));
    EXPECT_NE(base, siphash13(0, 1, bytes));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto changed = bytes;
        changed[i] ^= 1;
        EXPECT_NE(base, siphash13(0, 0, changed)) << i;
    }
}

// Fed in stretches, at every way of cutting an input in two and in bytes
// one at a time, the hash is that of the whole.
TEST(SipHash13, StretchesHashAsTheWhole) {
    std::vector<std::uint8_t> bytes(37);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const std::span<const std::uint8_t> all(bytes);
    for (std::size_t length : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{9}, bytes.size()}) {
        const auto whole = siphash13(3, 5, all.first(length));
        for (std::size_t cut = 0; cut <= length; ++cut) {
            SipHasher13 hasher(3, 5);
            hasher.update(all.first(cut));
            hasher.update(all.subspan(cut, length - cut));
            EXPECT_EQ(hasher.finish(), whole) << length << " cut at " << cut;
        }
        SipHasher13 bytewise(3, 5);
        for (std::size_t i = 0; i < length; ++i) bytewise.update(all.subspan(i, 1));
        EXPECT_EQ(bytewise.finish(), whole) << length;
    }
}

TEST(SipHash13, HashInputWritesIntegersLittleEndianAtTheirWidth) {
    HashInput input;
    input.u8(0xAB);
    input.le(0x0102030405060708ULL, 8);
    input.le(0x1234, 2);
    input.text("hi");
    const std::vector<std::uint8_t> expected = {0xAB, 8, 7, 6, 5, 4, 3, 2, 1, 0x34, 0x12, 'h', 'i'};
    EXPECT_EQ(std::vector<std::uint8_t>(input.view().begin(), input.view().end()), expected);
}

}  // namespace
}  // namespace zenk::text
