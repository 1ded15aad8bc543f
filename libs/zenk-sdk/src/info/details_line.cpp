// The details line of one pane (display-message with the details format),
// the start command's percent encoding, and what the library derives from
// the details: how the pane ended and a revision when the server has none.
#include <array>
#include <string>

#include "info/line_fields.hpp"
#include "server_text_error.hpp"
#include "zenk/sdk/info.hpp"
#include "zenk/text/number.hpp"
#include "zenk/text/siphash.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::sdk::info {

namespace {

using detail::server_text_error;

// Fields `f[0]` to `f[17]`. It is also the split limit, so the start path, which comes last, keeps
// any tabs it contains. A new field must raise this count and go before the path.
constexpr std::size_t kDetailsFields = 18;
// Separates the arguments of `pane_start_command`.
constexpr char kUnitSeparator = '\x1F';

template <typename T>
T number_or_zero(std::string_view text) {
    // Text that does not parse as `T` becomes 0, so a caller cannot tell a bad field from a real
    // zero. Fields where that matters use `optional_u32` or `parse_optional_i32`.
    return text::parse_int<T>(text).value_or(T{0});
}

std::optional<std::uint32_t> optional_u32(std::string_view text) {
    auto value = text::parse_int<std::uint32_t>(text);
    if (!value) return std::nullopt;
    return *value;
}

std::optional<std::string> optional_text(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

// Takes a whole code point, so a non-ASCII character in an escape is compared as one value and
// gives -1 like any other non-digit.
int hex_value(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// An empty field means no id and is no error, while text without `%` or with a bad number fails
// the whole line: "%12" gives 12, "12" an error.
Result<std::optional<std::uint32_t>> details_pane_id(std::string_view field) {
    if (field.empty()) return std::nullopt;
    if (field.front() != '%') {
        return std::unexpected(server_text_error("pane id `" + std::string(field) + "` omitted `%` prefix"));
    }
    auto id = parse_u32(field.substr(1), "pane id");
    if (!id) return std::unexpected(std::move(id).error());
    return *id;
}

Result<std::optional<std::vector<std::string>>> details_start_command(std::string_view field) {
    if (field.empty()) return std::nullopt;
    std::vector<std::string> command;
    // Split before decoding: a separator that belongs to an argument arrives as "%1F" and must not
    // cut it in two. Two separators in a row give an empty argument.
    for (auto piece : detail::split_fields(field, kUnitSeparator)) {
        auto decoded = percent_decode_string(piece);
        if (!decoded) return std::unexpected(std::move(decoded).error());
        command.push_back(std::move(*decoded));
    }
    return command;
}

// Presence as 8 bytes, then the value at its width.
template <typename T>
void hash_optional(text::HashInput& input, const std::optional<T>& value) {
    // The presence word keeps an absent value apart from a zero: an absent `int32_t` adds 8 bytes,
    // a zero one 12. Going through the unsigned type of the same width stops sign extension, so -1
    // goes in as 0xFFFFFFFF.
    input.le(value ? 1 : 0, 8);
    if (value) input.le(static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<T>>(*value)), sizeof(T));
}

}  // namespace

Result<std::string> percent_decode_string(std::string_view text) {
    std::string bytes;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] != '%') {
            bytes.push_back(text[pos++]);
            continue;
        }
        ++pos;
        std::array<char32_t, 2> digits{};
        // Both digits are read before either is judged, so "%g" at the end of the text is reported
        // as truncated, not as a bad digit. Reading whole characters lets the error below quote a
        // non-ASCII one intact.
        for (auto& digit : digits) {
            if (pos >= text.size())
                return std::unexpected(server_text_error("truncated percent escape in pane command"));
            digit = text::decode_next_lossy(text, pos);
        }
        int value = 0;
        for (char32_t digit : digits) {
            int nibble = hex_value(digit);
            if (nibble < 0) {
                return std::unexpected(server_text_error("invalid percent escape digit `" + text::encode_utf8(digit) +
                                                         "` in pane command"));
            }
            // For "%2F": 0 * 16 + 2 = 2, then 2 * 16 + 15 = 47, the byte for `/`.
            value = value * 16 + nibble;
        }
        bytes.push_back(static_cast<char>(value));
    }
    // Checked only once all bytes are joined, since one character may span several escapes:
    // "%C3%A9" is a single `é`, though neither byte is valid alone.
    if (auto invalid = text::validate_utf8(bytes)) {
        return std::unexpected(server_text_error("pane command was not utf-8: " + invalid->describe()));
    }
    return bytes;
}

