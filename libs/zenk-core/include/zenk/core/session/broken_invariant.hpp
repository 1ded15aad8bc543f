// BrokenInvariant: thrown when the session model finds one of its own
// invariants broken (for example "window id space exhausted").
//
// The checks before every change make these states unreachable from user
// input; reaching one is a programming fault, never an error value. The
// message names the invariant. Each server task's top level catches it.
#pragma once

#include <stdexcept>
#include <string>

namespace zenk::core {

class BrokenInvariant : public std::logic_error {
public:
    explicit BrokenInvariant(const std::string& what) : std::logic_error(what) {}
};

}  // namespace zenk::core
