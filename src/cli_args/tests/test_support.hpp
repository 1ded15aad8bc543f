// Helpers shared by the command-line grammar tests.
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <vector>

#include "zenk/cli_args/arg_error.hpp"

namespace zenk::cli_args::testing {

using Words = std::vector<std::string>;

// The footer of every parser error that has a help flag to point to.
inline const std::string kTryHelp = "\n\nFor more information, try '--help'.\n";

// Checks that `result` failed with exactly this kind and text.
template <class T>
void expect_error(const std::expected<T, ArgError>& result, ErrorKind kind, const std::string& rendered) {
    ASSERT_FALSE(result.has_value()) << "expected: " << rendered;
    EXPECT_EQ(result.error().kind(), kind) << result.error().rendered();
    EXPECT_EQ(result.error().rendered(), rendered);
}

// The value of a result that must have succeeded.
template <class T>
const T& ok(const std::expected<T, ArgError>& result) {
    if (!result) ADD_FAILURE() << "unexpected error: " << result.error().rendered();
    static const T empty{};
    return result ? *result : empty;
}

}  // namespace zenk::cli_args::testing
