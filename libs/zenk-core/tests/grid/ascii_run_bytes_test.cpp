#include "grid/ascii_run_bytes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zenk::core {
namespace {

std::uint64_t cell_bits(StoredCell cell) { return (std::uint64_t{cell.style} << 32) | cell.bits; }

// A run of plain cells of one style broken at one position by a cell that
// is not of the run (another style, a wide or flagged cell, a character
// past ASCII): the whole blocks of sixteen before the break are narrowed to
// their characters, and nothing at or after it is taken or written.
TEST(AsciiRunBytes, TakesTheWholeBlocksBeforeTheFirstCellNotOfTheRun) {
    constexpr std::uint32_t kStyle = 7;
    const StoredCell plain = StoredCell::character('a', 1, kStyle);
    const std::uint64_t want = cell_bits(plain) & ~std::uint64_t{StoredCell::kContentMask};
    {
        std::vector<StoredCell> probe(16, plain);
        std::vector<std::uint8_t> out(16);
        if (detail::ascii_run_bytes(probe.data(), probe.size(), want, out.data()) == 0)
            GTEST_SKIP() << "no AVX2 here: freezing takes its own loop";
    }
    const std::vector<std::pair<std::string, StoredCell>> breakers = {
        {"another style", StoredCell::character('b', 1, kStyle + 1)},
        {"a wide cell", StoredCell::character('c', 2, kStyle)},
        {"a flagged cell", StoredCell::character('d', 1, kStyle, 0x01)},
        {"past ASCII", StoredCell::character(0xE9, 1, kStyle)},
        {"a padding cell", StoredCell::padding_for(plain)},
    };
    for (const std::size_t n : {0u, 15u, 16u, 17u, 47u, 64u, 99u}) {
        for (std::size_t at = 0; at <= n; ++at) {
            for (const auto& [name, breaker] : breakers) {
                SCOPED_TRACE(name + " at " + std::to_string(at) + " of " + std::to_string(n));
                std::vector<StoredCell> cells(n);
                for (std::size_t k = 0; k < n; ++k) cells[k] = StoredCell::character(0x20 + (k * 5) % 0x5F, 1, kStyle);
                if (at < n) cells[at] = breaker;
                std::vector<std::uint8_t> out(n + 16, 0xEE);
                const std::size_t taken = detail::ascii_run_bytes(cells.data(), n, want, out.data());
                EXPECT_EQ(taken, at / 16 * 16);
                for (std::size_t k = 0; k < taken; ++k) EXPECT_EQ(out[k], cells[k].code()) << "cell " << k;
                for (std::size_t k = taken; k < out.size(); ++k) EXPECT_EQ(out[k], 0xEE) << "byte " << k;
            }
        }
    }
}

}  // namespace
}  // namespace zenk::core
