// The parsed corvane command line: one top-level command and its record.
//
// `chat` and its hidden second name `inbox` both give an `InboxCommand`.
// Plain values; safe to move between threads.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "corvane/inbox/args.hpp"

namespace corvane::cli {

enum class LoginMethod { Device, Password };

struct LoginArgs {
    std::optional<std::string> api_base;
    std::optional<LoginMethod> method;
    std::optional<std::string> email;
    std::optional<std::string> password;
};
struct LogoutArgs {};
struct WhoamiArgs {
    bool json = false;
};
struct StatusArgs {
    bool json = false;
};
using AuthSubcommand = std::variant<LoginArgs, LogoutArgs, WhoamiArgs, StatusArgs>;
struct AuthCommand {
    AuthSubcommand command;
};

struct DoctorCommand {
    bool json = false;
};

struct Cli {
    std::variant<AuthCommand, inbox::InboxCommand, DoctorCommand> command;
};

}  // namespace corvane::cli
