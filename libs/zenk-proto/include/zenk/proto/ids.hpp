// SessionId, WindowId, PaneId: the numeric ids of sessions, windows and panes.
//
// Each is a strong unsigned 32-bit value (zenk::StrongId) so that one kind of
// id cannot be passed where another is expected; each hashes with std::hash.
// They print as "$N", "@N" and "%N". Plain values; safe to copy and share
// between threads.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "zenk/types/strong_id.hpp"

namespace zenk::proto {

struct SessionIdTag;
struct WindowIdTag;
struct PaneIdTag;

using SessionId = StrongId<SessionIdTag, std::uint32_t>;
using WindowId = StrongId<WindowIdTag, std::uint32_t>;
using PaneId = StrongId<PaneIdTag, std::uint32_t>;

std::string to_string(SessionId id);  // "$N"
std::string to_string(WindowId id);   // "@N"
std::string to_string(PaneId id);     // "%N"

std::ostream& operator<<(std::ostream& os, SessionId id);
std::ostream& operator<<(std::ostream& os, WindowId id);
std::ostream& operator<<(std::ostream& os, PaneId id);

}  // namespace zenk::proto
