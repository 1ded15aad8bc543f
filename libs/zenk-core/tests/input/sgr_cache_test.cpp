// The parser replays SGR sequences from a cache of what each one did to the
// pen; the replay must equal running the sequence.
#include "input/sgr_cache.hpp"

#include <gtest/gtest.h>

#include <string>

#include "input/sequence_dispatch.hpp"
#include "zenk/core/input/param_list.hpp"

namespace zenk::core {
namespace {

// Each sequence is run directly on a pen and also replayed through a PenTransform, and both pens
// must come out equal. The list mixes valid, cut short and out of range parameters, because a
// sequence that changes little or nothing must replay as faithfully as any other.
TEST(InputSgrCache, ReplayEqualsRunning) {
    const char* const sequences[] = {
        "", "0", ";", "1", "1;22", "2;3;4;5;7;8;9", "21", "4;24", "4:3", "4:0", "53;55", "30;41;92;103", "39;49;59",
        "38;5;200", "38;5;300", "48;5;7", "58;5;9", "58;5;300", "38;2;1;2;3", "38;2;300;1;1", "48;2;1;2",
        "38:2::10:20:30", "38:2:10:20:30", "58:5:42", "38;5", "38", "1;38;5;1;48;5;2;58;2;3;4;5;4:5;0;7",
        "2147483648", "1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24;25", "27;28;29;23;25",
    };
    // A transform is made once per sequence but used on whatever pen is current, so it is tried on
    // the default pen, on one with every field changed and on one with many attribute bits set,
    // where a missing clear would show.
    const Pen starts[] = {
        Pen{},
        Pen{colour::red, colour::blue, colour::palette(7), 3, attr::bright | attr::curly_underscore | attr::acs},
        Pen{colour::rgb(1, 2, 3), colour::none, colour::default_colour, 0, 0x7FFF},
    };
    for (const char* text : sequences) {
        ParamList params;
        // When the text cannot be split, the sequence is not run and `ran` stays equal to `start`,
        // so a default PenTransform must change nothing.
        const bool ok = params.split(text);
        const auto transform =
            ok ? detail::PenTransform::of([&](Pen& pen) { SequenceDispatch::apply_sgr(pen, params); })
               : detail::PenTransform{};
        for (const Pen& start : starts) {
            Pen ran = start;
            if (ok) SequenceDispatch::apply_sgr(ran, params);
            Pen replayed = start;
            transform.apply(replayed);
            EXPECT_EQ(replayed, ran) << text;
        }
    }
}

TEST(InputSgrCache, FindsOnlyTheSameBytes) {
    // The same hash, 7, is used throughout, so only the comparison of the bytes can tell the
    // entries apart.
    detail::SgrCache cache;
    EXPECT_EQ(cache.find("1", 7), nullptr);
    detail::PenTransform bright;
    bright.or_mask = attr::bright;
    cache.store("1", 7, bright);
    ASSERT_NE(cache.find("1", 7), nullptr);
    EXPECT_EQ(cache.find("1", 7)->or_mask, attr::bright);
    EXPECT_EQ(cache.find("2", 7), nullptr) << "same slot, other bytes";
    EXPECT_EQ(cache.find("11", 7), nullptr);
    cache.store(std::string(64, '1'), 7, bright);
    EXPECT_NE(cache.find("1", 7), nullptr) << "too long to keep: nothing replaced";
    EXPECT_EQ(cache.find(std::string(64, '1'), 7), nullptr);
}

TEST(InputSgrCache, KeepsFourSequencesOfOneSlotAndReplacesTheOldest) {
    detail::SgrCache cache;
    // The loops and the choice of the replaced entry below count on four ways, so another number
    // stops the build here.
    static_assert(detail::SgrCache::kWays == 4);
    // The low 32 bits of a hash pick its slot in every way: these five hashes
    // compete for the same four slots.
    constexpr std::uint64_t set = 3;
    const std::string bytes[] = {"38;5;1", "38;5;2", "38;5;3", "38;5;4", "38;5;5"};
    // Only the upper halves differ: the third hash is 0x200000003, and its low half is still 3.
    const std::uint64_t hashes[] = {set, set + (1ULL << 32), set + (2ULL << 32), set + (3ULL << 32), set + (4ULL << 32)};
    detail::PenTransform t;
    for (int i = 0; i < 4; ++i) cache.store(bytes[i], hashes[i], t);
    for (int i = 0; i < 4; ++i) EXPECT_NE(cache.find(bytes[i], hashes[i]), nullptr) << bytes[i];
    // It shares the hash and the first six bytes with a stored entry, so its length must be
    // compared too.
    EXPECT_EQ(cache.find("38;5;1;2;3;4;5;6;7", set), nullptr) << "a longer sequence with the same start";
    cache.store(bytes[4], hashes[4], t);
    EXPECT_EQ(cache.find(bytes[0], hashes[0]), nullptr) << "stored first: replaced";
    for (int i = 1; i < 5; ++i) EXPECT_NE(cache.find(bytes[i], hashes[i]), nullptr) << bytes[i];
    cache.store(bytes[0], hashes[0], t);
    EXPECT_EQ(cache.find(bytes[1], hashes[1]), nullptr) << "now the oldest";
    for (int i : {0, 2, 3, 4}) EXPECT_NE(cache.find(bytes[i], hashes[i]), nullptr) << bytes[i];
}

}  // namespace
}  // namespace zenk::core
