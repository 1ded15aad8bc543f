// PopupSurface: the terminal a popup shows: our emulator (a parser and a
// screen without history) at the popup's inner size. The popup's job writes
// into it through its reader; drawing, the mouse handling and the size
// actions read or resize it.
//
// Thread-safety: safe for concurrent use. The emulator sits behind a
// blocking mutex that every member takes for one short step; `with` runs a
// function under it, which must not wait.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "zenk/async/blocking_lock.hpp"
#include "zenk/core/input/terminal_screen.hpp"

namespace zenk::server {

// The cells inside a popup: its whole rectangle without a border, else two
// fewer columns and rows (never below 0).
struct PopupContentSize {
    std::uint16_t columns = 0;
    std::uint16_t rows = 0;
    friend bool operator==(const PopupContentSize&, const PopupContentSize&) = default;
};

inline PopupContentSize popup_content_size(std::uint16_t width, std::uint16_t height, bool bordered) {
    if (!bordered) return {width, height};
    return {static_cast<std::uint16_t>(width > 2 ? width - 2 : 0),
            static_cast<std::uint16_t>(height > 2 ? height - 2 : 0)};
}

class PopupSurface {
public:
    // A screen of at least one cell each way: an inner size of 0 draws no
    // content anyway, and the emulator needs a cell to write into.
    PopupSurface(std::uint16_t columns, std::uint16_t rows)
        : terminal_(std::max<std::uint16_t>(columns, 1), std::max<std::uint16_t>(rows, 1), 0) {}

    // One chunk of the job's output; answers the replies the emulator owes
    // the program for it (the popup's reader writes them to the job).
    std::string feed(std::string_view bytes);
    void resize(std::uint16_t columns, std::uint16_t rows);
    // The screen's mode word (its mouse-tracking bits among them).
    std::uint32_t mode() const;

    template <typename F>
    auto with(F&& fn) const {
        return terminal_.with(std::forward<F>(fn));
    }

private:
    async::Guarded<core::TerminalScreen> terminal_;
};

using PopupSurfaceHandle = std::shared_ptr<PopupSurface>;

inline PopupSurfaceHandle make_popup_surface(std::uint16_t columns, std::uint16_t rows) {
    return std::make_shared<PopupSurface>(columns, rows);
}

// Captured command output as a terminal shows it: a carriage return is put
// before every line feed that does not follow one.
std::string popup_output_bytes(std::string_view text);

}  // namespace zenk::server
