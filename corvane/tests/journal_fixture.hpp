// A journal in a private temporary store, with a second plain connection
// for looking at (and seeding) its tables the way another process would.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "corvane/inbox/journal.hpp"

namespace corvane::inbox::testing {

class JournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep test processes that run side by side in separate
        // directories.
        dir_ = std::filesystem::temp_directory_path() /
               ("corvane-journal-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed may have left files under the same name.
        std::filesystem::remove_all(dir_);
        path_ = dir_ / "store" / "chat-state.sqlite";
        auto journal = ChatJournal::open_path(path_);
        ASSERT_TRUE(journal) << journal.error().message();
        journal_.emplace(std::move(*journal));
        // Opened after the journal, so the store already exists with its tables.
        ASSERT_EQ(sqlite3_open(path_.c_str(), &peek_), SQLITE_OK);
        // Waits up to five seconds for a lock held by the journal instead of failing at once.
        sqlite3_busy_timeout(peek_, 5000);
    }
    void TearDown() override {
        // Both connections are closed before their files are deleted. After a failed SetUp the
        // handle may still be null, which sqlite3_close accepts.
        sqlite3_close(peek_);
        journal_.reset();
        std::filesystem::remove_all(dir_);
    }

    ChatJournal& journal() { return *journal_; }

    // Runs fixed SQL text on the second connection.
    void exec(const std::string& sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(peek_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    }

    // Every row of a query, each column as text ("NULL" for SQL NULL),
    // joined by "|".
    std::vector<std::string> rows(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* stmt = nullptr;
        // If the SQL is invalid, stmt stays null, the loop is skipped and the result is empty.
        EXPECT_EQ(sqlite3_prepare_v2(peek_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(peek_);
        while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                if (i > 0) row += '|';
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                row += text != nullptr ? text : "NULL";
            }
            out.push_back(row);
        }
        sqlite3_finalize(stmt);
        return out;
    }

    std::string value(const std::string& sql) {
        auto all = rows(sql);
        // The marker tells a missing row from an empty string and from SQL NULL.
        return all.empty() ? std::string("<no row>") : all.front();
    }

    // The default condition 1 is true for every row.
    long count(const std::string& table, const std::string& where = "1") {
        return std::stol(value("SELECT count(*) FROM " + table + " WHERE " + where));
    }

    std::filesystem::path dir_;
    std::filesystem::path path_;
    std::optional<ChatJournal> journal_;
    sqlite3* peek_ = nullptr;
};

}  // namespace corvane::inbox::testing
