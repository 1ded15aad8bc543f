// A fresh temporary directory for one test, removed with everything in it
// when the test ends, and small file helpers around it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane_test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The whole file; throws when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Writes the file whole, creating its parent directories.
void write_file(const std::filesystem::path& path, std::string_view contents);
// The permission bits (for example 0600).
unsigned file_mode(const std::filesystem::path& path);
// Writes an executable shell script.
void write_script(const std::filesystem::path& path, std::string_view body);

}  // namespace corvane_test
