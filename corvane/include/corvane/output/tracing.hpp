// Diagnostic log lines of the network layers.
//
// corvane's own code prints its progress directly; only the HTTP and
// WebSocket layers raise log events. `init_tracing` installs the
// process-wide filter from CORVANE_LOG: comma-separated directives, each a
// level ("debug"), a target prefix ("corvane::api") or both
// ("corvane::api=trace"); the longest matching target wins and an event no
// directive matches is dropped. Unset or unparsable, the filter is "info".
//
// Each event is one line on standard output: level, target, message and
// fields, no timestamp, in ANSI colours unless NO_COLOR is set and not
// empty. Because the lines share standard output, raising the level mixes
// them into `--json` output.
//
// Safe from any thread once installed; a second `init_tracing` is ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::output {

enum class Level { Error, Warn, Info, Debug, Trace };

class LogFilter {
public:
    // Nothing when a directive does not parse.
    static std::optional<LogFilter> parse(std::string_view directives);
    static LogFilter info();

    bool enabled(Level level, std::string_view target) const;

private:
    struct Directive {
        std::string target;          // empty: every target
        std::optional<Level> level;  // none: off
    };
    std::vector<Directive> directives_;
};

using LogFields = std::vector<std::pair<std::string, std::string>>;

// One log line with its newline, e.g. " INFO corvane::api: connected host=x".
std::string format_log_line(Level level, std::string_view target, std::string_view message,
                            const LogFields& fields, bool ansi);

void init_tracing();

bool log_enabled(Level level, std::string_view target);
void log_event(Level level, std::string_view target, std::string_view message,
               const LogFields& fields = {});

}  // namespace corvane::output
