/*
 * Checks how a buffer store names, orders, evicts, renames and deletes its buffers. GoogleTest
 * builds a new fixture for each test, so automatic names start again at buffer0 and the clock at
 * its first value. The tests drive the store through set, rename and the delete calls, then read
 * it back through entries, show and get. The limit is passed with each store, not kept as a
 * setting, and it counts automatic buffers, not named ones.
 */
#include "zenk/core/buffers/buffer_store.hpp"

#include <gtest/gtest.h>

namespace zenk::core {
namespace {

using Names = std::vector<std::string>;

// A store whose clock reads a value the test controls.
struct BuffersFixture : ::testing::Test {
    std::int64_t now = 1700000000;
    // The clock reads now through this at the time of the call, so a test that changes now dates
    // the stores that follow.
    BufferStore store{[this] { return now; }};

    // Dereferences the result and its name unchecked, so content must not be empty: an empty store
    // gives no name.
    std::string put(const char* content, std::size_t limit = 0) { return *store.set(std::nullopt, content, limit)->name; }
    // ASSERT_TRUE needs a function returning void, and a failure leaves this helper, not the
    // calling test.
    void put_named(const char* name, const char* content) { ASSERT_TRUE(store.set(std::string(name), content, 0)); }
    Names names() const {
        Names out;
        for (const auto& view : store.entries()) out.emplace_back(view.name);
        return out;
    }
};

// With a limit of 2 the third store pushes out buffer0. At a limit of 1, buffer3 makes three
// automatic buffers, so two go.
TEST_F(BuffersFixture, LimitEvictsTheOldestAutomaticBuffers) {
    EXPECT_EQ(put("a", 2), "buffer0");
    EXPECT_EQ(put("b", 2), "buffer1");
    const auto third = store.set(std::nullopt, "c", 2);
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(*third, (SetBufferOutcome{"buffer2", Names{"buffer0"}}));
    EXPECT_EQ(names(), (Names{"buffer1", "buffer2"}));

    // A lower limit at the next store evicts several, oldest first; named buffers stay.
    put_named("keep", "k");
    EXPECT_EQ(store.set(std::nullopt, "d", 1)->evicted, (Names{"buffer1", "buffer2"}));
    EXPECT_EQ(names(), (Names{"buffer3", "keep"}));
}

// The second automatic name would be buffer1, which is taken, so it becomes buffer2. Deleting
// buffer2 does not turn the count back, and the next is buffer3.
TEST_F(BuffersFixture, AutomaticNamesSkipTakenOnesAndAreNeverReused) {
    put("a");
    put_named("buffer1", "named");
    EXPECT_EQ(put("b"), "buffer2");
    ASSERT_TRUE(store.delete_buffer(std::string("buffer2")));
    EXPECT_EQ(put("c"), "buffer3");
}

// After the named store, buffer0 is no longer automatic: "b" is the one counted buffer and evicts
// nothing, then "c" evicts buffer1.
TEST_F(BuffersFixture, NamedStoreOverAnAutomaticBufferStopsCountingIt) {
    put("a", 1);
    put_named("buffer0", "replaced");
    EXPECT_EQ(store.get("buffer0"), "replaced");
    EXPECT_TRUE(store.set(std::nullopt, "b", 1)->evicted.empty());
    EXPECT_TRUE(store.set(std::nullopt, "c", 1)->evicted == Names{"buffer1"});
    EXPECT_EQ(store.get("buffer0"), "replaced");
}

// Empty content succeeds with an empty outcome, whether or not a name is given; an empty name is
// an error.
TEST_F(BuffersFixture, EmptyContentStoresNothingAndEmptyNameFails) {
    EXPECT_EQ(*store.set(std::string("x"), "", 0), SetBufferOutcome{});
    EXPECT_EQ(*store.set(std::nullopt, "", 0), SetBufferOutcome{});
    EXPECT_TRUE(store.entries().empty());
    EXPECT_EQ(put("a"), "buffer0");
    EXPECT_EQ(store.entries().front().order, 0u);  // the empty stores took no order number
    EXPECT_EQ(store.set(std::string(""), "x", 0).error().message(), "server error: buffer name must not be empty");
}

// The rename leaves buffer0's place in the order alone, so A is still the head and is what the
// unnamed delete removes. R remains, but as a named buffer it is no source for the last rename.
TEST_F(BuffersFixture, HeadIsTheMostRecentButRenameWithoutSourceTakesTheNewestAutomatic) {
    put("auto");            // buffer0
    put_named("A", "named");
    EXPECT_EQ(store.stack_head(), "A");
    EXPECT_EQ(store.show(std::nullopt)->name, "A");
    const auto renamed = store.rename(std::nullopt, "R");
    ASSERT_TRUE(renamed.has_value());
    EXPECT_EQ(*renamed, (RenameBufferOutcome{"buffer0", "R", false, true}));
    EXPECT_EQ(store.delete_buffer(std::nullopt), "A");
    EXPECT_EQ(store.rename(std::nullopt, "S").error().message(), "server error: no buffer");
}

// In the outcomes compared here the first flag is true when T was replaced, and the second is
// false when a buffer is renamed to itself.
TEST_F(BuffersFixture, RenameKeepsOrderAndMakesTheBufferNamed) {
    put("one", 1);  // buffer0
    put_named("T", "target");
    const auto before = store.show(std::string("buffer0"))->order;
    const auto outcome = store.rename(std::string("buffer0"), "T");
    EXPECT_EQ(*outcome, (RenameBufferOutcome{"buffer0", "T", true, true}));
    EXPECT_EQ(store.show(std::string("T"))->order, before);
    EXPECT_EQ(store.show(std::string("T"))->content, "one");
    // Renamed buffers no longer count towards the limit.
    put("two", 1);
    EXPECT_TRUE(store.set(std::nullopt, "three", 1)->evicted == Names{"buffer1"});
    EXPECT_EQ(store.get("T"), "one");

    EXPECT_EQ(*store.rename(std::string("T"), "T"), (RenameBufferOutcome{"T", "T", false, false}));
    EXPECT_EQ(store.rename(std::string("missing"), "X").error().message(), "server error: no buffer missing");
    EXPECT_EQ(store.rename(std::string("T"), "").error().message(), "server error: buffer name must not be empty");
}

// The order number acts as a version: storing "second" under p gives it a new one, so a delete
// holding the number from "first" is refused.
TEST_F(BuffersFixture, DeleteIfOrderMatchesOnlyDeletesTheSameStore) {
    put_named("p", "first");
    const auto shown = store.show_with_order(std::string("p"));
    put_named("p", "second");
    EXPECT_FALSE(store.delete_if_order_matches("p", shown->order));
    EXPECT_EQ(store.get("p"), "second");
    EXPECT_TRUE(store.delete_if_order_matches("p", store.show(std::string("p"))->order));
    EXPECT_FALSE(store.get("p").has_value());
}

TEST_F(BuffersFixture, MissingBuffersAreErrors) {
    EXPECT_EQ(store.show(std::nullopt).error().message(), "server error: no buffers");
    EXPECT_EQ(store.delete_buffer(std::nullopt).error().message(), "server error: no buffers");
    EXPECT_EQ(store.show(std::string("x")).error().message(), "server error: no buffer x");
    EXPECT_EQ(store.delete_buffer(std::string("x")).error().message(), "server error: no buffer x");
    EXPECT_FALSE(store.stack_head().has_value());
}

TEST_F(BuffersFixture, LimitZeroKeepsEverything) {
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(store.set(std::nullopt, "x", 0)->evicted.empty());
    EXPECT_EQ(store.entries().size(), 20u);
}

// Eleven stores make buffer0 to buffer10. By bytes, buffer10 sorts before buffer2, so they stand
// at 2 and 3. Storing over buffer2 also renews its creation time.
TEST_F(BuffersFixture, EntriesInByteOrderWithCreationTimeAndSample) {
    for (int i = 0; i < 11; ++i) put("x");
    now = 1700000042;
    put_named("buffer2", "line\n\\");
    const auto views = store.entries();
    EXPECT_EQ(views[2].name, "buffer10");
    EXPECT_EQ(views[3].name, "buffer2");
    EXPECT_EQ(views[3].created, 1700000042);
    EXPECT_EQ(views[3].sample(), "line\\n\\\\");
    EXPECT_EQ(views[0].created, 1700000000);
}

}  // namespace
}  // namespace zenk::core
