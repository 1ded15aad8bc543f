// Argument records: a command's arguments declared as data.
//
// A record is a plain struct with one field per argument. Its declaration is
// an ArgRecord<R>: a table of fields, each naming its letter (or none for a
// positional), its id (the field's name), the member it fills and the reader
// of its values, plus the record's named groups. From that one table come
// both operations the per-command parse needs: `define_arguments` declares
// the arguments to a CommandSpec, `read_arguments` fills a record from the
// parser's matches. For example:
//
//     const ArgRecord<KillSessionArgs>& KillSessionArgs::record() {
//         using A = KillSessionArgs;
//         static const ArgRecord<A> record({
//             arg::flag('a', "kill_all_except_target", &A::kill_all_except_target),
//             arg::flag('C', "clear_alerts", &A::clear_alerts),
//             arg::option('t', "target", &A::target, target_spec_reader()),
//         });
//         return record;
//     }
//     ZENK_ARG_RECORD(KillSessionArgs)
//
// The builders live in namespace `arg` so that a record's own field names
// (`option`, `command`) never hide them. The kind of argument follows from
// the builder and the field's type:
// `flag` (bool), `counter` (std::uint8_t), `option` (std::optional<T>),
// `required_option` (T), `repeated` (std::vector<T>, one value per
// occurrence), `optional_value` (std::optional<T>, a value used when the
// letter comes bare), `positional` (std::optional<T>), `required_positional`
// (T), `positional_list` (std::vector<T>) and `trailing` (the rest of the
// words). Attributes chain: `.hyphen_values()`, `.required()`, `.help(..)`,
// `.conflicts_with({..})`, `.value_name(..)`.
//
// Records are built once (function-local statics) and read-only after;
// safe to share between threads.
#pragma once

#include <any>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "zenk/cli_args/arg_error.hpp"
#include "zenk/cli_args/arg_matches.hpp"
#include "zenk/cli_args/arg_spec.hpp"
#include "zenk/cli_args/per_command.hpp"
#include "zenk/cli_args/readers.hpp"

namespace zenk::cli_args {

namespace detail {

// The id in upper case: "working_directory" gives "WORKING_DIRECTORY".
std::string upper_case(std::string_view id);
// An argument with its id, letter (0 for none), action and reader.
ArgSpec arg_spec(std::string_view id, char32_t letter, ArgAction action, ReadValue read);

// The values stored under `id`, or null when the parser has none.
const std::vector<std::any>* values_of(const ArgMatches& matches, std::string_view id);
// "The following required argument was not provided: ID".
ArgError missing_field(std::string_view id);
// A value of another type than the field's: a broken invariant (throws).
[[noreturn]] void type_mismatch(std::string_view id);

template <class T>
const T& cast(const std::any& value, std::string_view id) {
    const T* typed = std::any_cast<T>(&value);
    if (!typed) type_mismatch(id);
    return *typed;
}

template <class T>
struct FieldTraits {
    using Element = T;
};
template <class T>
struct FieldTraits<std::optional<T>> {
    using Element = T;
};
template <class T>
struct FieldTraits<std::vector<T>> {
    using Element = T;
};

template <class F>
std::expected<void, ArgError> assign(F& field, const ArgMatches& matches, std::string_view id) {
    const auto* values = values_of(matches, id);
    if constexpr (std::is_same_v<F, std::vector<typename FieldTraits<F>::Element>>) {
        field.clear();
        if (values)
            for (const auto& v : *values) field.push_back(cast<typename FieldTraits<F>::Element>(v, id));
    } else if constexpr (std::is_same_v<F, std::optional<typename FieldTraits<F>::Element>>) {
        if (values && !values->empty())
            field = cast<typename FieldTraits<F>::Element>(values->back(), id);
        else
            field.reset();
    } else {
        if (!values || values->empty()) return std::unexpected(missing_field(id));
        field = cast<F>(values->back(), id);
    }
    return {};
}

}  // namespace detail

template <class R>
class FieldWriter {
public:
    virtual ~FieldWriter() = default;
    virtual std::expected<void, ArgError> write(R& record, const ArgMatches& matches) const = 0;
};

template <class R, class F>
class MemberWriter final : public FieldWriter<R> {
public:
    MemberWriter(F R::*member, std::string id) : member_(member), id_(std::move(id)) {}
    std::expected<void, ArgError> write(R& record, const ArgMatches& matches) const override {
        return detail::assign(record.*member_, matches, id_);
    }

private:
    F R::*member_;
    std::string id_;
};

// One declared argument of record R and the member it fills.
template <class R>
struct Field {
    ArgSpec spec;
    std::shared_ptr<const FieldWriter<R>> writer;

