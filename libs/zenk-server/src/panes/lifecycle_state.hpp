// The lifecycle record of a pane: how its current program was started,
// whether it runs or has exited, where the pane is and how big, and three
// counters (generation: starts and observed exits; revision: every change;
// output sequence: the pane's output generation last recorded) that let the
// client library notice changes. Counters saturate.
//
// Thread-safety: plain values (kept under the server-state lock).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zenk/proto/ids.hpp"

namespace zenk::server {

// What the server learned of a pane program's end.
struct PaneExitMetadata {
    std::optional<std::int32_t> exit_code;
    std::optional<std::int32_t> signal;
    std::int64_t time = 0;
    friend bool operator==(const PaneExitMetadata&, const PaneExitMetadata&) = default;
};

struct PaneRunning {
    std::uint32_t pid = 0;
    friend bool operator==(const PaneRunning&, const PaneRunning&) = default;
};
using PaneProcessState = std::variant<PaneRunning, PaneExitMetadata>;

// What a start hands over.
struct PaneLifecycleSpawn {
    std::optional<std::vector<std::string>> command;
    std::optional<std::string> start_path;
    std::optional<std::vector<std::string>> environment;
    PaneRunning process;
    std::uint32_t session_id = 0;
    std::uint32_t window_id = 0;
    proto::PaneId pane_id;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
};

struct PaneLifecycleState {
    std::optional<std::vector<std::string>> start_command;
    std::optional<std::string> start_path;
    std::vector<std::string> start_environment;
    PaneProcessState process;
    std::uint64_t generation = 0;
    std::uint64_t revision = 0;
    std::uint64_t output_sequence = 0;
    std::uint32_t session_id = 0;
    std::uint32_t window_id = 0;
    std::uint32_t pane_id = 0;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;

    // The command as one line: each word percent-encoded, joined by U+001F.
    std::optional<std::string> encoded_command() const;
    // Takes the exited state unless already in it with exactly `exit`;
    // answers whether it changed.
    bool observe_exit(const PaneExitMetadata& exit);
};

// Letters, digits and " +-./:=_" stay; every other byte becomes "%XX".
std::string percent_encode(std::string_view bytes);

inline std::uint64_t saturating_increment(std::uint64_t value) { return value == UINT64_MAX ? value : value + 1; }

}  // namespace zenk::server
