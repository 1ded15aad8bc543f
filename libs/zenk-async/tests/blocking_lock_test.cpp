// Guarded and with_lock, seen from a file built without assertions: release
// builds and benchmarks include these headers with NDEBUG while the library
// may be built without it, so nothing in them may depend on it.
#ifndef NDEBUG
#define NDEBUG
#endif

#include "zenk/async/blocking_lock.hpp"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace zenk::async {

// Its answer is compared below with lock_checks_enabled as this NDEBUG file sees it, which only
// means something while the two files are built with different assertion settings.
bool lock_checks_in_a_debug_file();  // lock_order_test.cpp

namespace {

// Asks whether the call compiles, without running it. This works only while with refuses a
// function through a constraint: an error inside its body would stop the build instead of making
// the concept false.
template <typename F>
concept GuardedAccepts = requires(Guarded<int>& guarded, F fn) { guarded.with(fn); };

// Tested apart from the non-const form, since access through a const Guarded has to refuse the
// same escapes by itself.
template <typename F>
concept ConstGuardedAccepts = requires(const Guarded<int>& guarded, F fn) { guarded.with(fn); };

template <typename F>
concept WithLockAccepts = requires(std::mutex& mutex, F fn) { with_lock(mutex, fn); };

// A reference returned from the locked function would reach guarded data
// after the lock is gone: refused at compile time, copies are fine.
static_assert(GuardedAccepts<decltype([](int& v) { return v; })>);
// The return type is spelled out because a lambda with a deduced return type would hand back a
// copy, which is allowed.
static_assert(!GuardedAccepts<decltype([](int& v) -> int& { return v; })>);
static_assert(!GuardedAccepts<decltype([](int& v) -> int&& { return std::move(v); })>);
static_assert(ConstGuardedAccepts<decltype([](const int& v) { return v; })>);
static_assert(!ConstGuardedAccepts<decltype([](const int& v) -> const int& { return v; })>);
// Views and pointers reach guarded data as a reference does: refused too.
static_assert(!GuardedAccepts<decltype([](int& v) { return &v; })>);
// The pointer itself is returned by value, so a check for reference return types alone would let
// it through.
static_assert(!ConstGuardedAccepts<decltype([](const int& v) { return &v; })>);
static_assert(!GuardedAccepts<decltype([](int& v) { return std::ref(v); })>);
static_assert(!ConstGuardedAccepts<decltype([](const int& v) { return std::cref(v); })>);
static_assert(!GuardedAccepts<decltype([](int& v) { return std::span<int>(&v, 1); })>);
// A span of fixed extent is another type than span<int>, so matching only the dynamic one would
// miss it.
static_assert(!GuardedAccepts<decltype([](int& v) { return std::span<int, 1>(&v, 1); })>);
template <typename F>
concept GuardedStringAccepts = requires(Guarded<std::string>& guarded, F fn) { guarded.with(fn); };
static_assert(GuardedStringAccepts<decltype([](std::string& s) { return s; })>);
static_assert(!GuardedStringAccepts<decltype([](std::string& s) { return std::string_view(s); })>);
static_assert(!GuardedStringAccepts<decltype([](std::string& s) { return s.c_str(); })>);
// The static outlives the call, so this pointer would not dangle; it is refused all the same,
// because the decision rests on the return type.
static_assert(!WithLockAccepts<decltype([] {
    static int v = 0;
    return &v;
})>);
static_assert(WithLockAccepts<decltype([] { return 1; })>);
static_assert(!WithLockAccepts<decltype([]() -> int& {
    static int v = 0;
    return v;
})>);

// Nor may they leave inside something else: an iterator, a pair, an
// optional, a container, a closure capturing by reference.
template <typename F>
concept GuardedVectorAccepts = requires(Guarded<std::vector<std::string>>& guarded, F fn) { guarded.with(fn); };
static_assert(!GuardedVectorAccepts<decltype([](std::vector<std::string>& v) { return v.begin(); })>);
// Read-only access is no excuse: reading through it after the unlock would still race with a
// writer.
static_assert(!GuardedVectorAccepts<decltype([](std::vector<std::string>& v) { return v.cbegin(); })>);
// The pointer is the second member, behind a harmless int, so every member has to be looked at.
static_assert(!GuardedVectorAccepts<decltype([](std::vector<std::string>& v) { return std::pair(1, v.data()); })>);
static_assert(!GuardedVectorAccepts<decltype([](std::vector<std::string>& v) {
    return std::optional<std::reference_wrapper<std::string>>(v.front());
})>);
static_assert(!GuardedVectorAccepts<decltype([](std::vector<std::string>& v) { return [&v] { return v.size(); }; })>);
static_assert(!GuardedVectorAccepts<decltype([](std::vector<std::string>& v) {
    return std::vector<std::string_view>(v.begin(), v.end());
})>);
// The span sits two levels down, inside an optional inside a tuple, so the search has to recurse.
static_assert(!GuardedVectorAccepts<decltype([](std::vector<std::string>& v) {
    return std::tuple<int, std::optional<std::span<std::string>>>(0, v);
})>);
static_assert(!GuardedVectorAccepts<decltype([](std::vector<std::string>& v) {
    return std::map<int, std::string_view>{{0, v.front()}};
})>);
// Nothing in the type size_t() tells of the captured reference, so the wrapper has to be refused
// whatever it holds.
static_assert(!GuardedVectorAccepts<decltype([](std::vector<std::string>& v) {
    return std::function<std::size_t()>([&v] { return v.size(); });
})>);
// Values that own what they hold still leave.
static_assert(GuardedVectorAccepts<decltype([](std::vector<std::string>& v) { return v; })>);
static_assert(GuardedVectorAccepts<decltype([](std::vector<std::string>& v) { return std::pair(v.size(), v); })>);
static_assert(GuardedVectorAccepts<decltype([](std::vector<std::string>&) {
    return std::optional<std::map<std::string, std::vector<int>>>();
})>);
// The unique_ptr owns a new string copied from the element, so it does not point into the guarded
// vector.
static_assert(GuardedVectorAccepts<decltype([](std::vector<std::string>& v) {
    return std::make_unique<std::string>(v.front());
})>);
static_assert(GuardedVectorAccepts<decltype([](std::vector<std::string>&) {
    return std::array<std::string, 2>{};
})>);

// A function-local static, so that the violation handler can reach the list without capturing
// anything.
std::vector<std::string>& violations() {
    static std::vector<std::string> seen;
    return seen;
}

TEST(BlockingLockTest, ChecksFollowTheLibraryNotTheIncludingFile) {
    EXPECT_EQ(lock_checks_enabled, lock_checks_in_a_debug_file());
    if (!lock_checks_enabled) {
        GTEST_SKIP() << "lock checks are compiled out of this library build";
    }
    violations().clear();
    auto previous = set_lock_violation_handler([](std::string_view message) { violations().emplace_back(message); });
    Guarded<int> registry(0);
    registry.with_rank(LockRank::ControlRegistry);
    std::mutex state;
    // The registry's lock is still held while the inner one is taken, and that nesting is what
    // gets reported. The handler only records, so the call returns normally.
    registry.with([&](int&) { with_lock(state, [] {}, LockRank::ServerState); });
    // Restored before the expectation, so that later tests do not report into this list.
    set_lock_violation_handler(previous);
    EXPECT_EQ(violations(), (std::vector<std::string>{"taking blocking lock server state while holding control registry"}));
}

TEST(BlockingLockTest, ReturnsTheFunctionsValue) {
    Guarded<std::string> name("main");
    EXPECT_EQ(name.with([](std::string& n) { return n + ":0"; }), "main:0");
    std::mutex mutex;
    EXPECT_EQ(with_lock(mutex, [] { return 7; }), 7);
    // A function returning void has to be accepted as well.
    with_lock(mutex, [] {});
}

}  // namespace
}  // namespace zenk::async