    Field hyphen_values() const {
        Field f = *this;
        f.spec.hyphen_values = true;
        return f;
    }
    Field required() const {
        Field f = *this;
        f.spec.required = true;
        return f;
    }
    Field help(std::string_view text) const {
        Field f = *this;
        f.spec.help = std::string(text);
        return f;
    }
    Field value_name(std::string_view name) const {
        Field f = *this;
        f.spec.value_name = std::string(name);
        return f;
    }
    Field conflicts_with(std::initializer_list<std::string_view> ids) const {
        Field f = *this;
        for (auto id : ids) f.spec.conflicts.emplace_back(id);
        return f;
    }
};

template <class R, class F>
Field<R> make_field(ArgSpec spec, F R::*member) {
    if (spec.value_name.empty()) spec.value_name = detail::upper_case(spec.id);
    auto writer = std::make_shared<MemberWriter<R, F>>(member, spec.id);
    return Field<R>{std::move(spec), std::move(writer)};
}

namespace arg {

// A switch: true when given.
template <class R>
Field<R> flag(char32_t letter, std::string_view id, bool R::*member) {
    return make_field(detail::arg_spec(id, letter, ArgAction::SetTrue, nullptr), member);
}

// A letter that may be repeated (also inside a cluster); the field counts it.
template <class R>
Field<R> counter(char32_t letter, std::string_view id, std::uint8_t R::*member) {
    return make_field(detail::arg_spec(id, letter, ArgAction::Count, nullptr), member);
}

template <class R, class T>
Field<R> option(char32_t letter, std::string_view id, std::optional<T> R::*member,
                Reader<T> reader = default_reader<T>()) {
    return make_field(detail::arg_spec(id, letter, ArgAction::Set, reader.read), member);
}

template <class R, class T>
Field<R> required_option(char32_t letter, std::string_view id, T R::*member,
                         Reader<T> reader = default_reader<T>()) {
    ArgSpec spec = detail::arg_spec(id, letter, ArgAction::Set, reader.read);
    spec.required = true;
    return make_field(std::move(spec), member);
}

// One value per occurrence, collected in order.
template <class R, class T>
Field<R> repeated(char32_t letter, std::string_view id, std::vector<T> R::*member,
                  Reader<T> reader = default_reader<T>()) {
    return make_field(detail::arg_spec(id, letter, ArgAction::Append, reader.read), member);
}

// An option whose value may be left out; then the field holds `bare`.
template <class R, class T>
Field<R> optional_value(char32_t letter, std::string_view id, std::optional<T> R::*member, std::string_view bare,
                        Reader<T> reader = default_reader<T>()) {
    ArgSpec spec = detail::arg_spec(id, letter, ArgAction::Set, reader.read);
    spec.min_values = 0;
    spec.bare_value = std::string(bare);
    return make_field(std::move(spec), member);
}

template <class R, class T>
Field<R> positional(std::string_view id, std::optional<T> R::*member, Reader<T> reader = default_reader<T>()) {
    return make_field(detail::arg_spec(id, 0, ArgAction::Set, reader.read), member);
}

template <class R, class T>
Field<R> required_positional(std::string_view id, T R::*member, Reader<T> reader = default_reader<T>()) {
    ArgSpec spec = detail::arg_spec(id, 0, ArgAction::Set, reader.read);
    spec.required = true;
    return make_field(std::move(spec), member);
}

// One or more words; `.required()` where at least one must be given.
template <class R, class T>
Field<R> positional_list(std::string_view id, std::vector<T> R::*member, Reader<T> reader = default_reader<T>()) {
    ArgSpec spec = detail::arg_spec(id, 0, ArgAction::Append, reader.read);
    spec.max_values = kUnbounded;
    return make_field(std::move(spec), member);
}

// Every word from the first one on, whatever it looks like.
template <class R>
Field<R> trailing(std::string_view id, std::vector<std::string> R::*member,
                  Reader<std::string> reader = readers::text()) {
    ArgSpec spec = detail::arg_spec(id, 0, ArgAction::Append, reader.read);
    spec.max_values = kUnbounded;
    spec.hyphen_values = true;
    spec.trailing = true;
    return make_field(std::move(spec), member);
}

// At most one member may be given.
GroupSpec exclusive_group(std::string_view id, std::initializer_list<std::string_view> members);
// Exactly one member must be given.
GroupSpec required_exclusive_group(std::string_view id, std::initializer_list<std::string_view> members);
// At least one member must be given.
GroupSpec required_group(std::string_view id, std::initializer_list<std::string_view> members);

}  // namespace arg

template <class R>
class ArgRecord {
public:
    explicit ArgRecord(std::initializer_list<Field<R>> fields, std::initializer_list<GroupSpec> groups = {},
                       std::string_view about = {})
        : fields_(fields), groups_(groups), about_(about) {}

    // Declares the fields in order, then the groups, on `spec`.
    void define_arguments(CommandSpec& spec) const {
        for (const auto& field : fields_) spec.add(field.spec);
        for (const auto& group : groups_) spec.add(group);
        if (!about_.empty()) spec.about = about_;
    }

    // The record filled from the matches, field by field in order.
    std::expected<R, ArgError> read_arguments(const ArgMatches& matches) const {
        R record{};
        for (const auto& field : fields_)
            if (auto written = field.writer->write(record, matches); !written)
                return std::unexpected(std::move(written.error()));
        return record;
    }

private:
    std::vector<Field<R>> fields_;
    std::vector<GroupSpec> groups_;
    std::string about_;
};

template <class R>
CommandSpec command_spec(std::string_view name) {
    CommandSpec spec;
    spec.name = std::string(name);
    R::record().define_arguments(spec);
    spec.add_long_help();
    return spec;
}

template <class R>
std::expected<R, ArgError> parse_command_args(std::string_view name, std::vector<std::string> words) {
    auto matches = detail::match_words(command_spec<R>(name), words);
    if (!matches) return std::unexpected(std::move(matches.error()));
    return R::record().read_arguments(*matches);
}

// Instantiates the per-command parse of record R; write it in namespace
// zenk::cli_args beside the record's table.
#define ZENK_ARG_RECORD(R)                                             \
    template CommandSpec command_spec<R>(std::string_view);           \
    template std::expected<R, ArgError> parse_command_args<R>(std::string_view, std::vector<std::string>);

}  // namespace zenk::cli_args
