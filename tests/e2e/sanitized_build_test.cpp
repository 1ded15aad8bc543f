// The sanitized test build must still report what the sanitizers are there
// for: an overflow of one of our globals, an undefined-behaviour check, and a
// bad downcast (the vptr check of -fsanitize=undefined, which needs the
// dynamic type of the object).
#include <gtest/gtest.h>

// GCC says so with __SANITIZE_ADDRESS__, clang with __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define ZENK_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZENK_TEST_SANITIZED 1
#endif
#endif

namespace {

#if defined(ZENK_TEST_SANITIZED)

int g_table[4] = {1, 2, 3, 4};

struct Record {
    int value;
};

struct Shape {
    virtual ~Shape() = default;
};
struct Circle : Shape {
    int radius = 1;
};
struct Square : Shape {
    int side = 2;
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

int circle_radius(Shape* shape) {
    Shape* volatile seen = shape;
    return static_cast<Circle*>(seen)->radius;
}

TEST(SanitizedBuild, AGlobalOverflowIsStillReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EQ(read_table(3), 4);
    EXPECT_DEATH(read_table(4), "global-buffer-overflow");
}

TEST(SanitizedBuild, UndefinedBehaviourIsStillReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // GCC names the type 'struct Record', clang 'Record'.
    EXPECT_DEATH(read_record(nullptr), "member access within null pointer of type '(struct )?Record'");
}

TEST(SanitizedBuild, ABadDowncastIsReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Circle circle;
    EXPECT_EQ(circle_radius(&circle), 1);
    Square square;
    EXPECT_DEATH(circle_radius(&square), "downcast of address .* which does not point to an object of type 'Circle'");
}

#endif

}  // namespace
