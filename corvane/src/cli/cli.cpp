/*
 * Turns command-line words into a typed Cli value. parse_cli runs the table-driven parser, and
 * cli_from_matches then picks a conversion by subcommand name, going one level deeper through
 * auth_from for account commands. A failure at either stage is passed up unchanged as a ParseExit.
 */
#include "corvane/cli/cli.hpp"

#include "field_reader.hpp"

namespace corvane::cli {

using detail::convert;
using detail::Failure;
using detail::FieldReader;
using detail::no_subcommand;
using detail::unknown_subcommand;

namespace {

// The parser checks the typed word against kLoginMethodChoices in the command tree, while the
// reader is given this list, so the two must change together.
constexpr std::array<std::string_view, 2> kLoginMethodWords{"device", "password"};

std::expected<AuthCommand, ParseExit> auth_from(const Matches& m) {
    const Matches* sub = m.subcommand();
    if (sub == nullptr) return no_subcommand();
    // Lifts each command's own result type into the shared AuthCommand, keeping the error if there
    // is one.
    auto wrap = [](auto result) -> std::expected<AuthCommand, ParseExit> {
        if (!result) return Failure(std::move(result.error()));
        return AuthCommand{std::move(*result)};
    };
    if (sub->name == "login") {
        return wrap(convert<LoginArgs>(*sub, [](FieldReader& r) {
            // These fill LoginArgs by position, so their order must follow its fields.
            return LoginArgs{r.optional("api_base"), r.optional_choice<LoginMethod>("method", kLoginMethodWords),
                             r.optional("email"), r.optional("password")};
        }));
    }
    if (sub->name == "logout") return AuthCommand{LogoutArgs{}};
    if (sub->name == "whoami") {
        return wrap(convert<WhoamiArgs>(*sub, [](FieldReader& r) { return WhoamiArgs{r.flag("json")}; }));
    }
    if (sub->name == "status") {
        return wrap(convert<StatusArgs>(*sub, [](FieldReader& r) { return StatusArgs{r.flag("json")}; }));
    }
    return unknown_subcommand(sub->name);
}

}  // namespace

std::expected<Cli, ParseExit> cli_from_matches(const Matches& matches) {
    const Matches* sub = matches.subcommand();
    if (sub == nullptr) return no_subcommand();
    if (sub->name == "auth") {
        auto auth = auth_from(*sub);
        if (!auth) return Failure(std::move(auth.error()));
        return Cli{std::move(*auth)};
    }
    // Both names share one subcommand table, so one conversion serves them.
    if (sub->name == "chat" || sub->name == "inbox") {
        auto chat = detail::inbox_from_matches(*sub);
        if (!chat) return Failure(std::move(chat.error()));
        return Cli{std::move(*chat)};
    }
    if (sub->name == "doctor") {
        auto doctor = convert<DoctorCommand>(*sub, [](FieldReader& r) { return DoctorCommand{r.flag("json")}; });
        if (!doctor) return Failure(std::move(doctor.error()));
        return Cli{*doctor};
    }
    // The parser has already refused names outside the tree, so a new top-level table row without
    // a branch above ends up here.
    return unknown_subcommand(sub->name);
}

std::expected<Cli, ParseExit> parse_cli(std::span<const std::string> args, const EnvLookup& env) {
    auto matches = parse(command_tree(), args, env);
    if (!matches) return Failure(std::move(matches.error()));
    return cli_from_matches(*matches);
}

}  // namespace corvane::cli
