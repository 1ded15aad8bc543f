// Argument records: a command's arguments declared as constant data.
//
// A record is a plain struct with one field per argument. Its declaration is
// an ArgRecord<R> over a constant table of fields, each naming the member it
// fills (a template argument), its letter (or none for a positional), its
// id (the field's name) and the reader of its values, plus the record's
// named groups. From that one table come both operations the per-command
// parse needs: `define_arguments` declares the arguments to a CommandSpec,
// `read_arguments` fills a record from the parser's matches. For example:
//
//     const ArgRecord<KillSessionArgs>& KillSessionArgs::record() {
//         using A = KillSessionArgs;
//         static constexpr Field<A> fields[] = {
//             arg::flag<&A::kill_all_except_target>('a', "kill_all_except_target"),
//             arg::flag<&A::clear_alerts>('C', "clear_alerts"),
//             arg::option<&A::target>('t', "target", target_spec_reader()),
//         };
//         static constexpr ArgRecord<A> record{fields};
//         return record;
//     }
//     ZENK_ARG_RECORD(KillSessionArgs)
//
// The builders live in namespace `arg` so that a record's own field names
// (`option`, `command`) never hide them. The kind of argument follows from
// the builder and the member's type: `flag` (bool), `counter`
// (std::uint8_t), `option` (std::optional<T>), `required_option` (T),
// `repeated` (std::vector<T>, one value per occurrence), `optional_value`
// (std::optional<T>, a value used when the letter comes bare), `positional`
// (std::optional<T>), `required_positional` (T), `positional_list`
// (std::vector<T>) and `trailing` (the rest of the words). Attributes chain:
// `.hyphen_values()`, `.required()`, `.help(..)`, `.conflicts_with(..)`,
// `.value_name(..)`. Groups: `arg::exclusive_group`,
// `arg::required_exclusive_group`, `arg::required_group`, `arg::record_group`.
//
// Tables are constants; safe to share between threads.
#pragma once

#include <any>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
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

// One argument as a record's table declares it (see ArgSpec for the meaning
// of each attribute).
struct ArgDecl {
    static constexpr std::size_t kMaxConflicts = 4;

    std::string_view id;
    char32_t letter = 0;
    ArgAction action = ArgAction::SetTrue;
    bool required = false;
    bool hyphen_values = false;
    bool trailing = false;
    std::size_t min_values = 1;
    std::size_t max_values = 1;
    std::string_view bare_value;
    std::string_view help;
    std::string_view value_name;  // empty: the id in upper case
    ReadValue read = nullptr;
    std::array<std::string_view, kMaxConflicts> conflicts{};
};

struct GroupDecl {
    static constexpr std::size_t kMaxMembers = 8;

    std::string_view id;
    std::array<std::string_view, kMaxMembers> members{};
    bool required = false;
    bool multiple = false;
    bool every_argument = false;  // the members are all of the record's arguments
};

namespace detail {

// Fills the member that a field names in the record at `record` (of the
// field's record type) from the matches.
using WriteField = std::expected<void, ArgError> (*)(void* record, const ArgMatches& matches, std::string_view id);

// A field as the parse sees it, whatever its record.
struct FieldEntry {
    ArgDecl decl;
    WriteField write = nullptr;
};

// A record's table without its type: the parse, the declaration and the
// reading of the matches are compiled once (record.cpp) for every record.
struct RecordView {
    const void* fields = nullptr;  // the Field<R> array
    std::size_t count = 0;
    const FieldEntry& (*field_at)(const void* fields, std::size_t index) = nullptr;
    std::span<const GroupDecl> groups;
    std::string_view about;
};

// Appends the argument or group to the parser setup.
void declare(CommandSpec& spec, const ArgDecl& decl);
void declare(CommandSpec& spec, const GroupDecl& decl);

// The record's fields in order, then its groups, on `spec`.
void define_record(CommandSpec& spec, const RecordView& view);
// Writes the matches into the record at `record`, field by field in order;
// the first failure stops it.
std::expected<void, ArgError> read_record(void* record, const ArgMatches& matches, const RecordView& view);
// The parser setup of command `name` with the record's arguments and --help.
CommandSpec record_command_spec(std::string_view name, const RecordView& view);
// Matches `words` against the record's arguments, then reads them into the
// record at `record`.
std::expected<void, ArgError> parse_record(std::string_view name, std::span<const std::string> words,
                                           const RecordView& view, void* record);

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

template <class F>
struct FieldShape {
    using Element = F;
    static constexpr bool optional = false;
    static constexpr bool list = false;
};
template <class T>
struct FieldShape<std::optional<T>> {
    using Element = T;
    static constexpr bool optional = true;
    static constexpr bool list = false;
};
template <class T>
struct FieldShape<std::vector<T>> {
    using Element = T;
    static constexpr bool optional = false;
    static constexpr bool list = true;
};

template <class F>
std::expected<void, ArgError> assign(F& field, const ArgMatches& matches, std::string_view id) {
    using Shape = FieldShape<F>;
    using E = typename Shape::Element;
    const auto* values = values_of(matches, id);
    if constexpr (Shape::list) {
        field.clear();
        if (values)
            for (const auto& v : *values) field.push_back(cast<E>(v, id));
    } else if constexpr (Shape::optional) {
        if (values && !values->empty())
            field = cast<E>(values->back(), id);
        else
            field.reset();
    } else {
        if (!values || values->empty()) return std::unexpected(missing_field(id));
        field = cast<F>(values->back(), id);
    }
    return {};
}

template <class M>
struct MemberOf;
template <class R, class F>
struct MemberOf<F R::*> {
    using Record = R;
    using Type = F;
};

template <auto Member>
using RecordOf = typename MemberOf<decltype(Member)>::Record;
template <auto Member>
using TypeOf = typename MemberOf<decltype(Member)>::Type;
template <auto Member>
using ElementOf = typename FieldShape<TypeOf<Member>>::Element;

template <auto Member>
std::expected<void, ArgError> write_member(void* record, const ArgMatches& matches, std::string_view id) {
    return assign(static_cast<RecordOf<Member>*>(record)->*Member, matches, id);
}

}  // namespace detail

