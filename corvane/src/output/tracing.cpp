/*
 * Filters log events by level and target and writes those that pass to stdout, one line each.
 * init_tracing reads the filter from CORVANE_LOG and publishes it through an atomic pointer; until
 * then events are dropped. Log calls from any thread load that pointer and read the filter without
 * a lock, which works because it does not change once published.
 */
#include "corvane/output/tracing.hpp"

#include <atomic>
#include <cstdlib>

#include "corvane/output/console.hpp"

namespace corvane::output {

namespace {

// "off" parses to no level at all.
std::optional<std::optional<Level>> parse_level(std::string_view word) {
    std::string lower;
    for (char c : word) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    // The inner optional is spelled out so that the outer one holds a value; returning nullopt
    // would mean an unknown word.
    if (lower == "off") return std::optional<Level>{};
    if (lower == "error") return Level::Error;
    if (lower == "warn") return Level::Warn;
    if (lower == "info") return Level::Info;
    if (lower == "debug") return Level::Debug;
    if (lower == "trace") return Level::Trace;
    return std::nullopt;
}

bool valid_target(std::string_view target) {
    if (target.empty()) return false;
    for (char c : target) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == ':' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

// Reads a list such as "warn,corvane::api=debug": a bare level applies to all targets, a bare
// target means trace for it. One bad part rejects the whole list, and blanks are not trimmed, so
// "warn, api=debug" fails. Empty parts are skipped, so an empty text gives a filter that lets
// nothing through.
std::optional<LogFilter> LogFilter::parse(std::string_view directives) {
    LogFilter filter;
    while (true) {
        auto comma = directives.find(',');
        std::string_view part = directives.substr(0, comma);
        if (!part.empty()) {
            Directive d;
            auto eq = part.find('=');
            if (eq == std::string_view::npos) {
                if (auto level = parse_level(part)) {
                    d.level = *level;
                } else if (valid_target(part)) {
                    d.target = part;
                    d.level = Level::Trace;
                } else {
                    return std::nullopt;
                }
            } else {
                auto level = parse_level(part.substr(eq + 1));
                if (!level || !valid_target(part.substr(0, eq))) return std::nullopt;
                d.target = part.substr(0, eq);
                d.level = *level;
            }
            filter.directives_.push_back(std::move(d));
        }
        if (comma == std::string_view::npos) break;
        directives.remove_prefix(comma + 1);
    }
    return filter;
}

LogFilter LogFilter::info() { return *parse("info"); }

// The longest matching target decides. With "info,corvane::api=off", corvane::api is silent though
// info matches too. Matching is by plain prefix, so "corvane::in" also covers corvane::inbox.
bool LogFilter::enabled(Level level, std::string_view target) const {
    const Directive* best = nullptr;
    for (const auto& d : directives_) {
        if (!target.starts_with(d.target)) continue;
        // Later directives win over earlier ones of the same length.
        if (best == nullptr || d.target.size() >= best->target.size()) best = &d;
    }
    // Relies on Error being the lowest level and Trace the highest.
    return best != nullptr && best->level && level <= *best->level;
}

std::string format_log_line(Level level, std::string_view target, std::string_view message,
                            const LogFields& fields, bool ansi) {
    // Indexed by the level's value, so both tables must keep the enum's order. Names are padded to
    // five characters to line up.
    static constexpr std::string_view names[] = {"ERROR", " WARN", " INFO", "DEBUG", "TRACE"};
    static constexpr std::string_view colours[] = {style::red, style::yellow, style::green, style::blue,
                                                   style::magenta};
    auto index = static_cast<std::size_t>(level);
    std::string line;
    if (ansi) {
        line += styled(names[index], colours[index]);
        line += ' ';
        line += styled(target, style::dimmed);
        line += styled(":", style::dimmed);
    } else {
        line += names[index];
        line += ' ';
        line += target;
        line += ':';
    }
    line += ' ';
    line += message;
    // Without colours a line reads " INFO corvane::api: started id=7"; values are written as they
    // are, with no quoting.
    for (const auto& [key, value] : fields) {
        line += ' ';
        line += ansi ? styled(key, style::dimmed) : key;
        line += ansi ? styled("=", style::dimmed) : "=";
        line += value;
    }
    line += '\n';
    return line;
}

namespace {

struct Subscriber {
    LogFilter filter;
    bool ansi;
};

std::atomic<const Subscriber*> installed{nullptr};

}  // namespace

void init_tracing() {
    const char* spec = std::getenv("CORVANE_LOG");
    // An unset variable and one that does not parse both end up as info; an empty one parses and
    // turns logging off.
    std::optional<LogFilter> filter = spec ? LogFilter::parse(spec) : std::nullopt;
    const char* no_color = std::getenv("NO_COLOR");
    bool ansi = no_color == nullptr || *no_color == '\0';
    // Lives for the rest of the process: log calls may come from any thread
    // until exit.
    auto* subscriber = new Subscriber{filter ? *filter : LogFilter::info(), ansi};
    const Subscriber* expected = nullptr;
    // The first call wins and a later one discards its own subscriber, so the pointer is never
    // swapped under a reader. The exchange also publishes the finished object to the acquire
    // loads.
    if (!installed.compare_exchange_strong(expected, subscriber)) delete subscriber;
}

// Lets a caller skip building a costly message; log_event checks again by itself.
bool log_enabled(Level level, std::string_view target) {
    const Subscriber* s = installed.load(std::memory_order_acquire);
    return s != nullptr && s->filter.enabled(level, target);
}

void log_event(Level level, std::string_view target, std::string_view message, const LogFields& fields) {
    const Subscriber* s = installed.load(std::memory_order_acquire);
    if (s == nullptr || !s->filter.enabled(level, target)) return;
    // Colours follow NO_COLOR alone, not the console's terminal check.
    write_raw(Stream::Stdout, format_log_line(level, target, message, fields, s->ansi));
}

}  // namespace corvane::output
