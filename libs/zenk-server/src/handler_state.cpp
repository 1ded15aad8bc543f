/*
 * Copies name and value pairs one by one into the global scope of the state's environment.
 */
#include "zenk/server/handler_state.hpp"

namespace zenk::server {

void HandlerState::seed_global_environment(const std::map<std::string, std::string>& values) {
    const proto::ScopeSelector global{proto::ScopeSelector::Global{}};
    for (const auto& [name, value] : values) {
        environment.set(global, name, value);
    }
}

}  // namespace zenk::server
