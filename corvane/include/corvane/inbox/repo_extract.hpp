// What the repository graph knows of one source file: the symbols it
// defines, the modules it imports and the calls inside its functions.
//
// Rust, JavaScript, TypeScript, TSX and Python files are parsed with
// tree-sitter for symbols and imports; when the tree yields none, fixed
// per-language line prefixes take over. Calls always come from a line scan
// that follows the enclosing function. These are syntactic rules only: no
// name resolution, no types.
//
// Nothing here touches the file system: each function takes the path the
// caller names the file by and its text. Pure functions; safe from any
// thread (every parse has its own parser).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::inbox {

struct RepoSymbol {
    std::string path;
    std::string name;
    std::string kind;  // "function", "struct", "enum", "trait", "impl", "class", "method", "constant"
    std::uint64_t line = 0;  // from 1

    friend bool operator==(const RepoSymbol&, const RepoSymbol&) = default;
};

struct RepoImport {
    std::string path;
    std::string target;  // as written
    std::string kind;    // "use" or "import"
    std::uint64_t line = 0;

    friend bool operator==(const RepoImport&, const RepoImport&) = default;
};

struct RepoCall {
    std::string path;
    std::string caller;
    std::string callee;
    std::uint64_t line = 0;

    friend bool operator==(const RepoCall&, const RepoCall&) = default;
};

enum class RepoGrammar { Rust, JavaScript, TypeScript, Tsx, Python };

// The label of the line rules by extension: "rust", "javascript" (also for
// TypeScript and TSX), "python", else "text".
std::string_view repo_language(std::string_view path);
// The grammar by extension, or none for a file that is not parsed.
std::optional<RepoGrammar> repo_tree_language(std::string_view path);

// A kind label and a name from one line by the language's declaration
// prefixes, or nothing.
std::optional<std::pair<std::string, std::string>> extract_line_symbol(std::string_view language,
                                                                       std::string_view line);
// "import" and the module of a Python import statement or line, or nothing.
std::optional<std::pair<std::string, std::string>> extract_python_import(std::string_view statement);
// The path of a Rust use declaration's text ("use a::b;" gives "a::b"), or
// nothing for one that does not begin with "use ".
std::optional<std::string> tree_sitter_import_target(std::string_view text);

// The three per-file lists, each in extraction order (document order).
std::vector<RepoSymbol> repo_file_symbols(std::string_view path, std::string_view text);
std::vector<RepoImport> repo_file_imports(std::string_view path, std::string_view text);
std::vector<RepoCall> repo_file_calls(std::string_view path, std::string_view text);

}  // namespace corvane::inbox
