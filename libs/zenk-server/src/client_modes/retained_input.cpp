/*
 * Caps the partial input a keyboard owner may hold, dropping all of it once over the limit.
 */
#include "client_modes/retained_input.hpp"

namespace zenk::server::pane_attached_input {

ipc::IoResult<void> retain_partial_attached_control_input(std::string_view label, std::string& pending) {
    if (pending.size() <= kMaxRetainedAttachedInput) return {};
    // Read before the clear, since the message reports it; 1048576 bytes still pass, 1048577 fail.
    const std::size_t retained = pending.size();
    pending.clear();
    return ipc::io_fail(ipc::IoError::custom(
        ipc::IoErrorKind::InvalidData, std::string(label) + " retained " + std::to_string(retained) +
                                           " bytes of partial attached control input; maximum is " +
                                           std::to_string(kMaxRetainedAttachedInput)));
}

}  // namespace zenk::server::pane_attached_input
