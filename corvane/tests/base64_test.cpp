#include "corvane/base64.hpp"

#include <gtest/gtest.h>

namespace corvane::base64 {
namespace {

TEST(Base64, EncodesBothForms) {
    struct Case {
        std::string bytes, standard, url_safe;
    };
    const std::vector<Case> cases = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"\xfb\xff\xbf", "+/+/", "-_-_"},  // the two alphabets differ here
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode(c.bytes, Alphabet::Standard, Padding::With), c.standard);
        EXPECT_EQ(encode(c.bytes, Alphabet::UrlSafe, Padding::Without), c.url_safe);
        EXPECT_EQ(decode(c.standard, Alphabet::Standard, Padding::With), c.bytes);
        EXPECT_EQ(decode(c.url_safe, Alphabet::UrlSafe, Padding::Without), c.bytes);
    }
}

TEST(Base64, DecodingIsStrict) {
    struct Case {
        std::string text;
        Alphabet alphabet;
        Padding padding;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"Zg", Alphabet::Standard, Padding::With, "padding missing"},
        {"Zg==", Alphabet::UrlSafe, Padding::Without, "padding where none belongs"},
        {"Zg=", Alphabet::Standard, Padding::With, "padding cut short"},
        {"Z===", Alphabet::Standard, Padding::With, "too much padding"},
        {"Zh==", Alphabet::Standard, Padding::With, "non-zero trailing bits"},
        {"Zh", Alphabet::UrlSafe, Padding::Without, "non-zero trailing bits"},
        {"-_-_", Alphabet::Standard, Padding::With, "the other alphabet"},
        {"+/+/", Alphabet::UrlSafe, Padding::Without, "the other alphabet"},
        {"Zm9v\n", Alphabet::Standard, Padding::With, "white space"},
        {"Z", Alphabet::UrlSafe, Padding::Without, "a lone character"},
    };
    for (const auto& c : cases) EXPECT_FALSE(decode(c.text, c.alphabet, c.padding)) << c.why << ": " << c.text;
}

}  // namespace
}  // namespace corvane::base64
