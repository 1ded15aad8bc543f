// GlobalOptionReader: the two reads of the option store that width settings
// need, as a small interface so that the emulator does not depend on the
// store. The option store provides an adapter; tests use a map.
//
// Implementations say their own thread-safety; Utf8Config only calls them from
// the thread that builds the config.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zenk::core {

class GlobalOptionReader {
public:
    virtual ~GlobalOptionReader() = default;

    // The global value text of an option, or none when it has no value.
    virtual std::optional<std::string> resolve(std::string_view name) const = 0;

    // The element values of a global array option in index order (possibly
    // empty).
    virtual std::vector<std::string> resolve_array_values(std::string_view name) const = 0;
};

}  // namespace zenk::core
