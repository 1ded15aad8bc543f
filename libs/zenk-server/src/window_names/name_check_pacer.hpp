// When a pane's output has its window's automatic name worked out again.
//
// Working the name out reads the active pane's foreground command from
// /proc and expands a format: dearer than the rest of what an echoed key
// costs the server. So output works it out at once only when what the name
// most likely follows has moved since the last time (another window, active
// pane or foreground process group), or when the last time is `kInterval`
// old. Other output leaves a check owed, to be made `kInterval` after the
// last one; output while a check is owed does not look at what the name
// follows at all (asking the terminal for its foreground process group is a
// system call of its own, on the way of every echoed key). A name that
// changes without a move seen at the first output after a check (a program
// started while a check is owed, one that replaced itself by exec, a format
// that reads something else) therefore shows at most `kInterval` late, and
// is never lost.
//
// Thread-safety: all members may be called from any thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace zenk::server::alerts {

// What an automatic name most likely follows.
struct NameInputs {
    std::uint32_t window_id = 0;
    std::uint32_t pane_id = 0;
    // The active pane's foreground process group; 0 when unknown.
    pid_t group = 0;
    bool operator==(const NameInputs&) const = default;
};

class NameCheckPacer {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kInterval{1000};

    struct Decision {
        // Work the name out now (then call `checked`).
        bool check_now = false;
        // A check became owed: the caller arranges one at this time (then
        // asks `still_owed`).
        std::optional<Clock::time_point> check_at;
    };

    // Output came while the name's inputs are `inputs`.
    Decision on_output(Clock::time_point now, const NameInputs& inputs);
    // The name was worked out at `now` for `inputs`; nothing is owed.
    void checked(Clock::time_point now, const NameInputs& inputs);
    // An arranged check is due: true when it is still owed (no check was
    // made since it was arranged). The caller then checks and calls
    // `checked`.
    bool still_owed() const;
    // Output at `now` would change nothing, whatever moved: a check is owed
    // already and the last one is recent.
    bool output_changes_nothing(Clock::time_point now) const;

private:
    mutable std::mutex mutex_;
    std::optional<Clock::time_point> last_;  // GUARDED_BY(mutex_)
    NameInputs last_inputs_;                 // GUARDED_BY(mutex_)
    bool owed_ = false;                      // GUARDED_BY(mutex_)
};

}  // namespace zenk::server::alerts
