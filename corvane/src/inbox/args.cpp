/*
 * Turns each option enum into its word by using the enumerator's number as an index into a table
 * of words. The enumerators must therefore run from 0 in the order of their table, and both must
 * be changed together.
 */
#include "corvane/inbox/args.hpp"

namespace corvane::inbox {

namespace {

template <class Enum, std::size_t N>
std::string_view word_of(const std::array<std::string_view, N>& words, Enum value) {
    return words[static_cast<std::size_t>(value)];
}

}  // namespace

std::string_view word(RunnerKind value) { return word_of(kRunnerKindWords, value); }
std::string_view word(WriteAuthority value) { return word_of(kWriteAuthorityWords, value); }
std::string_view word(TerminalBackend value) { return word_of(kTerminalBackendWords, value); }
std::string_view word(MemoryMode value) { return word_of(kMemoryModeWords, value); }
std::string_view word(MemoryImportSource value) { return word_of(kMemoryImportSourceWords, value); }
std::string_view word(DeliveryTarget value) { return word_of(kDeliveryTargetWords, value); }

}  // namespace corvane::inbox
