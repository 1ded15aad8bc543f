/*
 * Reports the real user ID, which executing a set-user-ID program leaves unchanged.
 */
#include "zenk/os/identity.hpp"

#include <unistd.h>

namespace zenk::os::identity {

std::uint32_t real_user_id() { return static_cast<std::uint32_t>(::getuid()); }

}  // namespace zenk::os::identity
