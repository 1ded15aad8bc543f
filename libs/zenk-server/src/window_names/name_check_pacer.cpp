/*
 * Decides whether output has the name checked at once, leaves a check owed or adds nothing;
 * checked restarts the interval and clears the debt.
 */
#include "window_names/name_check_pacer.hpp"

namespace zenk::server::alerts {

NameCheckPacer::Decision NameCheckPacer::on_output(Clock::time_point now, const NameInputs& inputs) {
    std::lock_guard lock(mutex_);
    if (!last_ || inputs != last_inputs_ || now - *last_ >= kInterval) return {true, std::nullopt};
    if (owed_) return {};
    owed_ = true;
    // After a check at 5000 ms, output at 5300 ms is given 6000 ms.
    return {false, *last_ + kInterval};
}

void NameCheckPacer::checked(Clock::time_point now, const NameInputs& inputs) {
    std::lock_guard lock(mutex_);
    last_ = now;
    last_inputs_ = inputs;
    owed_ = false;
}

bool NameCheckPacer::output_changes_nothing(Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    return owed_ && last_ && now - *last_ < kInterval;
}

bool NameCheckPacer::still_owed() const {
    std::lock_guard lock(mutex_);
    return owed_;
}

}  // namespace zenk::server::alerts
