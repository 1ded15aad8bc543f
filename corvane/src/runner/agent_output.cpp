/*
 * Picks out of a runner's raw output what a user should see. Each runner kind prints its own JSON
 * shape, and stdout_display_events maps one piece of it to display events;
 * browser_stdout_for_runner applies that first to the whole output and then line by line. Stderr
 * is treated apart: known noise lines are dropped, but only from successful runs of two kinds. The
 * json pointers the helpers return lead into the parsed value, which has to outlive them.
 */
#include "corvane/runner/agent_output.hpp"

#include <nlohmann/json.hpp>

#include "text_lines.hpp"
#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"

namespace corvane::inbox {

using detail::contains;
using nlohmann::json;

namespace {

constexpr std::string_view kStdout = "stdout";
// Marks events that carry a raw JSON line about a command instead of readable text;
// browser_stdout_for_runner leaves them out.
constexpr std::string_view kCommandEvent = "command_event";

bool blank_text(std::string_view text) { return zenk::text::trim(text).empty(); }

// The member as a string when present and a string.
const std::string* string_member_ptr(const json& value, const char* name) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(name);
    if (it == value.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
}

bool string_member_is(const json& value, const char* name, std::string_view expected) {
    const std::string* s = string_member_ptr(value, name);
    return s != nullptr && *s == expected;
}

const json* object_member(const json& value, const char* name) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(name);
    return it == value.end() ? nullptr : &*it;
}

// Parses without exceptions: a syntax error gives a discarded value, turned into nothing here.
// Empty text and two JSON values in a row fail as well.
std::optional<json> parse_whole(std::string_view line) {
    std::string_view t = zenk::text::trim(line);
    json value = json::parse(t.begin(), t.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// A line that is not JSON is shown as it is, while JSON of an unlisted sort yields no event.
// Commands are passed on at both start and end, agent messages only once completed.
std::vector<RunnerDisplayEvent> codex_events(std::string_view line) {
    auto value = parse_whole(line);
    if (!value) return {{std::string(line), kStdout}};
    const json* item = object_member(*value, "item");
    bool started = string_member_is(*value, "type", "item.started");
    bool completed = string_member_is(*value, "type", "item.completed");
    bool command = item != nullptr && string_member_is(*item, "type", "command_execution");
    if ((started || completed) && command) return {{std::string(line), kCommandEvent}};
    if (completed && item != nullptr && string_member_is(*item, "type", "agent_message")) {
        const std::string* text = string_member_ptr(*item, "text");
        if (text != nullptr && !blank_text(*text)) return {{*text, kStdout}};
    }
    return {};
}

// Meant for Codex and Gemini alone, as every kind but Codex falls through to the second list.
bool is_noise(RunnerKind kind, std::string_view line) {
    if (kind == RunnerKind::Codex) {
        if (contains(line, "write_stdin failed: stdin is closed for this session; rerun exec_command with tty=true to "
                           "keep stdin open"))
            return true;
        return contains(line, "codex_rmcp_client::logging_client_handler") &&
               (contains(line, "VMService") || contains(line, "Failed to connect to VM service") ||
                contains(line, "Attempted to get isolates"));
    }
    return contains(line, "Basic terminal detected") || contains(line, "256-color support not detected") ||
           contains(line, "Ripgrep is not available. Falling back to GrepTool.");
}

}  // namespace

// Without a kind the line passes unchanged. Unlike for Codex, a line that is not JSON yields
// nothing for the other kinds.
std::vector<RunnerDisplayEvent> stdout_display_events(std::optional<RunnerKind> kind, std::string_view line) {
    if (!kind) return {{std::string(line), kStdout}};
    if (*kind == RunnerKind::Codex) return codex_events(line);
    auto value = parse_whole(line);
    if (!value) return {};
    const std::string* text = nullptr;
    switch (*kind) {
        case RunnerKind::Claude: {
            const json* is_error = object_member(*value, "is_error");
            // is_error has to be present and false; a result without it shows nothing.
            // {"type":"result","is_error":false,"result":"Done"} gives "Done".
            if (string_member_is(*value, "type", "result") && is_error != nullptr && is_error->is_boolean() &&
                !is_error->get<bool>())
                text = string_member_ptr(*value, "result");
            break;
        }
        case RunnerKind::Gemini: text = string_member_ptr(*value, "response"); break;
        case RunnerKind::Opencode:
            if (string_member_is(*value, "type", "text")) {
                if (const json* part = object_member(*value, "part")) text = string_member_ptr(*part, "text");
            }
            break;
        // Already handled before the switch.
        case RunnerKind::Codex: break;
    }
    if (text == nullptr || blank_text(*text)) return {};
    return {{*text, kStdout}};
}

std::string browser_stdout_for_runner(std::optional<RunnerKind> kind, std::string_view output) {
    std::string decoded = zenk::text::decode_utf8_lossy(output);
    std::vector<std::string> whole;
    // Codex output of several JSON lines would come back whole and raw from
    // the first pass; its lines are read one by one instead.
    bool whole_pass = kind != RunnerKind::Codex || parse_whole(decoded).has_value();
    // Catches a single JSON document spread over several lines, which no line would parse as by
    // itself.
    for (auto& event : whole_pass ? stdout_display_events(kind, decoded) : std::vector<RunnerDisplayEvent>{}) {
        if (event.stream == kStdout && !blank_text(event.text)) whole.push_back(std::move(event.text));
    }
    std::string joined = detail::join(whole, "\n");
    // The line pass runs only when the first one found no text, so nothing is shown twice.
    if (!blank_text(joined)) return joined;
    std::string result;
    for (std::string_view line : detail::split_lines(decoded)) {
        for (auto& event : stdout_display_events(kind, line)) {
            if (event.stream != kStdout || blank_text(event.text)) continue;
            // Adds a break between texts only where the previous one does not already end in one.
            if (!result.empty() && !result.ends_with('\n')) result += '\n';
            result += event.text;
        }
    }
    return result;
}

std::string stderr_for_browser(std::optional<RunnerKind> kind, bool success, std::string_view error_output) {
    // A failed run keeps its full stderr, noise included.
    if (!success || error_output.empty()) return std::string(error_output);
    if (!kind || (*kind != RunnerKind::Codex && *kind != RunnerKind::Gemini)) return std::string(error_output);
    std::string decoded = zenk::text::decode_utf8_lossy(error_output);
    std::vector<std::string> remaining;
    bool dropped = false;
    for (std::string_view line : detail::split_lines(decoded)) {
        if (is_noise(*kind, line)) {
            dropped = true;
        } else {
            remaining.emplace_back(line);
        }
    }
    // With nothing dropped the original bytes are returned, not the decoded copy, and trailing
    // white space stays too.
    if (!dropped) return std::string(error_output);
    std::string joined = detail::join(remaining, "\n");
    if (blank_text(joined)) return {};
    // After dropping lines the text ends in exactly one newline; if only blanks remain the result
    // is empty.
    return std::string(zenk::text::trim_end(joined)) + "\n";
}

}  // namespace corvane::inbox
