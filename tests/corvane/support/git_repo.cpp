/*
 * Runs git through the shell: `git` puts the caller's arguments into the command unquoted, while
 * the directory and the commit message go through `shell_quoted` first.
 */
#include "git_repo.hpp"

#include <cstdlib>
#include <stdexcept>

namespace corvane_test {

namespace {

std::string shell_quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // added and a new one opened: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

}  // namespace

GitRepo::GitRepo() {
    git("init -q -b main");
    git("config user.name 'Corvane Test'");
    git("config user.email test@example.invalid");
    git("config commit.gpgsign false");
}

void GitRepo::write(std::string_view relative, std::string_view contents) const {
    write_file(dir_.path() / relative, contents);
}

void GitRepo::git(std::string_view args) const {
    std::string command = "git -C " + shell_quoted(dir()) + " " + std::string(args) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

void GitRepo::commit_all(std::string_view message) const {
    git("add -A");
    git("commit -q -m " + shell_quoted(message));
}

}  // namespace corvane_test
