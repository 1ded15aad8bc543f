#include "corvane/auth/store.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

namespace corvane::store {
namespace {

// Each case runs in a process of its own (ctest runs every test alone), so
// changing the environment here touches no other test.
class StoreDir : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("CORVANE_HOME");
        ::unsetenv("CORVANE_STORE_DIR");
        ::setenv("HOME", "/home/tester", 1);
    }
};

TEST_F(StoreDir, DefaultsToDotCorvaneInHome) { EXPECT_EQ(global_store_dir().value(), "/home/tester/.corvane"); }

TEST_F(StoreDir, CorvaneHomeFirstTrimmed) {
    ::setenv("CORVANE_HOME", "  /data/corvane \n", 1);
    ::setenv("CORVANE_STORE_DIR", "/other", 1);
    EXPECT_EQ(global_store_dir().value(), "/data/corvane");
}

TEST_F(StoreDir, StoreDirWhenHomeIsUnset) {
    ::setenv("CORVANE_STORE_DIR", "relative/store", 1);
    EXPECT_EQ(global_store_dir().value(), "relative/store");
}

TEST_F(StoreDir, BlankFirstVariableMeansTheDefault) {
    ::setenv("CORVANE_HOME", "   ", 1);
    ::setenv("CORVANE_STORE_DIR", "/other", 1);
    EXPECT_EQ(global_store_dir().value(), "/home/tester/.corvane");
}

TEST_F(StoreDir, NonUnicodeValueIsSkipped) {
    ::setenv("CORVANE_HOME", "/bad\xff", 1);
    ::setenv("CORVANE_STORE_DIR", "/other", 1);
    EXPECT_EQ(global_store_dir().value(), "/other");
}

}  // namespace
}  // namespace corvane::store
