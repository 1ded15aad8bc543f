// A real `git` working tree in a temporary directory for one test, with a
// local author so commits work on any machine.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "temp_dir.hpp"

namespace corvane_test {

class GitRepo {
public:
    // `git init` on branch "main", with user.name and user.email set locally.
    GitRepo();

    const std::filesystem::path& path() const { return dir_.path(); }
    std::string dir() const { return dir_.path().string(); }

    // Writes a file below the tree (parents created).
    void write(std::string_view relative, std::string_view contents) const;
    // Runs `git <args>` in the tree (`args` is shell text); throws on failure.
    void git(std::string_view args) const;
    // `git add -A` and a commit.
    void commit_all(std::string_view message = "change") const;

private:
    TempDir dir_;
};

}  // namespace corvane_test
