// The cost of reading what an attached client types: 1 MiB of recorded
// input (typed words, Enter, arrows and modified arrows, CSI u keys, SGR mouse
// presses, drags and releases) decoded with decode_attached_key,
// decode_extended_key and decode_mouse as the live scan picks them, and every
// key encoded for a pane with append_encoded_key (encode_key's bytes,
// gathered in the pane's write buffer as the live scan would). Two scans: in
// the root table, where printable text goes to the pane in runs and only the
// rest is decoded (the live scan's rule), and in the prefix table or copy
// mode, where every byte is read as a key. The yardstick in the same run is
// the terminal emulator parsing the same bytes into an 80 by 24 screen with a
// pane's default history of 2000 lines. Prints the throughputs and the ratios
// (time of the codecs over time of the emulator; the target is at most 0.5).
// Times are the thread's CPU time, best of several alternating rounds.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "zenk/core/input/input_keys.hpp"
#include "zenk/core/input/key_decode.hpp"
#include "zenk/core/input/terminal_screen.hpp"
#include "zenk/core/mouse/mouse_event.hpp"

namespace {

constexpr std::size_t kInputBytes = 1 << 20;
constexpr int kRounds = 7;
// A pane's default history, as the emulator benchmark uses.
constexpr std::uint64_t kHistoryLimit = 2000;
// What one write to a pane carries at most.
constexpr std::size_t kPaneWrite = 4096;

double thread_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A deterministic session of typing: words and spaces, Enter, arrows and
// Ctrl arrows, CSI u and xterm-form keys, Meta letters, and mouse reports.
std::string recorded_input() {
    static constexpr std::string_view kWords[] = {"git", "status", "make", "-j8", "cd", "src", "vim", "ls", "-la",
                                                  "grep", "needle", "cat", "file.txt", "echo", "done"};
    static constexpr std::string_view kKeys[] = {"\r", "\x1b[A", "\x1b[B", "\x1b[1;5D", "\x1b[1;5C", "\x1b[97;5u",
                                                 "\x1b[27;3;120~", "\x1b" "b", "\x7f", "\t", "\x03", "\x1bOA"};
    std::string out;
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    while (out.size() < kInputBytes) {
        const unsigned pick = next() % 10;
        if (pick < 6) {
            out += kWords[next() % std::size(kWords)];
            out += ' ';
        } else if (pick < 9) {
            out += kKeys[next() % std::size(kKeys)];
        } else {
            const unsigned x = 1 + next() % 200, y = 1 + next() % 60;
            const std::string at = std::to_string(x) + ";" + std::to_string(y);
            out += "\x1b[<0;" + at + "M\x1b[<32;" + at + "M\x1b[<0;" + at + "m\x1b[<64;" + at + "M";
        }
    }
    out.resize(kInputBytes);
    return out;
}

// One pass of the live scan's decoders and the encoder; returns the bytes
// encoded (so the work cannot be dropped).
std::size_t decode_and_encode(std::string_view input, bool text_runs) {
    using namespace zenk::core;
    const std::optional<std::uint8_t> backspace = 0x7f;
    std::optional<mouse::MouseEvent> last;
    std::size_t encoded = 0;
    std::string pane_bytes;
    std::size_t at = 0;
    while (at < input.size()) {
        if (text_runs) {
            const std::size_t start = at;
            while (at < input.size() && input[at] >= 0x20 && input[at] <= 0x7e) ++at;
            encoded += at - start;
            if (at == input.size()) break;
        }
        const std::string_view rest = input.substr(at);
        if (rest.size() >= 3 && rest[0] == '\x1b' && rest[1] == '[' && (rest[2] == 'M' || rest[2] == '<')) {
            const auto m = mouse::decode_mouse(rest, last);
            if (m.kind == mouse::MouseDecodeResult::Kind::Mouse) last = m.event;
            at += m.consumed > 0 ? m.consumed : 1;
            continue;
        }
        input_keys::KeyDecodeResult key;
        if (rest.size() >= 3 && rest[0] == '\x1b' && rest[1] == '[' && rest[2] >= '0' && rest[2] <= '9') {
            key = input_keys::decode_extended_key(rest, backspace);
        }
        if (key.kind != input_keys::KeyDecodeResult::Kind::Key) key = input_keys::decode_attached_key(rest, backspace);
        if (key.kind != input_keys::KeyDecodeResult::Kind::Key) {
            ++at;
            continue;
        }
        // A pane's bytes gather in one buffer, written out a pane write at a
        // time.
        input_keys::append_encoded_key(pane_bytes, 0, false, key.key);
        if (pane_bytes.size() >= kPaneWrite) {
            encoded += pane_bytes.size();
            pane_bytes.clear();
        }
        at += key.consumed;
    }
    return encoded + pane_bytes.size();
}

std::size_t emulate(std::string_view input) {
    zenk::core::TerminalScreen screen(80, 24, kHistoryLimit);
    screen.feed(input);
    return screen.screen().grid().history_size();
}

}  // namespace

int main() {
    const std::string input = recorded_input();
    double live = 1e9, every = 1e9, emulator = 1e9;
    std::size_t sink = 0;
    for (int round = 0; round < kRounds; ++round) {
        double start = thread_seconds();
        sink += decode_and_encode(input, true);
        live = std::min(live, thread_seconds() - start);
        start = thread_seconds();
        sink += decode_and_encode(input, false);
        every = std::min(every, thread_seconds() - start);
        start = thread_seconds();
        sink += emulate(input);
        emulator = std::min(emulator, thread_seconds() - start);
    }
    const double mib = static_cast<double>(input.size()) / (1 << 20);
    std::printf("emulator parse, 80x24                %8.1f MiB/s\n", mib / emulator);
    std::printf("codecs, root table (text in runs)    %8.1f MiB/s   ratio %.3f (target <= 0.5)\n", mib / live,
                live / emulator);
    std::printf("codecs, every byte a key             %8.1f MiB/s   ratio %.3f   [%zu]\n", mib / every,
                every / emulator, sink % 10);
    return 0;
}
