// Fuzzes the mouse-report decoder: it never reads past its input, a report or
// a discarded one ends where its form says (six bytes for X10, the final M or
// m for SGR), `Incomplete` is answered only for a proper prefix of a report,
// and `NotMouse` is final. The rest of the input is decoded report after
// report with the previous event carried along, as the live scan does.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/fuzz_input.hpp"
#include "zenk/core/mouse/mouse_event.hpp"

namespace {

using zenk::core::mouse::decode_mouse;
using zenk::core::mouse::MouseDecodeResult;
using zenk::core::mouse::MouseEvent;
using zenk::fuzz::require;
using Kind = MouseDecodeResult::Kind;

// Endings that complete every prefix of a report.
constexpr std::string_view kEndings[] = {"[M!!!", "M!!!", "!!!", "!!", "!", "[<1;1;1M", "<1;1;1M",
                                         "1;1;1M", ";1;1M", "1;1M", ";1M", "1M", "M"};

bool is_report(Kind kind) { return kind == Kind::Mouse || kind == Kind::Discard; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zenk::fuzz::FuzzInput input(data, size);
    std::string_view rest = input.rest();
    std::optional<MouseEvent> previous;
    for (int reports = 0; !rest.empty() && reports < 64; ++reports) {
        const MouseDecodeResult r = decode_mouse(rest, previous);
        std::size_t step = 1;
        switch (r.kind) {
            case Kind::Mouse:
            case Kind::Discard: {
                require(r.consumed >= 6 && r.consumed <= rest.size(), "a report of more bytes than given");
                const char final = rest[r.consumed - 1];
                require(rest[2] == 'M' ? r.consumed == 6 : (final == 'M' || final == 'm'), "a report ends elsewhere");
                if (r.kind == Kind::Mouse) {
                    require(!r.event.ignored, "a decoded event is ignored");
                    if (previous) require(r.event.last_button == previous->button, "the previous button is lost");
                    previous = r.event;
                }
                step = r.consumed;
                break;
            }
            case Kind::Incomplete: {
                bool found = false;
                for (std::string_view ending : kEndings) {
                    std::string longer(rest);
                    longer += ending;
                    if (is_report(decode_mouse(longer, previous).kind)) {
                        found = true;
                        break;
                    }
                }
                require(found, "incomplete for bytes that no ending makes a report");
                require(rest.size() < 3 + 3 * 6, "incomplete longer than any report");
                break;
            }
            case Kind::NotMouse:
                for (std::string_view ending : {std::string_view("M!!!"), std::string_view("1;1;1M")}) {
                    std::string longer(rest);
                    longer += ending;
                    require(decode_mouse(longer, previous).kind == Kind::NotMouse, "more bytes made a report of none");
                }
                break;
        }
        rest.remove_prefix(step);
    }
    return 0;
}
