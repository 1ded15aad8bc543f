// set-option's scope choice on the client: the scope is chosen before the
// value is looked at, so options that need a value (texts, numbers) are not
// refused at every scope.
#include <gtest/gtest.h>

#include "zenk/cli/config_commands.hpp"

namespace zenk::cli {
namespace {

using Scope = proto::OptionScopeSelector;

// Sets just the global flag, the option and its value, leaving the target and the other scope
// flags at their defaults. A test that wants another scope has to clear `global` again, as the
// wrong-scope test does.
cli_args::SetOptionArgs global_option(std::string option, std::string value) {
    cli_args::SetOptionArgs args;
    args.global = true;
    args.option = std::move(option);
    args.value = std::move(value);
    return args;
}

TEST(ResolveSetOptionArgs, OptionsThatNeedAValueGetTheirScope) {
    // The values differ in kind: free text, a number and an on/off word. Each must reach the
    // request as typed, so "5000" is still the text "5000".
    for (const auto& [option, value] : std::vector<std::pair<std::string, std::string>>{
             {"status-left", "left"}, {"history-limit", "5000"}, {"status", "off"}}) {
        auto request = resolve_set_option_args(false, global_option(option, value));
        ASSERT_TRUE(request.has_value()) << option << ": " << request.error().message;
        EXPECT_TRUE(std::holds_alternative<Scope::SessionGlobal>(request->scope.value)) << option;
        EXPECT_EQ(request->value, value);
    }
}

TEST(ResolveSetOptionArgs, ASessionTargetPicksTheSessionScopeForASessionOption) {
    cli_args::SetOptionArgs args;
    // No scope flag is set here, so the session scope can only come from the target.
    args.target = proto::Target{proto::SessionName::make("work").value()};
    args.option = "status-left";
    args.value = "left";
    auto request = resolve_set_option_args(false, args);
    ASSERT_TRUE(request.has_value()) << request.error().message;
    const auto* session = std::get_if<proto::SessionName>(&request->scope.value);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->str(), "work");
}

TEST(ResolveSetOptionArgs, ABadValueIsRefusedByItsOwnCheck) {
    auto request = resolve_set_option_args(false, global_option("history-limit", "lots"));
    ASSERT_FALSE(request.has_value());
    // "lots" is no number, but the global scope suits history-limit, so the refusal must speak of
    // the value and not of the scope.
    EXPECT_EQ(request.error().message.find("scope is not supported"), std::string::npos) << request.error().message;
    EXPECT_FALSE(request.error().message.empty());
}

TEST(ResolveSetOptionArgs, AnOptionAtTheWrongScopeIsStillRefused) {
    cli_args::SetOptionArgs args = global_option("history-limit", "10");
    // The helper set `global`; clearing it leaves `server` as the one scope flag, so the exact
    // message below belongs to the server scope.
    args.global = false;
    args.server = true;
    auto request = resolve_set_option_args(false, args);
    ASSERT_FALSE(request.has_value());
    EXPECT_EQ(request.error().message, "server scope is not supported for this option");
}

}  // namespace
}  // namespace zenk::cli
