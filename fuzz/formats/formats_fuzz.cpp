// Fuzzes the format language: the first line of the input is a template, the
// following lines "name=value" add variables. The source also holds values
// that refer to themselves and each other and serves loops over windows,
// panes and sessions whose items loop again. Whatever the template, the
// expansion ends (the fuzzer's time-out catches one that does not), leaves
// the depth where it started, stays within the work and byte limits, and
// turns valid UTF-8 into valid UTF-8.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/fuzz_input.hpp"
#include "zenk/core/formats/expand.hpp"
#include "zenk/core/formats/variables.hpp"
#include "zenk/text/utf8.hpp"

namespace {

using namespace zenk::core;
using zenk::fuzz::require;

// Values of its own, then those of the source it was made from (a loop item
// sees its loop's values).
class FuzzVariables final : public FormatVariables {
public:
    const FuzzVariables* parent = nullptr;
    std::vector<std::pair<std::string, std::string>> values;

    std::optional<std::string> format_value(FormatVariable variable) const override {
        return format_value_by_name(format_variable_name(variable));
    }

    std::optional<std::string> format_value_by_name(std::string_view name) const override {
        for (const FuzzVariables* source = this; source; source = source->parent)
            for (auto it = source->values.rbegin(); it != source->values.rend(); ++it)
                if (it->first == name) return it->second;
        return std::nullopt;
    }

    std::optional<bool> format_name_exists(std::optional<char> kind, std::string_view name) const override {
        if (kind == 's') return name == "main" || name == "other";
        return name == "vim" || name == "logs";
    }

    std::optional<std::string> format_loop(char letter, const FormatLoopBody& body,
                                           bool count_only) const override {
        const char* name = letter == 'S' ? "session_name" : letter == 'W' ? "window_name" : "pane_index";
        if (letter != 'S' && letter != 'W' && letter != 'P') return std::nullopt;
        const std::size_t items = letter == 'P' ? 2 : 3;
        if (count_only) return std::to_string(items);
        std::string out;
        for (std::size_t i = 0; i < items; ++i) {
            // Items keep the loops, so loops nest as deep as the template asks.
            FuzzVariables item;
            item.parent = this;
            item.values.emplace_back(name, std::string(1, static_cast<char>('a' + i)));
            item.values.emplace_back("loop_last_flag", i + 1 == items ? "1" : "0");
            out += body.expand(item);
        }
        return out;
    }
};

FuzzVariables base_variables() {
    FuzzVariables v;
    v.values = {
        {"session_name", "main"},
        {"window_name", "vim"},
        {"pane_title", "t#{E:pane_title}"},   // refers to itself once per level
        {"self", "#{E:self}#{E:self}"},        // twice per level
        {"a", "#{E:b}#{E:b}"},                 // two values that refer to each other
        {"b", "x#{E:a}"},
        {"loop", "#{W:#{E:loop}}"},            // a loop inside its own value
        {"wide", "#{p200:\xC3\xA9}"},
        {"path", "/usr/local/bin"},
        {"time", "1700000000"},
        {"n", "42"},
    };
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zenk::fuzz::FuzzInput input(data, size);
    const std::string_view template_text = input.until('\n');
    FuzzVariables variables = base_variables();
    bool valid = zenk::text::is_valid_utf8(template_text);
    for (int i = 0; i < 16 && !input.empty(); ++i) {
        const std::string_view line = input.until('\n');
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        variables.values.emplace_back(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
        valid = valid && zenk::text::is_valid_utf8(line);
    }

    FormatExpandState state;
    const std::string result = formats::format_expand1(state, template_text, variables);
    require(state.depth == 0, "depth not back at its start");
    require(state.expansions <= formats::kMaxFormatExpansions, "past the work limit");
    require(state.bytes <= formats::kMaxFormatBytes, "past the byte limit");
    require(result.size() <= formats::kMaxFormatBytes, "a result past the byte limit");
    if (valid) require(zenk::text::is_valid_utf8(result), "valid UTF-8 expanded to invalid UTF-8");
    return 0;
}