Result<LiveDetails> parse_details_line(std::string_view output) {
    std::string_view line = output.substr(0, output.find('\n'));
    // The line is shorter than the output only when a newline ended it; a `\r` at the end of
    // unterminated output is kept as data.
    if (line.ends_with('\r') && line.size() < output.size()) line.remove_suffix(1);
    auto f = detail::split_fields(line, '\t', kDetailsFields);
    // An empty or short line counts as no details, not as an error. The split limit rules out more
    // than 18 fields.
    if (line.empty() || f.size() != kDetailsFields) return LiveDetails{};
    // The pane id and the start command are the two fields that can fail the parse; the others
    // fall back to zero, absent or a flag.
    auto pane_id = details_pane_id(f[0]);
    if (!pane_id) return std::unexpected(std::move(pane_id).error());
    auto start_command = details_start_command(f[13]);
    if (!start_command) return std::unexpected(std::move(start_command).error());
    LiveDetails d;
    d.pane_id = *pane_id;
    d.pid = optional_u32(f[1]);
    d.dead = !(f[2].empty() || f[2] == "0");
    d.dead_status = parse_optional_i32(f[3]);
    d.dead_signal = parse_optional_i32(f[4]);
    d.width = number_or_zero<std::uint16_t>(f[5]);
    d.height = number_or_zero<std::uint16_t>(f[6]);
    d.cursor_x = number_or_zero<std::uint16_t>(f[7]);
    d.cursor_y = number_or_zero<std::uint16_t>(f[8]);
    // The opposite default to `dead`: an empty field leaves the cursor visible, but the pane
    // alive.
    d.cursor_visible = f[9] != "0";
    d.cursor_shape = number_or_zero<std::uint32_t>(f[10]);
    d.history_bytes = number_or_zero<std::uint64_t>(f[11]);
    d.history_size = number_or_zero<std::uint64_t>(f[12]);
    d.start_command = std::move(*start_command);
    d.lifecycle_generation = number_or_zero<std::uint64_t>(f[14]);
    d.lifecycle_revision = number_or_zero<std::uint64_t>(f[15]);
    d.output_sequence = number_or_zero<std::uint64_t>(f[16]);
    d.start_path = optional_text(f[17]);
    return d;
}

std::optional<PaneExit> derive_exit_state(const LiveDetails& details) {
    if (!details.dead) return std::nullopt;
    PaneExit exit{details.dead_status, details.dead_signal};
    // Signal 0 stands for no signal, so a dead pane with status 0 and signal 0 ends with status 0
    // alone. The status is kept even when zero.
    if (exit.signal == 0) exit.signal.reset();
    return exit;
}

// The order and width of every input shape the hash, so changing either changes the revisions of
// unchanged panes. The pid, cursor visibility, cursor shape and start path are not hashed; a
// change in those alone keeps the revision.
std::uint64_t revision_from_details(const LiveDetails& d) {
    text::HashInput input;
    hash_optional(input, d.pane_id);
    input.u8(d.dead ? 1 : 0);
    hash_optional(input, d.dead_status);
    hash_optional(input, d.dead_signal);
    input.le(d.history_bytes, 8);
    input.le(d.history_size, 8);
    input.le(d.start_command ? 1 : 0, 8);
    if (d.start_command) {
        input.le(d.start_command->size(), 8);
        for (const auto& argument : *d.start_command) {
            input.text(argument);
            // The byte 0xFF never occurs in UTF-8, so it marks where an argument ends: {"ab", "c"}
            // and {"a", "bc"} hash differently.
            input.u8(0xFF);
        }
    }
    input.le(d.lifecycle_generation, 8);
    input.le(d.lifecycle_revision, 8);
    input.le(d.output_sequence, 8);
    for (std::uint16_t value : {d.width, d.height, d.cursor_x, d.cursor_y}) input.le(value, 2);
    const std::uint64_t hash = text::siphash13(0, 0, input.view());
    // Hashes 0 and 1 both become 1, so a derived revision is never 0.
    return hash <= 1 ? 1 : hash;
}

}  // namespace zenk::sdk::info