// One declared argument of record R and how its value reaches the member
// (`write` takes a record of type R).
template <class R>
struct Field : detail::FieldEntry {
    using Write = detail::WriteField;

    // `false` takes the allowance back (from trailing words, whose first word
    // then must not begin with "-" unless it follows "--").
    constexpr Field hyphen_values(bool allowed = true) const {
        Field f = *this;
        f.decl.hyphen_values = allowed;
        return f;
    }
    constexpr Field required() const {
        Field f = *this;
        f.decl.required = true;
        return f;
    }
    constexpr Field help(std::string_view text) const {
        Field f = *this;
        f.decl.help = text;
        return f;
    }
    constexpr Field value_name(std::string_view name) const {
        Field f = *this;
        f.decl.value_name = name;
        return f;
    }
    constexpr Field conflicts_with(std::initializer_list<std::string_view> ids) const {
        Field f = *this;
        std::size_t n = 0;
        for (auto id : ids) f.decl.conflicts.at(n++) = id;
        return f;
    }
};

namespace arg {

template <auto Member>
constexpr Field<detail::RecordOf<Member>> make(std::string_view id, char32_t letter, ArgAction action, ReadValue read) {
    ArgDecl decl;
    decl.id = id;
    decl.letter = letter;
    decl.action = action;
    decl.read = read;
    return {{decl, &detail::write_member<Member>}};
}

// A switch: true when given.
template <auto Member>
requires std::same_as < detail::TypeOf<Member>,
bool > constexpr auto flag(char32_t letter, std::string_view id) {
    return make<Member>(id, letter, ArgAction::SetTrue, nullptr);
}

// A letter that may be repeated (also inside a cluster); the member counts it.
template <auto Member>
requires std::same_as<detail::TypeOf<Member>, std::uint8_t>
constexpr auto counter(char32_t letter, std::string_view id) {
    return make<Member>(id, letter, ArgAction::Count, nullptr);
}

template <auto Member>
constexpr auto option(char32_t letter, std::string_view id,
                      Reader<detail::ElementOf<Member>> reader = default_reader<detail::ElementOf<Member>>()) {
    static_assert(detail::FieldShape<detail::TypeOf<Member>>::optional, "an option fills a std::optional");
    return make<Member>(id, letter, ArgAction::Set, reader.read);
}

template <auto Member>
constexpr auto required_option(char32_t letter, std::string_view id,
                               Reader<detail::TypeOf<Member>> reader = default_reader<detail::TypeOf<Member>>()) {
    auto field = make<Member>(id, letter, ArgAction::Set, reader.read);
    field.decl.required = true;
    return field;
}

// One value per occurrence, collected in order.
template <auto Member>
constexpr auto repeated(char32_t letter, std::string_view id,
                        Reader<detail::ElementOf<Member>> reader = default_reader<detail::ElementOf<Member>>()) {
    static_assert(detail::FieldShape<detail::TypeOf<Member>>::list, "a repeated option fills a std::vector");
    return make<Member>(id, letter, ArgAction::Append, reader.read);
}

// An option whose value may be left out; then the member holds `bare`.
template <auto Member>
constexpr auto optional_value(char32_t letter, std::string_view id, std::string_view bare,
                              Reader<detail::ElementOf<Member>> reader = default_reader<detail::ElementOf<Member>>()) {
    static_assert(detail::FieldShape<detail::TypeOf<Member>>::optional, "an option fills a std::optional");
    auto field = make<Member>(id, letter, ArgAction::Set, reader.read);
    field.decl.min_values = 0;
    field.decl.bare_value = bare;
    return field;
}

template <auto Member>
constexpr auto positional(std::string_view id,
                          Reader<detail::ElementOf<Member>> reader = default_reader<detail::ElementOf<Member>>()) {
    static_assert(detail::FieldShape<detail::TypeOf<Member>>::optional, "an optional positional fills a std::optional");
    return make<Member>(id, 0, ArgAction::Set, reader.read);
}

template <auto Member>
constexpr auto required_positional(std::string_view id,
                                   Reader<detail::TypeOf<Member>> reader = default_reader<detail::TypeOf<Member>>()) {
    auto field = make<Member>(id, 0, ArgAction::Set, reader.read);
    field.decl.required = true;
    return field;
}

// One or more words; `.required()` where at least one must be given.
template <auto Member>
constexpr auto positional_list(std::string_view id,
                               Reader<detail::ElementOf<Member>> reader = default_reader<detail::ElementOf<Member>>()) {
    static_assert(detail::FieldShape<detail::TypeOf<Member>>::list, "a positional list fills a std::vector");
    auto field = make<Member>(id, 0, ArgAction::Append, reader.read);
    field.decl.max_values = kUnbounded;
    return field;
}

// Every word from the first one on, whatever it looks like.
template <auto Member>
constexpr auto trailing(std::string_view id, Reader<std::string> reader = readers::text()) {
    static_assert(std::same_as<detail::TypeOf<Member>, std::vector<std::string>>, "trailing words fill a list");
    auto field = make<Member>(id, 0, ArgAction::Append, reader.read);
    field.decl.max_values = kUnbounded;
    field.decl.hyphen_values = true;
    field.decl.trailing = true;
    return field;
}

constexpr GroupDecl group(std::string_view id, std::initializer_list<std::string_view> members, bool required,
                          bool multiple) {
    GroupDecl decl;
    decl.id = id;
    std::size_t n = 0;
    for (auto m : members) decl.members.at(n++) = m;
    decl.required = required;
    decl.multiple = multiple;
    return decl;
}

// At most one member may be given.
constexpr GroupDecl exclusive_group(std::string_view id, std::initializer_list<std::string_view> members) {
    return group(id, members, false, false);
}
// Exactly one member must be given.
constexpr GroupDecl required_exclusive_group(std::string_view id, std::initializer_list<std::string_view> members) {
    return group(id, members, true, false);
}
// At least one member must be given.
constexpr GroupDecl required_group(std::string_view id, std::initializer_list<std::string_view> members) {
    return group(id, members, true, true);
}
// Every argument of the record, any number of them together: a group that
// names the record and limits nothing.
constexpr GroupDecl record_group(std::string_view id) {
    GroupDecl decl = group(id, {}, false, true);
    decl.every_argument = true;
    return decl;
}

}  // namespace arg

