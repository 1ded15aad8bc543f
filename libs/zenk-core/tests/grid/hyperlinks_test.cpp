/*
 * Exercises a store that gives each accepted link a number, starting at 1, and looks links up by
 * it. `put` answers 0 for a link it refuses, while `find` and `uri` answer null or nullopt for a
 * number not held. Two limits, on entries and on total bytes, push out the oldest links first. The
 * number counter outlives both eviction and `clear`, so an old number can't come to mean a
 * different link.
 */
#include "zenk/core/grid/hyperlinks.hpp"

#include <gtest/gtest.h>

namespace zenk::core {
namespace {

TEST(GridHyperlinks, SameIdAndUriShareANumber) {
    Hyperlinks links;
    const auto a = links.put("https://a", "x");
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(links.put("https://a", "x"), a);
    EXPECT_NE(links.put("https://b", "x"), a);
    const auto anonymous = links.put("https://a", std::nullopt);
    EXPECT_NE(links.put("https://a", ""), anonymous);
    EXPECT_EQ(links.find(a)->internal_id, "zenk1");
    EXPECT_EQ(links.uri(a), "https://a");
    EXPECT_EQ(links.uri(99), std::nullopt);
}

TEST(GridHyperlinks, EncodesControlCharacters) {
    Hyperlinks links;
    // Escaping happens before storing: ESC turns into the four characters \033 and BEL in the id
    // into \a, while a tab stays as it is.
    const auto n = links.put("https://a/\x1b\t", "i\x07");
    EXPECT_EQ(links.find(n)->uri, "https://a/\\033\t");
    EXPECT_EQ(links.find(n)->id, "i\\a");
    EXPECT_EQ(links.put("https://a/\x1b\t", "i\x07"), n);
}

TEST(GridHyperlinks, EvictsOldestBeyond5000AndNeverReusesNumbers) {
    Hyperlinks links;
    const auto first = links.put("https://first", "keep");
    // Without an id the same URI gets a new entry each time, so these take numbers 2 to 5000 and
    // fill the store exactly.
    for (int i = 0; i < 4999; ++i) links.put("https://x", std::nullopt);
    EXPECT_EQ(links.size(), 5000u);
    ASSERT_NE(links.find(first), nullptr);
    const auto last = links.put("https://y", std::nullopt);
    EXPECT_EQ(last, 5001u);
    EXPECT_EQ(links.size(), 5000u);
    EXPECT_EQ(links.find(first), nullptr);
    // The evicted (id, URI) pair is forgotten: a new number is handed out.
    EXPECT_EQ(links.put("https://first", "keep"), 5002u);

    links.clear();
    EXPECT_EQ(links.size(), 0u);
    const auto after = links.put("https://z", std::nullopt);
    EXPECT_EQ(after, 5003u);
    EXPECT_EQ(links.find(after)->internal_id, "zenk138B");  // 5003 in hexadecimal
}

TEST(GridHyperlinks, BoundedByBytesDroppingTheOldest) {
    Hyperlinks links;
    const std::string long_uri = "https://e/" + std::string(60'000, 'u');
    const auto first = links.put(long_uri + "0", std::nullopt);
    std::uint32_t last = 0;
    for (int i = 1; i < 200; ++i) last = links.put(long_uri + std::to_string(i), std::nullopt);
    EXPECT_LE(links.bytes(), Hyperlinks::max_bytes);
    // Each URI is a little over 60,000 bytes, so a gap of 70,000 or more would mean one entry too
    // many was dropped.
    EXPECT_GT(links.bytes(), Hyperlinks::max_bytes - 70'000) << "only as many dropped as needed";
    EXPECT_EQ(links.find(first), nullptr);
    ASSERT_NE(links.find(last), nullptr);
    EXPECT_EQ(links.uri(last), long_uri + "199");
    links.clear();
    EXPECT_EQ(links.bytes(), 0u);
}

TEST(GridHyperlinks, RefusesOverlongUrisAndIds) {
    Hyperlinks links;
    EXPECT_NE(links.put(std::string(Hyperlinks::max_uri_bytes, 'u'), std::nullopt), 0u);
    EXPECT_EQ(links.put(std::string(Hyperlinks::max_uri_bytes + 1, 'u'), std::nullopt), 0u);
    // The limit applies to the escaped length: 20,000 bytes grow to 80,000.
    EXPECT_EQ(links.put(std::string(20'000, '\xFF'), std::nullopt), 0u) << "too long once encoded (4 bytes each)";
    EXPECT_EQ(links.put("https://e", std::string(Hyperlinks::max_id_bytes + 1, 'i')), 0u);
    EXPECT_EQ(links.size(), 1u);
}

}  // namespace
}  // namespace zenk::core
