#include "zenk/cli_args/record.hpp"

#include "zenk/types/broken_invariant.hpp"

namespace zenk::cli_args {

namespace detail {

std::string upper_case(std::string_view id) {
    std::string out(id);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

ArgSpec arg_spec(std::string_view id, char32_t letter, ArgAction action, ReadValue read) {
    ArgSpec spec;
    spec.id = std::string(id);
    spec.short_flag = letter;
    spec.action = action;
    spec.read = read;
    return spec;
}

const std::vector<std::any>* values_of(const ArgMatches& matches, std::string_view id) {
    const auto* entry = matches.find(id);
    return entry ? &entry->values : nullptr;
}

ArgError missing_field(std::string_view id) {
    return ArgError::message(ErrorKind::MissingRequiredArgument,
                             "The following required argument was not provided: " + std::string(id));
}

void type_mismatch(std::string_view id) {
    throw BrokenInvariant("Mismatch between definition and access of `" + std::string(id) +
                          "`. Could not downcast to the field's type");
}

}  // namespace detail

namespace arg {

namespace {
GroupSpec make_group(std::string_view id, std::initializer_list<std::string_view> members, bool required,
                     bool multiple) {
    GroupSpec group;
    group.id = std::string(id);
    group.required = required;
    group.multiple = multiple;
    for (auto m : members) group.members.emplace_back(m);
    return group;
}
}  // namespace

GroupSpec exclusive_group(std::string_view id, std::initializer_list<std::string_view> members) {
    return make_group(id, members, false, false);
}

GroupSpec required_exclusive_group(std::string_view id, std::initializer_list<std::string_view> members) {
    return make_group(id, members, true, false);
}

GroupSpec required_group(std::string_view id, std::initializer_list<std::string_view> members) {
    return make_group(id, members, true, true);
}

}  // namespace arg

}  // namespace zenk::cli_args
