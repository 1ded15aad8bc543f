// EnvironmentStoreSource: lets the command parser read the global variables
// of the server's environment store (for "$NAME" and "~" expansion).
//
// Holds a reference to the store; the store must outlive it and must not
// change while a parser is being built from it.
#pragma once

#include "zenk/core/command_parser/command_parser.hpp"
#include "zenk/core/environment/environment_store.hpp"

namespace zenk::core::command_parser {

class EnvironmentStoreSource final : public GlobalEnvironmentSource {
public:
    explicit EnvironmentStoreSource(const EnvironmentStore& store) : store_(store) {}

    void for_each_global(const Visitor& visit) const override {
        for (const auto& [name, entry] : store_.global_entries()) visit(name, entry.value);
    }

private:
    const EnvironmentStore& store_;
};

}  // namespace zenk::core::command_parser
