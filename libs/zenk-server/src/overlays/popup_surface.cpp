/*
 * Runs every access to the emulator under the surface's lock, so the reader's output, size changes
 * and mode reads never overlap.
 */
#include "overlays/popup_surface.hpp"

namespace zenk::server {

std::string PopupSurface::feed(std::string_view bytes) {
    return terminal_.with([bytes](core::TerminalScreen& terminal) {
        (void)terminal.feed(bytes);
        // Taken under the same lock as the feed, so another feed cannot slip its replies in
        // between.
        return terminal.take_replies();
    });
}

void PopupSurface::resize(std::uint16_t columns, std::uint16_t rows) {
    terminal_.with([columns, rows](core::TerminalScreen& terminal) {
        terminal.resize(std::max<std::uint16_t>(columns, 1), std::max<std::uint16_t>(rows, 1));
        return 0;
    });
}

std::uint32_t PopupSurface::mode() const {
    return terminal_.with([](const core::TerminalScreen& terminal) { return terminal.screen().mode(); });
}

std::string popup_output_bytes(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "a\n\nb" becomes "a\r\n\r\nb", while an existing "\r\n" stays as it is.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) bytes.push_back('\r');
        bytes.push_back(text[i]);
    }
    return bytes;
}

}  // namespace zenk::server