template <class R>
class ArgRecord {
public:
    constexpr ArgRecord(std::span<const Field<R>> fields, std::span<const GroupDecl> groups = {},
                        std::string_view about = {})
        : fields_(fields), groups_(groups), about_(about) {}

    // Declares the fields in order, then the groups, on `spec`.
    void define_arguments(CommandSpec& spec) const { detail::define_record(spec, view()); }

    // The record filled from the matches, field by field in order.
    std::expected<R, ArgError> read_arguments(const ArgMatches& matches) const {
        R record{};
        if (auto read = detail::read_record(&record, matches, view()); !read)
            return std::unexpected(std::move(read.error()));
        return record;
    }

    detail::RecordView view() const {
        return {fields_.data(), fields_.size(), &field_at, groups_, about_};
    }

private:
    static const detail::FieldEntry& field_at(const void* fields, std::size_t index) {
        return static_cast<const Field<R>*>(fields)[index];
    }

    std::span<const Field<R>> fields_;
    std::span<const GroupDecl> groups_;
    std::string_view about_;
};

template <class R>
CommandSpec command_spec(std::string_view name) {
    return detail::record_command_spec(name, R::record().view());
}

template <class R>
std::expected<R, ArgError> parse_command_args(std::string_view name, std::vector<std::string> words) {
    // Filled in place: the record is neither moved nor copied on the way out.
    std::expected<R, ArgError> parsed{std::in_place};
    if (auto read = detail::parse_record(name, words, R::record().view(), &*parsed); !read)
        parsed = std::unexpected(std::move(read.error()));
    return parsed;
}

// Instantiates the per-command parse of record R; write it in namespace
// zenk::cli_args beside the record's table.
#define ZENK_ARG_RECORD(R)                                  \
    template CommandSpec command_spec<R>(std::string_view); \
    template std::expected<R, ArgError> parse_command_args<R>(std::string_view, std::vector<std::string>);

}  // namespace zenk::cli_args
