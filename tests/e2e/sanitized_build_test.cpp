// The sanitized test build leaves the undefined-behaviour checks' own records
// out of AddressSanitizer's globals (cmake/sanitizer/asan_globals_filter.cpp).
// These tests make sure that both sanitizers still report what they must:
// an overflow of one of our globals, and an undefined-behaviour check.
#include <gtest/gtest.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)

int g_table[4] = {1, 2, 3, 4};

struct Record {
    int value;
};

// Through a pointer, so that the bounds check does not see the array, and
// through volatile copies, so that nothing is decided at compile time.
int read_table(int index) {
    const int* volatile table = g_table;
    volatile int at = index;
    return table[at];
}

int read_record(Record* record) {
    Record* volatile seen = record;
    return seen->value;
}

TEST(SanitizedBuild, AGlobalOverflowIsStillReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EQ(read_table(3), 4);
    EXPECT_DEATH(read_table(4), "global-buffer-overflow");
}

TEST(SanitizedBuild, UndefinedBehaviourIsStillReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(read_record(nullptr), "member access within null pointer of type 'struct Record'");
}

#endif

}  // namespace
