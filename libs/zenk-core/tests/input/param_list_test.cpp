/*
 * Checks how a ParamList turns the parameter bytes of a sequence into slots, each of them empty, a
 * number or a text with colons, and which lists it refuses. Fixed cases are split in one go and
 * compared as text. Generated lists are then built both in one go and in short runs, and the two
 * results compared slot by slot.
 */
#include "zenk/core/input/param_list.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zenk::core {
namespace {

// The list as text: N<value>, E (empty), S<text>.
std::string describe(std::string_view bytes) {
    ParamList p;
    // A refused list must differ from an empty one, which is accepted and gives an empty text.
    if (!p.split(bytes)) return "fail";
    std::string out;
    for (std::size_t i = 0; i < p.count(); ++i) {
        if (!out.empty()) out += ' ';
        switch (p.kind(i)) {
            case ParamList::Kind::Empty: out += "E"; break;
            case ParamList::Kind::Number: out += "N" + std::to_string(p.number(i)); break;
            case ParamList::Kind::SubParams: out += "S" + std::string(p.sub_params(i)); break;
            case ParamList::Kind::Unfilled: out += "?"; break;
        }
    }
    return out;
}

TEST(InputParamList, Split) {
    // Semicolons separate, so ";" gives two empty slots, while no bytes at all give none. The
    // limit of 2147483647 applies to plain numbers only: a field with a colon is kept as text, so
    // 99999999999:1 passes.
    const struct {
        const char* bytes;
        const char* list;
    } cases[] = {
        {"", ""},
        {"5", "N5"},
        {"1;22", "N1 N22"},
        {";", "E E"},
        {";3;", "E N3 E"},
        {"4:3;1", "S4:3 N1"},
        {"38:2::10:20:30", "S38:2::10:20:30"},
        {"007", "N7"},
        {"2147483647", "N2147483647"},
        {"2147483648", "fail"},
        {"99999999999:1", "S99999999999:1"},
        {"1<", "fail"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(c.bytes), c.list) << c.bytes;
}

TEST(InputParamList, AtMost24Parameters) {
    std::string p24 = "0";
    // The numbers 0 to 23 make exactly 24 parameters.
    for (int i = 1; i < 24; ++i) p24 += ";" + std::to_string(i);
    EXPECT_EQ(describe(p24).substr(0, 8), "N0 N1 N2");
    EXPECT_EQ(describe(p24 + ";"), "fail") << "an empty 25th";
    EXPECT_EQ(describe(p24 + ";1"), "fail");
    ParamList p;
    EXPECT_FALSE(p.split(p24 + ";1"));
    EXPECT_EQ(p.count(), 0u) << "a failed split leaves no parameters";
    EXPECT_EQ(p.kind(0), ParamList::Kind::Unfilled);
}

// The parser builds lists two ways: a whole sequence at once (split), or
// byte by byte as a sequence arrives in pieces (add, finish). Both must agree.
TEST(InputParamList, WholeAndPiecewiseAgree) {
    // The seed is fixed, so each run tests the same lists and a failure can be repeated.
    std::uint32_t seed = 12345;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    // Repeated characters come up more often: of the 16, three are semicolons and two are colons.
    // The - 1 below leaves out the closing NUL.
    const char alphabet[] = "0123456789;;;::9";
    for (int n = 0; n < 20'000; ++n) {
        std::string bytes;
        const std::size_t length = next() % 70;
        for (std::size_t i = 0; i < length; ++i) bytes += alphabet[next() % (sizeof alphabet - 1)];
        // Two numbers written together give up to 20 digits, enough to go over the number limit.
        if (next() % 4 == 0) bytes = std::to_string(next()) + std::to_string(next()) + ";" + bytes;

        ParamList whole;
        const bool whole_ok = whole.split(bytes);
        ParamList piecewise;
        piecewise.reset();
        for (std::size_t at = 0; at < bytes.size();) {
            // Runs are 1 to 5 bytes long, cut to what is left, so borders fall inside numbers as
            // well as between them.
            const std::size_t run = std::min<std::size_t>(1 + next() % 5, bytes.size() - at);
            piecewise.add_run(bytes.data() + at, run);
            at += run;
        }
        const bool piecewise_ok = piecewise.finish();
        ASSERT_EQ(whole_ok, piecewise_ok) << bytes;
        // This is compared after a refusal too: both ways must then leave the same count.
        ASSERT_EQ(whole.count(), piecewise.count()) << bytes;
        for (std::size_t i = 0; i < whole.count(); ++i) {
            ASSERT_EQ(whole.kind(i), piecewise.kind(i)) << bytes << " slot " << i;
            // The number is read only from slots that hold one.
            if (whole.kind(i) == ParamList::Kind::Number) ASSERT_EQ(whole.number(i), piecewise.number(i)) << bytes;
            ASSERT_EQ(whole.sub_params(i), piecewise.sub_params(i)) << bytes;
        }
    }
}

}  // namespace
}  // namespace zenk::core
