/*
 * Checks that each command is found again by its exact name, that usage texts lead with the alias,
 * and that request kinds report command names.
 */
#include "zenk/proto/command_names.hpp"

#include <gtest/gtest.h>

#include "zenk/proto/request.hpp"

namespace zenk::proto {
namespace {

TEST(CommandNames, EveryNameFindsItsCommand) {
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        const CommandId id = command_at(i);
        EXPECT_EQ(find_command(command_name(id)), id) << command_name(id);
    }
    // Exact names only: the language's aliases and prefixes are its lookup's.
    EXPECT_EQ(find_command("attach"), std::nullopt);
    EXPECT_EQ(find_command("new-sess"), std::nullopt);
    EXPECT_EQ(command_alias(CommandId::ConfirmBefore), "confirm");
    // A command without an alias gives an empty text, not an absent value.
    EXPECT_EQ(command_alias(CommandId::KillSession), "");
}

TEST(CommandNames, UsageLeadsWithTheAlias) {
    EXPECT_EQ(command_usage(CommandId::AttachSession),
              "(attach) [-dErx] [-c working-directory] [-f flags] [-t target-session]");
    EXPECT_EQ(command_usage(CommandId::KillSession), "[-aC] [-t target-session]");
    EXPECT_EQ(command_usage(CommandId::KillServer), "");
    // The space belongs to the alias part, so it stays even when no options follow.
    EXPECT_EQ(command_usage(CommandId::LockServer), "(lock) ");
}

TEST(CommandNames, RequestsNameTheirCommands) {
    // Different request kinds may share one command, so a name does not lead back to a single
    // kind.
    EXPECT_EQ(command_name(RequestKind::SelectPaneAdjacent), command_name(CommandId::SelectPane));
    EXPECT_EQ(command_name(RequestKind::SetOptionByName), "set-option");
    EXPECT_EQ(command_name(RequestKind::Handshake), "handshake");
}

}  // namespace
}  // namespace zenk::proto
