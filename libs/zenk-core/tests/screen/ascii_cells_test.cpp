#include "screen/ascii_cells.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zenk::core {
namespace {

// Every length around the vector widths, every printable character, U+0000,
// and styles that use the high bits: both paths give StoredCell::character's
// cells, and neither writes past the run.
TEST(AsciiCells, BothPathsMakeTheCellsOfEachCharacter) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += static_cast<char>(0x20 + (i * 7) % 0x5F);
    text[5] = '\0';
    text[37] = '\0';
    for (const std::uint32_t style : {0u, 1u, 0x12345u, 0xFFFFFFFEu}) {
        for (std::size_t n = 0; n <= 70; ++n) {
            for (const std::size_t from : {std::size_t{0}, std::size_t{3}, std::size_t{100}}) {
                SCOPED_TRACE("style " + std::to_string(style) + " length " + std::to_string(n) + " from " +
                             std::to_string(from));
                std::vector<StoredCell> want(n + 1, StoredCell::padding_for(StoredCell{}));
                for (std::size_t k = 0; k < n; ++k)
                    want[k] = StoredCell::character(static_cast<unsigned char>(text[from + k]), 1, style);
                std::vector<StoredCell> fast(n + 1, StoredCell::padding_for(StoredCell{}));
                detail::put_ascii_cells(fast.data(), text.data() + from, n, style);
                EXPECT_EQ(fast, want);
                std::vector<StoredCell> plain(n + 1, StoredCell::padding_for(StoredCell{}));
                detail::put_ascii_cells_without_avx2(plain.data(), text.data() + from, n, style);
                EXPECT_EQ(plain, want);
            }
        }
    }
}

}  // namespace
}  // namespace zenk::core
