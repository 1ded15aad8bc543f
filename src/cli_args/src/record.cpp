/*
 * Links the declarative argument tables to the parser without knowing the struct types.
 * parse_record builds a CommandSpec from the view, matches the words against it, and then lets
 * each field write its own value into the record through a void pointer. The record is therefore
 * not touched unless matching has succeeded. The remaining functions are helpers for reading
 * matches and reporting failures.
 */
#include "zenk/cli_args/record.hpp"

#include "zenk/types/broken_invariant.hpp"

namespace zenk::cli_args::detail {

void declare(CommandSpec& spec, const ArgDecl& decl) {
    ArgSpec arg;
    arg.id = std::string(decl.id);
    arg.short_flag = decl.letter;
    // Without an explicit value name the id is used in upper case, so "target_client" is shown as
    // "TARGET_CLIENT". Only ASCII letters change.
    if (decl.value_name.empty()) {
        arg.value_name = arg.id;
        for (char& c : arg.value_name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    } else {
        arg.value_name = std::string(decl.value_name);
    }
    arg.help = std::string(decl.help);
    arg.action = decl.action;
    arg.required = decl.required;
    arg.hyphen_values = decl.hyphen_values;
    arg.trailing = decl.trailing;
    arg.min_values = decl.min_values;
    arg.max_values = decl.max_values;
    arg.bare_value = std::string(decl.bare_value);
    arg.read = decl.read;
    // Empty ids are skipped, so a declaration may leave entries of its list unused.
    for (auto id : decl.conflicts)
        if (!id.empty()) arg.conflicts.emplace_back(id);
    spec.add(std::move(arg));
}

void declare(CommandSpec& spec, const GroupDecl& decl) {
    GroupSpec group;
    group.id = std::string(decl.id);
    // Groups are declared after the record's fields, so the arguments so
    // far are exactly the record's.
    if (decl.every_argument)
        for (const auto& arg : spec.args) group.members.push_back(arg.id);
    // Named members are added after the ones taken from the whole record, and empty ids are
    // skipped here too.
    for (auto id : decl.members)
        if (!id.empty()) group.members.emplace_back(id);
    group.required = decl.required;
    group.multiple = decl.multiple;
    spec.add(std::move(group));
}

void define_record(CommandSpec& spec, const RecordView& view) {
    // Fields must come before groups, because a group that covers every argument copies the ids
    // present in the spec at that moment.
    for (std::size_t i = 0; i < view.count; ++i) declare(spec, view.field_at(view.fields, i).decl);
    for (const auto& group : view.groups) declare(spec, group);
    if (!view.about.empty()) spec.about = std::string(view.about);
}

std::expected<void, ArgError> read_record(void* record, const ArgMatches& matches, const RecordView& view) {
    for (std::size_t i = 0; i < view.count; ++i) {
        const FieldEntry& field = view.field_at(view.fields, i);
        // Stops at the first field that fails. Fields before it have already been written, so the
        // record is only complete on success.
        if (auto written = field.write(record, matches, field.decl.id); !written)
            return std::unexpected(std::move(written.error()));
    }
    return {};
}

CommandSpec record_command_spec(std::string_view name, const RecordView& view) {
    CommandSpec spec;
    spec.name = std::string(name);
    define_record(spec, view);
    // Added last, so that a group covering every argument does not pick up the help flag as a
    // member.
    spec.add_long_help();
    return spec;
}

// The caller must pass a record of the very type the view was made for, since the void pointer
// carries no type to check.
std::expected<void, ArgError> parse_record(std::string_view name, std::span<const std::string> words,
                                           const RecordView& view, void* record) {
    auto matches = match_words(record_command_spec(name, view), words);
    if (!matches) return std::unexpected(std::move(matches.error()));
    return read_record(record, *matches, view);
}

// Returns null if the id has no entry. Otherwise the pointer leads into matches and is valid only
// as long as they are.
const std::vector<std::any>* values_of(const ArgMatches& matches, std::string_view id) {
    const auto* entry = matches.find(id);
    return entry ? &entry->values : nullptr;
}

// For a field that needs a value but finds none while the record is being filled.
ArgError missing_field(std::string_view id) {
    return ArgError::message(ErrorKind::MissingRequiredArgument,
                             "The following required argument was not provided: " + std::string(id));
}

// Always throws: a stored value of another type than the field's means that the declaration and
// the reader disagree, which no user input should cause.
void type_mismatch(std::string_view id) {
    throw BrokenInvariant("Mismatch between definition and access of `" + std::string(id) +
                          "`. Could not downcast to the field's type");
}

}  // namespace zenk::cli_args::detail
