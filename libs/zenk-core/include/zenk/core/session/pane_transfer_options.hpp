// Options of the break-pane and join-pane operations of a session.
//
// `PaneSplitSize` is the size a joined pane asks for: a number of cells or a
// percentage of the target pane (or window). Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "zenk/core/layout/orientation.hpp"

namespace zenk::core {

struct PaneSplitCells {
    std::uint32_t cells = 0;
    friend bool operator==(const PaneSplitCells&, const PaneSplitCells&) = default;
};

struct PaneSplitPercentage {
    std::uint8_t percent = 0;
    friend bool operator==(const PaneSplitPercentage&, const PaneSplitPercentage&) = default;
};

using PaneSplitSize = std::variant<PaneSplitCells, PaneSplitPercentage>;

struct BreakPaneOptions {
    std::optional<std::string> name;
    std::optional<std::uint32_t> index;
    bool detached = false;
    bool after = false;
    bool before = false;  // wins over `after`
};

struct JoinPaneOptions {
    std::optional<PaneSplitSize> size;
    Orientation orientation = Orientation::TopBottom;
    bool detached = false;
    bool before = false;
    bool full_size = false;
};

}  // namespace zenk::core
