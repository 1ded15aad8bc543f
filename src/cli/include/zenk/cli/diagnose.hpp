// `zenk diagnose`: a short report on the environment the client runs in
// (version, operating system, outer terminal, shell, socket path,
// configuration files, clipboard capability), as text lines or one JSON
// object, meant to be pasted into a problem report. Environment values are
// summarised and paths under the home directory shown relative to "~".
//
// Recognised before the argument parser runs; needs no server. Runs on the
// client's one thread; waits for the one child it starts (uname).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "zenk/cli/exit_failure.hpp"

namespace zenk::cli::diagnose {

// What the global options before "diagnose" say.
struct TopLevelPrefix {
    std::vector<std::string> config_files;       // -f, in order, duplicates kept
    std::vector<std::string> terminal_features;  // -T, unique
    std::optional<std::string> socket_name;      // -L
    std::optional<std::string> socket_path;      // -S
    bool assume_256_colors = false;              // -2
    bool utf8 = false;                           // -u
    friend bool operator==(const TopLevelPrefix&, const TopLevelPrefix&) = default;
};

struct Invocation {
    TopLevelPrefix prefix;
    bool json = false;
    friend bool operator==(const Invocation&, const Invocation&) = default;
};

struct NotDiagnose {
    friend bool operator==(const NotDiagnose&, const NotDiagnose&) = default;
};

// `arguments` excludes the program name.
std::variant<NotDiagnose, Invocation, ExitFailure> parse_invocation(std::span<const std::string> arguments);

Outcome run(const Invocation& invocation);

// The value of a set, valid and non-empty variable, else "unset".
std::string env_value(const char* name);
// Relative to $HOME (else $USERPROFILE) when under it: "~" or "~/rest".
std::string redact_path(const std::string& path);
std::string json_string(std::string_view text);
std::string json_array(const std::vector<std::string>& texts);
// Splits at commas, trims, drops empty pieces, adds each new one.
void push_terminal_features(std::vector<std::string>& features, std::string_view text);

}  // namespace zenk::cli::diagnose
