/*
 * Builds the text shown when the chat runner starts: an optional banner, a boxed table of the
 * settings in force, then fixed help on modes, shortcuts and examples. The settings become label
 * and value rows first, and the table is measured and drawn from those rows alone, so a new row
 * needs no layout change. The banner is drawn from a font file read at run time; any problem with
 * that file costs only the banner. Nothing here keeps state between calls.
 */
#include "corvane/inbox/daemon_header.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "corvane/output/console.hpp"

namespace corvane::inbox {
namespace {

constexpr std::string_view kBannerFont = "/usr/share/figlet/standard.flf";
constexpr std::string_view kBrightGreen = "\x1b[92m";
// Resets the foreground colour only, leaving other terminal attributes as they are.
constexpr std::string_view kDefaultColour = "\x1b[39m";

std::string bold(std::string_view text) { return output::styled(text, output::style::bold); }

// Counts the bytes that don't continue a UTF-8 character, so "é", two bytes long, counts as one.
std::size_t columns(std::string_view text) {
    // Labels and values are plain text; a character counts one column.
    std::size_t count = 0;
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
}

// Takes a string rather than a char because the box-drawing pieces are several bytes each in
// UTF-8.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

std::string plural(std::uint64_t count) { return count == 1 ? "" : "s"; }

}  // namespace

// The order of the rows here is the order in the printed table.
std::vector<std::pair<std::string, std::string>> daemon_header_rows(const DaemonHeaderSettings& s) {
    // An empty command counts as none, which also keeps the front() call below valid.
    bool custom = s.runner_command && !s.runner_command->empty();
    std::vector<std::pair<std::string, std::string>> rows;
    rows.emplace_back("Workspace", s.workspace_label);
    rows.emplace_back("Runner", custom ? s.runner_command->front() : std::string(word(s.kind)));
    rows.emplace_back("Model", s.model ? *s.model : "CLI default; pass --model <model> to pin one");
    // A dry run takes precedence: with execute off, the persistent setting doesn't show in this
    // row, though it still decides the Context row.
    rows.emplace_back("Mode", !s.execute                ? "dry run, list only"
                              : s.effective_persistent ? "persistent session, experimental"
                                                       : "fresh structured run, one local CLI process per message");
    rows.emplace_back("Write authority", std::string(word(s.write_authority)));
    rows.emplace_back("Context", s.effective_persistent ? "held by the local CLI plus Corvane local memory"
                                                        : "local memory and recent chat are included in each run");
    rows.emplace_back("Realtime", s.execute ? "on, WebSocket required" : "off");
    rows.emplace_back("Transport", s.execute ? "realtime WebSocket only" : "disabled");
    if (s.execute) {
        rows.emplace_back("WS timeout", "10 seconds");
        rows.emplace_back("Access", "same permissions as the selected local CLI in this folder");
    }
    rows.emplace_back("Memory", s.memory_off ? "off, still journals new local turns"
                                             : "on, local SQLite + FTS/vector retrieval (" +
                                                   std::to_string(s.memory_items) + " item" + plural(s.memory_items) +
                                                   ", " + std::to_string(s.vectorized_items) + " vectorized, " +
                                                   std::to_string(s.codex_items) + " Codex)");
    // The "off" is fixed text and doesn't depend on the settings; daemon() returns an error for a
    // semantic memory request before it gets to the header. Only the count varies.
    rows.emplace_back("Semantic memory", "off; this binary was built without semantic embeddings (" +
                                             std::to_string(s.semantic_items) + " indexed)");
    // The login and MCP rows are about the built-in commands, so a custom command leaves them out
    // even when the kind matches.
    if (s.kind == RunnerKind::Claude && !custom) {
        rows.emplace_back("Claude auth",
                          "uses Claude Code subscription login; if headless auth fails, run `claude setup-token` and "
                          "export CLAUDE_CODE_OAUTH_TOKEN");
    }
    if (s.kind == RunnerKind::Codex && !custom) {
        rows.emplace_back("Codex MCP", s.allow_codex_mcp
                                           ? "enabled; loads Codex user config and configured MCP servers"
                                           : "disabled by default; use --allow-codex-mcp to load Codex user config/MCP");
    }
    return rows;
}

// Two passes: the first finds the widest label and value, the second pads each cell to that width.
// With the labels "Mode" and "Realtime" the left width is 8, "Mode" gets 4 spaces, and the border
// is 10 pieces long because a space stands on each side of the cell. Since each width is a maximum
// over the same rows, the unsigned subtractions can't wrap.
std::string render_settings_table(const std::vector<std::pair<std::string, std::string>>& rows) {
    std::size_t left = 0, right = 0;
    for (const auto& [label, value] : rows) {
        left = std::max(left, columns(label));
        right = std::max(right, columns(value));
    }
    std::string out = "┌" + repeat("─", left + 2) + "┬" + repeat("─", right + 2) + "┐\n";
    for (const auto& [label, value] : rows) {
        out += "│ " + label + std::string(left - columns(label), ' ') + " ┆ " + value +
               std::string(right - columns(value), ' ') + " │\n";
    }
    out += "└" + repeat("─", left + 2) + "┴" + repeat("─", right + 2) + "┘\n";
    return out;
}

// Returns nothing if the font can't be opened or parsed, or if the text has a character outside
// printable ASCII.
std::optional<std::string> render_banner(std::string_view text, const std::string& font_path) {
    std::ifstream in(font_path);
    std::string header;
    // The length check makes sure that the character right after the five-byte signature exists
    // before it is read.
    if (!in || !std::getline(in, header) || !header.starts_with("flf2a") || header.size() < 6) return std::nullopt;
    char hardblank = header[5];
    std::istringstream fields(header.substr(6));
    int height = 0, baseline = 0, max_length = 0, old_layout = 0, comment_lines = 0;
    // For "flf2a$ 6 5 20 15 3" the hard blank is '$', each glyph has 6 rows and 3 comment lines
    // are skipped. The fields between are read only to reach the comment count. A height of zero
    // or less is turned down because it later becomes an unsigned size.
    if (!(fields >> height >> baseline >> max_length >> old_layout >> comment_lines) || height <= 0) return std::nullopt;
    std::string line;
    for (int i = 0; i < comment_lines; ++i) {
        if (!std::getline(in, line)) return std::nullopt;
    }
    // The printable ASCII characters follow in order, `height` lines each,
    // every line closed by end marks.
    std::vector<std::vector<std::string>> glyphs;
    for (int c = 32; c <= 126; ++c) {
        std::vector<std::string> rows;
        for (int r = 0; r < height; ++r) {
            if (!std::getline(in, line)) return std::nullopt;
            // A carriage return from a CRLF file has to go first, or it would be taken for the end
            // mark.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) return std::nullopt;
            // The end mark is whatever character closes the line, and the whole run of it is
            // removed: both "|_|@" and "|_|@@" become "|_|".
            char mark = line.back();
            while (!line.empty() && line.back() == mark) line.pop_back();
            std::replace(line.begin(), line.end(), hardblank, ' ');
            rows.push_back(line);
        }
        glyphs.push_back(std::move(rows));
    }
    std::vector<std::string> out(static_cast<std::size_t>(height));
    for (char c : text) {
        // Keeps the glyph index in range: 'C' is 67 and picks glyph 35. Bytes above ASCII fail one
        // of the two tests whether char is signed or not.
        if (c < 32 || c > 126) return std::nullopt;
        const auto& glyph = glyphs[static_cast<std::size_t>(c - 32)];
        // Pads each row of the glyph to its widest one, so that the next character starts in the
        // same column on every row. Glyphs are set side by side at full width, without overlap.
        std::size_t width = 0;
        for (const auto& row : glyph) width = std::max(width, row.size());
        for (std::size_t r = 0; r < out.size(); ++r) {
            out[r] += glyph[r] + std::string(width - glyph[r].size(), ' ');
        }
    }
    // Trailing spaces are cut row by row only now, after the last glyph, because until then they
    // hold the columns in line. This also turns blank rows into bare newlines, which the loop
    // below relies on to find them.
    std::string banner;
    for (auto& row : out) {
        while (!row.empty() && row.back() == ' ') row.pop_back();
        banner += row + "\n";
    }
    // Rows a font keeps blank below the letters add nothing.
    while (banner.ends_with("\n\n")) banner.pop_back();
    return banner;
}

std::string daemon_header_text(const DaemonHeaderSettings& settings) {
    std::string out;
    // Without a banner the text simply starts at the title line. The banner already ends in a
    // newline, so the one added after the colour reset leaves an empty line.
    if (auto banner = render_banner("Corvane", std::string(kBannerFont))) {
        out += std::string(kBrightGreen) + *banner + std::string(kDefaultColour) + "\n";
    }
    out += bold("Corvane chat runner") + "\n";
    out += render_settings_table(daemon_header_rows(settings)) + "\n";
    out += bold("Optional / experimental modes") + "\n";
    // This list is printed in full whatever the settings are; the table above tells which modes
    // are on.
    for (std::string_view line : {
             "  --persistent       keep the selected CLI open between turns; faster follow-up turns, experimental "
             "terminal parsing",
             "  --model <model>    pin the selected CLI model; otherwise Corvane uses that CLI's default model",
             "  --allow-codex-mcp  opt in to Codex user config and MCP startup; off by default for speed and "
             "predictability",
             "  --memory auto|off  local memory retrieval is auto by default; all turns are journaled locally",
             "  --semantic-memory  opt into local semantic memory; first use downloads about 91 MB; nothing is uploaded",
             "  --import-codex-memory  import matching local Codex logs into memory before starting",
             "  --runner-command   bring your own persistent CLI command, for example: --runner-command codex "
             "--no-alt-screen",
         }) {
        out += std::string(line) + "\n";
    }
    // Same test as for the table rows, so the note appears exactly when the "Claude auth" row
    // does.
    bool custom = settings.runner_command && !settings.runner_command->empty();
    if (settings.kind == RunnerKind::Claude && !custom) {
        out += bold("Claude runner note") + "\n";
        out += "  Claude Code print mode works with an active Claude subscription login. If headless auth fails, run "
               "`claude setup-token`, then export CLAUDE_CODE_OAUTH_TOKEN.\n";
        out += "  Built-in Claude ignores inherited ANTHROPIC_API_KEY/ANTHROPIC_AUTH_TOKEN so stale API keys do not "
               "override your Claude Code login.\n";
        out += "  To intentionally use an API key or gateway token, use --runner-command with your own claude "
               "command.\n";
    }
    out += bold("Runner shortcuts") + "\n";
    out += "  p                  generate a fresh browser approval PIN\n";
    out += "  q or Ctrl+C        quit the runner\n";
    out += "Examples:\n";
    for (std::string_view kind : {"codex", "claude", "gemini", "opencode"}) {
        out += "  corvane chat daemon --runner " + std::string(kind) + "\n";
    }
    out += "  corvane chat daemon --runner codex --persistent\n";
    out += "  corvane chat daemon --runner claude --persistent\n";
    out += "\n";
    return out;
}

// daemon() calls this before it starts the shortcuts and raw mode; in a dry run it is the last
// step before returning.
void print_daemon_header(const DaemonHeaderSettings& settings) { output::print(daemon_header_text(settings)); }

}  // namespace corvane::inbox
