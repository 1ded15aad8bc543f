// The history's packed line store: every line reads back with its bytes,
// time and flags through pushes, drops at both ends, removals from the
// middle, copies, re-packing and sharing, for every block size and line
// length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "zenk/core/grid/line_ring.hpp"

namespace zenk::core {
namespace {

struct Line {
    std::vector<std::uint8_t> bytes;
    std::int64_t time = 0;
    std::uint8_t flags = 0;
};

// Line n: a length from a cycle that includes empty lines and one past a
// byte's worth, times that stand still, step, jump far and go back.
Line make_line(std::uint64_t n) {
    static const std::size_t lengths[] = {0, 1, 7, 80, 3, 200, 42, 0, 129, 5};
    Line line;
    line.bytes.resize(lengths[n % std::size(lengths)]);
    for (std::size_t k = 0; k < line.bytes.size(); ++k) line.bytes[k] = static_cast<std::uint8_t>(n * 31 + k);
    static const std::int64_t times[] = {1'700'000'000, 1'700'000'000, 1'700'000'001, INT64_MIN, INT64_MAX,
                                         -5, 1'699'999'000, 1'700'000'000 + (std::int64_t{1} << 40)};
    line.time = times[(n / 3) % std::size(times)];
    line.flags = static_cast<std::uint8_t>(n % 3 == 0 ? 0x01 : n % 5 == 0 ? 0x09 : 0);
    return line;
}

void push(LineRing& ring, const Line& line) { ring.push_back(line.bytes, line.time, line.flags); }

void expect_same(const LineRing& ring, const std::deque<Line>& model, const std::string& where) {
    ASSERT_EQ(ring.size(), model.size()) << where;
    for (std::size_t i = 0; i < model.size(); ++i) {
        const FrozenLine line = ring[i];
        ASSERT_EQ(std::vector<std::uint8_t>(line.bytes().begin(), line.bytes().end()), model[i].bytes)
            << where << ", line " << i;
        ASSERT_EQ(line.time, model[i].time) << where << ", line " << i;
        ASSERT_EQ(line.flags, model[i].flags) << where << ", line " << i;
    }
}

TEST(LineRing, KeepsEveryLineThroughEveryChange) {
    // History limits giving blocks of 1, 2, 8, 128 and 1024 lines.
    for (const std::uint64_t limit :
         {std::uint64_t{0}, std::uint64_t{40}, std::uint64_t{130}, std::uint64_t{4'000}, std::uint64_t{50'000}}) {
        const std::string where = "limit " + std::to_string(limit);
        LineRing ring(limit);
        std::deque<Line> model;
        std::uint64_t n = 0;
        // Fill past several blocks, then scroll as a full history does.
        for (; n < 700; ++n) {
            push(ring, make_line(n));
            model.push_back(make_line(n));
            if (model.size() > 300) {
                ring.pop_front();
                model.pop_front();
            }
        }
        expect_same(ring, model, where + ", scrolled");

        // Lines taken back from the newest end (a taller screen), across
        // block boundaries, and new ones pushed after them.
        for (int k = 0; k < 150; ++k) {
            ring.pop_back();
            model.pop_back();
        }
        for (int k = 0; k < 20; ++k, ++n) {
            push(ring, make_line(n));
            model.push_back(make_line(n));
        }
        expect_same(ring, model, where + ", taken back");

        // Removals from the front, the middle and the end.
        for (const std::size_t at : {std::size_t{0}, std::size_t{1}, model.size() / 2, model.size() - 6, std::size_t{5}}) {
            ring.erase(at);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        }
        ring.erase(model.size() - 1);
        model.pop_back();
        expect_same(ring, model, where + ", erased");

        const LineRing copy = ring;
        const std::deque<Line> copied = model;
        expect_same(copy, model, where + ", copied");

        // Packed again for another limit, then scrolled on.
        ring.set_limit(limit == 50'000 ? 40 : 50'000);
        expect_same(ring, model, where + ", packed again");
        for (int k = 0; k < 300; ++k, ++n) {
            push(ring, make_line(n));
            model.push_back(make_line(n));
            ring.pop_front();
            model.pop_front();
        }
        expect_same(ring, model, where + ", scrolled after packing");
        expect_same(copy, copied, where + ", the copy is its own");
    }
}

TEST(LineRing, EmptiedRingStartsAgain) {
    LineRing ring(2000);
    for (std::uint64_t n = 0; n < 100; ++n) push(ring, make_line(n));
    while (!ring.empty()) ring.pop_front();
    push(ring, make_line(3));
    ring.pop_back();
    EXPECT_TRUE(ring.empty());
    std::deque<Line> model;
    for (std::uint64_t n = 0; n < 70; ++n) {
        push(ring, make_line(n));
        model.push_back(make_line(n));
    }
    expect_same(ring, model, "after emptying");
    ring.clear();
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(ring.memory_bytes(), 0u);
}

// A ring shared from another reads the lines it was taken with, from the
// other's own bytes, whatever either ring does next: lines taken back and
// others written where they were, pushes into the newest block they share,
// removals, drops from the front past them, re-packing, clearing, the
// other ring going; and a ring shared from a shared one likewise.
TEST(LineRing, SharedLinesStayAsTheyWereTaken) {
    struct Stretch {
        std::size_t first;
        std::size_t count;
    };
    // Of 263 lines: all, some across blocks, the newest few (in a block
    // not yet full), one, and more than there are.
    const Stretch stretches[] = {{0, 263}, {5, 100}, {260, 3}, {17, 1}, {200, 1000}};
    for (const std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{40}, std::uint64_t{130}, std::uint64_t{4'000}}) {
        for (const Stretch& stretch : stretches) {
            const std::string where =
                "limit " + std::to_string(limit) + ", lines " + std::to_string(stretch.first) + " on";
            auto ring = std::make_unique<LineRing>(limit);
            std::deque<Line> model;
            std::uint64_t n = 0;
            for (; n < 300; ++n) {
                push(*ring, make_line(n));
                model.push_back(make_line(n));
            }
            for (int k = 0; k < 37; ++k) {
                ring->pop_front();
                model.pop_front();
            }
            LineRing shared = ring->share(stretch.first, stretch.count);
            const auto from = model.begin() + static_cast<std::ptrdiff_t>(stretch.first);
            std::deque<Line> taken(
                from, from + static_cast<std::ptrdiff_t>(std::min(stretch.count, model.size() - stretch.first)));
            expect_same(shared, taken, where + ", taken");
            for (std::size_t i = 0; i < shared.size(); ++i) {
                ASSERT_EQ(shared[i].bytes().data(), (*ring)[stretch.first + i].bytes().data())
                    << where << ", not copied";
            }
            LineRing shared_again = shared.share(1, shared.size());
            const std::deque<Line> taken_again(taken.begin() + (taken.empty() ? 0 : 1), taken.end());

            for (int k = 0; k < 5; ++k) {
                ring->pop_back();
                model.pop_back();
            }
            for (int k = 0; k < 200; ++k, ++n) {
                push(*ring, make_line(n));
                model.push_back(make_line(n));
            }
            ring->erase(model.size() / 2);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(model.size() / 2));
            for (int k = 0; k < 100; ++k) {
                ring->pop_front();
                model.pop_front();
            }
            expect_same(*ring, model, where + ", the ring changed");
            expect_same(shared, taken, where + ", after the ring changed");

            // The shared ring's own changes are its own.
            for (int k = 0; k < 3; ++k, ++n) {
                push(shared, make_line(n));
                taken.push_back(make_line(n));
            }
            shared.pop_back();
            taken.pop_back();
            shared.erase(0);
            taken.pop_front();
            expect_same(shared, taken, where + ", the shared ring changed");
            expect_same(*ring, model, where + ", after the shared ring changed");

            ring->set_limit(limit == 4'000 ? 40 : 4'000);
            ring->clear();
            ring.reset();
            expect_same(shared, taken, where + ", after the ring went");
            expect_same(shared_again, taken_again, where + ", shared from the shared ring");
        }
    }
}

TEST(LineRing, LinesCostTheirBytesAndLittleMore) {
    // 2000 lines of 42 bytes (40 characters and a run header) in a history
    // of 2000: what is held past the bytes stays under 8 bytes a line.
    LineRing ring(2000);
    const std::vector<std::uint8_t> bytes(42, 'x');
    for (int n = 0; n < 2000; ++n) ring.push_back(bytes, 1'700'000'000 + n / 50, 0);
    EXPECT_LT(ring.memory_bytes(), 2000u * (42 + 8));
}

}  // namespace
}  // namespace zenk::core
