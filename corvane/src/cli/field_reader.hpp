// Turning parser matches into typed command records.
#pragma once

#include <algorithm>
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/cli/arg_parser.hpp"
#include "corvane/inbox/args.hpp"
#include "zenk/text/number.hpp"

namespace corvane::cli::detail {

// Reads typed fields out of one command's matches. The parser has checked
// every value and applied every default, so the first failure recorded here
// can only come from a tree and records that disagree; it is still reported
// as a usage error rather than trusted away.
class FieldReader {
public:
    explicit FieldReader(const Matches& m) : m_(m) {}

    bool flag(std::string_view id) { return m_.flag(id); }

    std::optional<std::string> optional(std::string_view id) { return m_.value(id); }

    std::string string(std::string_view id) {
        auto v = m_.value(id);
        if (!v) missing(id);
        return v.value_or(std::string{});
    }

    std::vector<std::string> strings(std::string_view id) { return m_.values(id); }

    template <class Int>
    Int integer(std::string_view id) {
        auto v = m_.value(id);
        if (!v) {
            missing(id);
            return Int{};
        }
        auto parsed = zenk::text::parse_int<Int>(*v);
        if (!parsed) missing(id);
        return parsed.value_or(Int{});
    }

    template <class Enum, std::size_t N>
    Enum choice(std::string_view id, const std::array<std::string_view, N>& words) {
        auto v = m_.value(id);
        if (v) {
            auto it = std::find(words.begin(), words.end(), *v);
            if (it != words.end()) return static_cast<Enum>(it - words.begin());
        }
        missing(id);
        return Enum{};
    }

    template <class Enum, std::size_t N>
    std::optional<Enum> optional_choice(std::string_view id, const std::array<std::string_view, N>& words) {
        if (!m_.value(id)) return std::nullopt;
        return choice<Enum>(id, words);
    }

    const std::optional<std::string>& error() const { return error_; }

private:
    void missing(std::string_view id) {
        if (!error_) error_ = "the following required argument was not provided: " + std::string(id);
    }

    const Matches& m_;
    std::optional<std::string> error_;
};

using Failure = std::unexpected<ParseExit>;

inline Failure no_subcommand() { return Failure(usage_error("a subcommand is required but one was not provided")); }

inline Failure unknown_subcommand(std::string_view name) {
    return Failure(usage_error("the subcommand '" + std::string(name) + "' wasn't recognized"));
}

// Converts with `read` and reports the reader's first failure.
template <class Record, class Read>
std::expected<Record, ParseExit> convert(const Matches& m, Read read) {
    FieldReader r(m);
    Record record = read(r);
    if (r.error()) return Failure(usage_error(*r.error()));
    return record;
}


std::expected<inbox::InboxCommand, ParseExit> inbox_from_matches(const Matches& m);

}  // namespace corvane::cli::detail
