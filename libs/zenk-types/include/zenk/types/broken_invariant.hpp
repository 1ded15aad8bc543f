// BrokenInvariant: the one exception for a broken internal invariant, for
// example "window id space exhausted" or "session lease mutex must not be
// poisoned".
//
// The checks before every change make these states unreachable from outside
// input; reaching one is a programming fault, never an error value. The
// message names the invariant. Each task's top level catches it, logs it and
// the server keeps serving; in a client it ends the process.
#pragma once

#include <stdexcept>
#include <string>

namespace zenk {

class BrokenInvariant : public std::logic_error {
public:
    explicit BrokenInvariant(const std::string& what) : std::logic_error(what) {}
};

}  // namespace zenk
