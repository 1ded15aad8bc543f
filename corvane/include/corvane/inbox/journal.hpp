// ChatJournal: the local chat journal, an SQLite database named
// "chat-state.sqlite" in the store directory.
//
// So far it holds the runner sessions that make runner handles unique
// within a workspace; the journal's records grow with the daemon.
//
// Holds one database connection and nothing else; move-only. Used by one
// thread at a time; several processes may open the same file (write-ahead
// logging, 5000 ms busy time-out).
#pragma once

#include <filesystem>
#include <string_view>

#include "corvane/error.hpp"

struct sqlite3;

namespace corvane::inbox {

class ChatJournal {
public:
    // Opens (creating when missing) the journal in the store directory.
    static Result<ChatJournal> open();
    // The same on a given database file, whose parent directories are created.
    static Result<ChatJournal> open_path(const std::filesystem::path& path);

    ChatJournal(ChatJournal&& other) noexcept;
    ChatJournal& operator=(ChatJournal&& other) noexcept;
    ~ChatJournal();

    // Whether a runner session of `workspace_id` has exactly this handle.
    Result<bool> runner_handle_exists(std::string_view workspace_id, std::string_view handle);

private:
    explicit ChatJournal(sqlite3* db) : db_(db) {}

    sqlite3* db_ = nullptr;
};

}  // namespace corvane::inbox
