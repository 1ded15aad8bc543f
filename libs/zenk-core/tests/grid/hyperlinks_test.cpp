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
    const auto n = links.put("https://a/\x1b\t", "i\x07");
    EXPECT_EQ(links.find(n)->uri, "https://a/\\033\t");
    EXPECT_EQ(links.find(n)->id, "i\\a");
    EXPECT_EQ(links.put("https://a/\x1b\t", "i\x07"), n);
}

TEST(GridHyperlinks, EvictsOldestBeyond5000AndNeverReusesNumbers) {
    Hyperlinks links;
    const auto first = links.put("https://first", "keep");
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

}  // namespace
}  // namespace zenk::core
