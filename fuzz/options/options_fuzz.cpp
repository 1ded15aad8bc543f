// Fuzzes option values: a name and a value (separated by a newline) are set
// in one of the three global scopes. A value the store accepts is kept in a
// normal form: setting that form again in a fresh store is accepted and keeps
// the same form, and the option then reads the same in a format.
#include <cstdint>
#include <string>

#include "common/fuzz_input.hpp"
#include "zenk/core/options/option_store.hpp"

namespace {

using namespace zenk::core;
using namespace zenk::core::options;
using zenk::fuzz::require;
using Scope = zenk::proto::OptionScopeSelector;

Scope scope_of(std::uint8_t choice) {
    switch (choice % 3) {
        case 0: return {Scope::ServerGlobal{}};
        case 1: return {Scope::SessionGlobal{}};
        default: return {Scope::WindowGlobal{}};
    }
}

// Command lists print words holding "$", "~" or backslashes unquoted, which
// read back otherwise; such values have no normal form to check.
bool prints_faithfully(const OptionEntry& entry) {
    const auto* scalar = std::get_if<StoredOptionValue>(&entry.value);
    if (!scalar || scalar->kind() != StoredOptionValue::Kind::CommandList) return true;
    return entry.rendered.find_first_of("$~\\\n\r") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zenk::fuzz::FuzzInput input(data, size);
    const std::uint8_t choice = input.byte();
    const Scope scope = scope_of(choice);
    const auto mode = choice & 0x10 ? zenk::proto::SetOptionMode::Append : zenk::proto::SetOptionMode::Replace;
    const bool has_value = (choice & 0x20) == 0;
    const std::string name(input.until('\n'));
    const std::string value(input.rest());
    const std::optional<std::string_view> given = has_value ? std::optional<std::string_view>(value) : std::nullopt;

    OptionStore store;
    if (!store.set_by_name(scope, name, given, mode, false, false, false)) return 0;
    const auto query = resolve_option_name(name);
    require(query.has_value(), "an option set by a name that does not resolve");
    const OptionEntry* entry = store.resolve_query(scope, *query);
    if (entry == nullptr) {
        // Appending nothing to an array stores nothing.
        if (mode == zenk::proto::SetOptionMode::Append && (!given || given->empty())) return 0;
        // An index names an array element; a plain option set with one takes
        // the whole value, and the indexed query then finds nothing.
        require(query->index.has_value(), "an option set is not found");
        OptionQuery whole = *query;
        whole.index.reset();
        const OptionEntry* plain = store.resolve_query(scope, whole);
        require(plain != nullptr && !plain->is_array(), "an array element set is not found");
        return 0;
    }
    if (entry->is_array() || query->index || !prints_faithfully(*entry)) return 0;

    OptionStore fresh;
    const std::string rendered = entry->rendered;
    auto again = fresh.set_by_name(scope, query->name, rendered, zenk::proto::SetOptionMode::Replace, false, false,
                                   false);
    require(again.has_value(), "an option's own value is refused");
    const OptionEntry* second = fresh.resolve_query(scope, *query);
    require(second != nullptr && second->rendered == rendered, "an option's value is not in normal form");
    require(fresh.resolve_name_for_format(nullptr, query->name) == store.resolve_name_for_format(nullptr, query->name),
            "the same value reads differently in a format");
    return 0;
}
