// Tables for lower-casing, generated from the Unicode Character Database by
// tools/gen_lowercase_tables.py into lowercase_tables.cpp.
#pragma once

#include <cstddef>

namespace zenk::text::detail {

struct CodePair {
    char32_t first;
    char32_t second;
};

struct SpecialLower {
    char32_t code;
    unsigned count;
    char32_t lower[3];
};

extern const CodePair kLowerSimple[];
extern const std::size_t kLowerSimpleSize;
extern const SpecialLower kLowerSpecial[];
extern const std::size_t kLowerSpecialSize;
extern const CodePair kCased[];  // inclusive ranges
extern const std::size_t kCasedSize;
extern const CodePair kCaseIgnorable[];  // inclusive ranges
extern const std::size_t kCaseIgnorableSize;

}  // namespace zenk::text::detail
