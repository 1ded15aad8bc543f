// StoreOptionReader: the option store seen through the small reader that
// character-width settings use (GlobalOptionReader), answering each option
// at its own global level.
//
// Holds a reference to the store; use it under the same lock as the store.
#pragma once

#include "zenk/core/options/option_store.hpp"
#include "zenk/core/utf8/option_reader.hpp"

namespace zenk::core::options {

class StoreOptionReader final : public GlobalOptionReader {
public:
    explicit StoreOptionReader(const OptionStore& store) : store_(store) {}

    std::optional<std::string> resolve(std::string_view name) const override;
    std::vector<std::string> resolve_array_values(std::string_view name) const override;

private:
    const OptionStore& store_;
};

}  // namespace zenk::core::options
