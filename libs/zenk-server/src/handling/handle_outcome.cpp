/*
 * Moves an answer and any upgrades into an outcome, leaving the produced answer null for a command
 * to fill in.
 */
#include "handling/handle_outcome.hpp"

#include <utility>

#include "clients/attach_target.hpp"
#include "zenk/proto/answer_pieces.hpp"

namespace zenk::server {

HandleOutcome::HandleOutcome(proto::Response answer) : response(std::move(answer)) {}

HandleOutcome::HandleOutcome(proto::Response answer, std::optional<AttachSessionUpgrade> attach_upgrade,
                             std::optional<ControlUpgrade> control_upgrade)
    : response(std::move(answer)), attach(std::move(attach_upgrade)), control(std::move(control_upgrade)) {}

// Destroying the unique_ptr members needs their complete types, which this file's includes supply.
// Those members also make an outcome movable but not copyable.
HandleOutcome::HandleOutcome(HandleOutcome&&) noexcept = default;
HandleOutcome& HandleOutcome::operator=(HandleOutcome&&) noexcept = default;
HandleOutcome::~HandleOutcome() = default;

}  // namespace zenk::server
