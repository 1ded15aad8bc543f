/*
 * Turns the text of one source file into lists of declared symbols, imported modules and calls,
 * each with its line number. The path's extension picks the language; the file system is not
 * touched and nothing is kept between calls. Symbols and imports come from a tree-sitter parse
 * first, and the line rules run over the same text when there is no grammar, no tree or an empty
 * result. Calls come from the line rules alone, which follow the function a line belongs to. Nodes
 * and views point into the tree and the caller's text, so results are copied into strings before
 * they are returned.
 */
#include "corvane/inbox/repo_extract.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <tree_sitter/api.h>

#include "zenk/text/whitespace.hpp"

extern "C" {
// The grammars are C libraries, so these need C linkage to be found by the linker.
const TSLanguage* tree_sitter_rust();
const TSLanguage* tree_sitter_javascript();
const TSLanguage* tree_sitter_typescript();
const TSLanguage* tree_sitter_tsx();
const TSLanguage* tree_sitter_python();
}

namespace corvane::inbox {

namespace {

using zenk::text::trim;
using zenk::text::trim_start;

// Both views point at string literals, so the tables own nothing and can be constexpr.
struct PrefixRule {
    std::string_view prefix;
    std::string_view kind;
};

// No prefix is the beginning of another, so at most one rule fits a line and the order is free.
// The blank at the end of each keeps "fnord" from matching "fn ". A form that is not listed, such
// as "pub(crate) fn load", gives no symbol.
constexpr PrefixRule kRustPrefixes[] = {
    {"pub async fn ", "function"}, {"async fn ", "function"}, {"pub fn ", "function"}, {"fn ", "function"},
    {"pub struct ", "struct"},     {"struct ", "struct"},     {"pub enum ", "enum"},   {"enum ", "enum"},
    {"pub trait ", "trait"},       {"trait ", "trait"},
};
constexpr PrefixRule kPythonPrefixes[] = {
    {"async def ", "function"},
    {"def ", "function"},
    {"class ", "class"},
};
// A line rule cannot see what a constant holds: "const f = () => 1" is a "constant" here, while
// the tree rules call it a "function". In repo_file_calls such a line therefore opens no function.
constexpr PrefixRule kJavaScriptPrefixes[] = {
    {"export async function ", "function"},
    {"async function ", "function"},
    {"export function ", "function"},
    {"function ", "function"},
    {"export class ", "class"},
    {"class ", "class"},
    {"export const ", "constant"},
    {"const ", "constant"},
};

// Names that look like calls but are keywords, constructors of the
// standard variants or assertion macros.
constexpr std::string_view kNotCallees[] = {
    "if",   "fn",   "Ok",    "for",   "def",   "Err",    "vec",    "loop",   "Some",     "None",      "while",
    "match", "class", "return", "format", "assert", "unwrap", "expect", "println", "function", "assert_eq",
};
constexpr std::string_view kNotJavaScriptCallees[] = {"let", "var", "new", "const"};

// ASCII only: each byte of a multi-byte character fails, as does "$", so an identifier ends there.
bool is_ident_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The extension: after the last full stop of the file name, unless that is
// its first character.
std::string_view extension_of(std::string_view path) {
    std::string_view name = path;
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
    auto dot = name.rfind('.');
    // ".env" and "Makefile" have no extension; "a.test.ts" has "ts".
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

// Calls `fn(line_number, line)` for every line: lines end at a line feed,
// a carriage return before it is dropped.
template <class Fn>
void for_each_line(std::string_view text, Fn&& fn) {
    std::uint64_t number = 0;
    // A line feed at the very end starts no further line: "a\n\nb\n" gives 1 "a", 2 "" and 3 "b".
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        fn(++number, line);
    }
}

// Gives the kind first and the name second. The line must begin with the declaration, so callers
// strip the indentation first.
std::optional<std::pair<std::string, std::string>> extract_prefixed_symbol(std::string_view line,
                                                                          std::span<const PrefixRule> rules) {
    for (const PrefixRule& rule : rules) {
        if (!line.starts_with(rule.prefix)) continue;
        std::string_view rest = line.substr(rule.prefix.size());
        std::size_t n = 0;
        while (n < rest.size() && is_ident_char(rest[n])) ++n;
        // A prefix without an identifier right behind it is no declaration: "const {a} = b" has
        // "{" there, so n stays 0 and nothing is returned.
        if (n > 0) return std::pair{std::string(rule.kind), std::string(rest.substr(0, n))};
    }
    return std::nullopt;
}

// --- tree-sitter ------------------------------------------------------------

const TSLanguage* language_of(RepoGrammar grammar) {
    // There is no default case, so that a compiler can warn when a new RepoGrammar value is left
    // out.
    switch (grammar) {
    case RepoGrammar::Rust: return tree_sitter_rust();
    case RepoGrammar::JavaScript: return tree_sitter_javascript();
    case RepoGrammar::TypeScript: return tree_sitter_typescript();
    case RepoGrammar::Tsx: return tree_sitter_tsx();
    case RepoGrammar::Python: return tree_sitter_python();
    }
    return nullptr;
}

struct TreeDeleter {
    void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};
using Tree = std::unique_ptr<TSTree, TreeDeleter>;

// Null when the parser cannot be made, refuses the grammar or gives no tree. A syntax error is not
// a failure: tree-sitter still returns a tree, with error nodes in it. The tree outlives the
// parser but holds only byte offsets, so node_text needs this same source.
Tree parse_repo_tree(RepoGrammar grammar, std::string_view source) {
    std::unique_ptr<TSParser, decltype(&ts_parser_delete)> parser(ts_parser_new(), &ts_parser_delete);
    if (!parser || !ts_parser_set_language(parser.get(), language_of(grammar))) return nullptr;
    return Tree(ts_parser_parse_string(parser.get(), nullptr, source.data(), static_cast<uint32_t>(source.size())));
}

std::optional<TSNode> tree_sitter_named_child(TSNode node, std::string_view field) {
    TSNode child = ts_node_child_by_field_name(node, field.data(), static_cast<uint32_t>(field.size()));
    // The null test comes first, because the second query needs a real node. Anonymous children,
    // such as punctuation and keywords, are refused.
    if (ts_node_is_null(child) || !ts_node_is_named(child)) return std::nullopt;
    return child;
}

std::string_view node_text(TSNode node, std::string_view source) {
    // Both offsets are held inside the source, so substr cannot throw and the length cannot wrap
    // below zero. With 10 bytes of source, a node from 8 to 12 gives the 2 bytes from 8.
    uint32_t start = std::min<uint32_t>(ts_node_start_byte(node), source.size());
    uint32_t end = std::clamp<uint32_t>(ts_node_end_byte(node), start, source.size());
    return source.substr(start, end - start);
}

// Tree-sitter counts rows from 0; adding 1 gives the numbering of for_each_line, so both ways of
// extraction report the same lines.
std::uint64_t node_line(TSNode node) { return std::uint64_t{ts_node_start_point(node).row} + 1; }

// Pairs the symbol's kind with the node that holds its name, not with the declaration itself.
// Nothing for node types that declare no symbol and for declarations without the wanted child.
std::optional<std::pair<std::string_view, TSNode>> tree_sitter_symbol_node(RepoGrammar grammar, TSNode node) {
    std::string_view type = ts_node_type(node);
    auto named = [&](std::string_view kind, std::string_view field) -> std::optional<std::pair<std::string_view, TSNode>> {
        auto child = tree_sitter_named_child(node, field);
        if (!child) return std::nullopt;
        return std::pair{kind, *child};
    };
    if (grammar == RepoGrammar::Rust) {
        if (type == "function_item") return named("function", "name");
        if (type == "struct_item") return named("struct", "name");
        if (type == "enum_item") return named("enum", "name");
        if (type == "trait_item") return named("trait", "name");
        // An impl block is listed under the type it is for: "impl Display for Point" gives
        // "Point". Several blocks for one type give several entries.
        if (type == "impl_item") return named("impl", "type");
        return std::nullopt;
    }
    if (grammar == RepoGrammar::Python) {
        if (type == "class_definition") return named("class", "name");
        if (type == "function_definition") return named("function", "name");
        return std::nullopt;
    }
    // JavaScript, TypeScript and Tsx share these node names. The keyword token "class" also has
    // the type "class", but it has no name child and so yields nothing.
    if (type == "class" || type == "class_declaration") return named("class", "name");
    if (type == "method_definition") return named("method", "name");
    if (type == "function_declaration" || type == "generator_function_declaration") return named("function", "name");
    if (type == "variable_declarator") {
        auto value = tree_sitter_named_child(node, "value");
        // A declaration without a value, such as "let x;", is not listed. With one, "let n = 3"
        // counts as a constant too, since the keyword is not looked at.
        if (!value) return std::nullopt;
        std::string_view value_type = ts_node_type(*value);
        bool callable = value_type == "arrow_function" || value_type == "function_expression";
        return named(callable ? "function" : "constant", "name");
    }
    return std::nullopt;
}

// Visits every node, anonymous ones included, parents before children, in
// document order; a cursor instead of recursion so deep nesting cannot
// exhaust the stack.
template <class Fn>
void walk_tree(TSNode root, Fn&& visit) {
    TSTreeCursor cursor = ts_tree_cursor_new(root);
    for (;;) {
        visit(ts_tree_cursor_current_node(&cursor));
        if (ts_tree_cursor_goto_first_child(&cursor)) continue;
        bool advanced = false;
        // At a leaf, climbs until some ancestor has a next sibling. goto_parent fails at the node
        // the cursor was made on, which ends the walk without leaving the subtree.
        do {
            if (ts_tree_cursor_goto_next_sibling(&cursor)) {
                advanced = true;
                break;
            }
        } while (ts_tree_cursor_goto_parent(&cursor));
        if (!advanced) break;
    }
    ts_tree_cursor_delete(&cursor);
}

void collect_tree_sitter_symbols(RepoGrammar grammar, TSNode root, std::string_view source, std::string_view path,
                                 std::vector<RepoSymbol>& out) {
    walk_tree(root, [&](TSNode node) {
        auto hit = tree_sitter_symbol_node(grammar, node);
        if (!hit) return;
        std::string_view name = trim(node_text(hit->second, source));
        // After a syntax error the parser may insert a missing name of zero width; it is not a
        // symbol.
        if (name.empty()) return;
        // The line is that of the declaration, which can differ from the line of the name.
        out.push_back({std::string(path), std::string(name), std::string(hit->first), node_line(node)});
    });
}

// The first text between a pair of the same quote character.
std::optional<std::string> first_quoted(std::string_view text) {
    auto open = text.find_first_of("'\"");
    if (open == std::string_view::npos) return std::nullopt;
    // Looks for the character that opened the text, so the other kind of quote may stand inside
    // it: "it's" in double quotes comes out whole.
    auto close = text.find(text[open], open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view inner = trim(text.substr(open + 1, close - open - 1));
    if (inner.empty()) return std::nullopt;
    return std::string(inner);
}

void collect_tree_sitter_imports(RepoGrammar grammar, TSNode root, std::string_view source, std::string_view path,
                                 std::vector<RepoImport>& out) {
    walk_tree(root, [&](TSNode node) {
        std::string_view type = ts_node_type(node);
        std::optional<std::string> target;
        std::string_view kind = "import";
        if (grammar == RepoGrammar::Rust) {
            // The target is taken from the text of the whole statement, which must begin with "use
            // "; one that begins with "pub use" gives none.
            if (type != "use_declaration") return;
            std::string_view text = trim(node_text(node, source));
            if (text.empty()) return;
            target = tree_sitter_import_target(text);
            kind = "use";
        } else if (grammar == RepoGrammar::Python) {
            if (type != "import_statement" && type != "import_from_statement") return;
            std::string_view text = trim(node_text(node, source));
            if (text.empty()) return;
            // The pair's first half is "import", which kind already holds, so only the module is
            // taken.
            if (auto hit = extract_python_import(text)) target = std::move(hit->second);
        } else {
            if (type != "import_statement" && type != "export_statement") return;
            std::string_view text = trim(node_text(node, source));
            if (text.empty()) return;
            target = first_quoted(text);
        }
        if (!target || target->empty()) return;
        out.push_back({std::string(path), std::move(*target), std::string(kind), node_line(node)});
    });
}

// --- line rules ---------------------------------------------------------------

// Without trailing ";" and then without quotes at either end.
std::string_view clean_javascript_target(std::string_view text) {
    while (text.ends_with(';')) text.remove_suffix(1);
    while (!text.empty() && (text.front() == '\'' || text.front() == '"')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\'' || text.back() == '"')) text.remove_suffix(1);
    return text;
}

std::string_view leading_word(std::string_view text) {
    auto words = zenk::text::split_whitespace(text);
    return words.empty() ? std::string_view{} : words.front();
}

std::optional<std::pair<std::string, std::string>> extract_line_import(std::string_view language,
                                                                       std::string_view line) {
    line = trim(line);
    if (language == "python") return extract_python_import(line);
    if (language == "rust") {
        if (line.size() < 4 || !line.starts_with("use ")) return std::nullopt;
        std::string_view rest = line.substr(4);
        // Cuts at the first semicolon, which also drops a comment behind it: "use a::b; // x"
        // gives "a::b". Without a semicolon the whole rest is kept.
        rest = trim(rest.substr(0, rest.find(';')));
        if (rest.empty()) return std::nullopt;
        return std::pair{std::string("use"), std::string(rest)};
    }
    if (language == "javascript") {
        bool is_import = line.starts_with("import ");
        if (line.size() <= 6 || !(is_import || line.starts_with("export "))) return std::nullopt;
        std::string_view target;
        // The last " from " counts, and 6 is its length. In `import { a } from "./b";` the rest is
        // `"./b";`, which loses its semicolon and then its quotes to give "./b".
        if (auto from = line.rfind(" from "); from != std::string_view::npos) {
            target = clean_javascript_target(trim(line.substr(from + 6)));
        }
        // An import for its side effects has no "from": `import "./x.css";` gives "./x.css". An
        // export without one names no module and is left out.
        if (target.empty() && is_import) target = clean_javascript_target(leading_word(line.substr(7)));
        if (target.empty()) return std::nullopt;
        return std::pair{std::string("import"), std::string(target)};
    }
    return std::nullopt;
}

bool is_dropped_callee(std::string_view language, std::string_view name) {
    // A run of digits before "(" is no name. An empty name would pass this test too, but
    // scan_calls does not hand one over.
    if (std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
    if (std::find(std::begin(kNotCallees), std::end(kNotCallees), name) != std::end(kNotCallees)) return true;
    return language == "javascript" &&
           std::find(std::begin(kNotJavaScriptCallees), std::end(kNotJavaScriptCallees), name) !=
               std::end(kNotJavaScriptCallees);
}

// The identifiers directly followed by "(", in order.
void scan_calls(std::string_view code, const auto& take) {
    // start is where the current run of identifier characters begins; any other character moves it
    // past itself. "a.b(c(1))" gives "b" and "c". A blank or "!" before the bracket leaves an
    // empty run, so "f (x)" and "println!(x)" give nothing.
    std::size_t start = 0;
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (is_ident_char(code[i])) continue;
        if (code[i] == '(' && i > start) take(code.substr(start, i - start));
        start = i + 1;
    }
}

}  // namespace

// The names returned here select the line rules. TypeScript and JSX files share those of
// JavaScript, and "text" has none. The comparison is case-sensitive, so "A.RS" is "text".
std::string_view repo_language(std::string_view path) {
    std::string_view ext = extension_of(path);
    if (ext == "rs") return "rust";
    if (ext == "js" || ext == "jsx" || ext == "mjs" || ext == "cjs" || ext == "ts" || ext == "tsx") {
        return "javascript";
    }
    if (ext == "py") return "python";
    return "text";
}

// Finer than repo_language, because "<T>x" is a type assertion in .ts but starts an element in
// .tsx. Keep the extensions of both functions in step: one known only here would have no line
// rules to fall back on.
std::optional<RepoGrammar> repo_tree_language(std::string_view path) {
    std::string_view ext = extension_of(path);
    if (ext == "rs") return RepoGrammar::Rust;
    if (ext == "js" || ext == "jsx" || ext == "mjs" || ext == "cjs") return RepoGrammar::JavaScript;
    if (ext == "ts") return RepoGrammar::TypeScript;
    if (ext == "tsx") return RepoGrammar::Tsx;
    if (ext == "py") return RepoGrammar::Python;
    return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> extract_line_symbol(std::string_view language,
                                                                       std::string_view line) {
    // Indented declarations count as well, so methods and nested functions are found.
    line = trim_start(line);
    if (language == "rust") return extract_prefixed_symbol(line, kRustPrefixes);
    if (language == "python") return extract_prefixed_symbol(line, kPythonPrefixes);
    if (language == "javascript") return extract_prefixed_symbol(line, kJavaScriptPrefixes);
    return std::nullopt;
}

// Expects a statement without leading blanks, as both callers here pass it. One module is given
// per statement: "import os, sys" yields "os" and "from .a import b" yields ".a".
std::optional<std::pair<std::string, std::string>> extract_python_import(std::string_view statement) {
    if (statement.size() > 6 && statement.starts_with("import ")) {
        std::string_view word = leading_word(statement.substr(7));
        while (word.ends_with(',')) word.remove_suffix(1);
        if (word.empty()) return std::nullopt;
        return std::pair{std::string("import"), std::string(word)};
    }
    if (statement.size() >= 5 && statement.starts_with("from ")) {
        std::string_view word = leading_word(statement.substr(5));
        if (word.empty()) return std::nullopt;
        return std::pair{std::string("import"), std::string(word)};
    }
    return std::nullopt;
}

// Keeps a group as written, even over several lines: "use a::{b, c};" gives "a::{b, c}". The line
// rule sees just the first line of such a statement.
std::optional<std::string> tree_sitter_import_target(std::string_view text) {
    if (!text.starts_with("use ")) return std::nullopt;
    std::string_view rest = text.substr(4);
    while (rest.ends_with(';')) rest.remove_suffix(1);
    rest = trim(rest);
    if (rest.empty()) return std::nullopt;
    return std::string(rest);
}

std::vector<RepoSymbol> repo_file_symbols(std::string_view path, std::string_view text) {
    std::vector<RepoSymbol> symbols;
    if (auto grammar = repo_tree_language(path)) {
        if (Tree tree = parse_repo_tree(*grammar, text)) {
            collect_tree_sitter_symbols(*grammar, ts_tree_root_node(tree.get()), text, path, symbols);
            // A tree without symbols is not taken as the answer. The list is still empty at this
            // point, so results of the two ways do not mix or repeat.
            if (!symbols.empty()) return symbols;
        }
    }
    std::string_view language = repo_language(path);
    for_each_line(text, [&](std::uint64_t number, std::string_view line) {
        if (auto hit = extract_line_symbol(language, line)) {
            // The pair holds kind and then name, while RepoSymbol takes name before kind.
            symbols.push_back({std::string(path), std::move(hit->second), std::move(hit->first), number});
        }
    });
    return symbols;
}

std::vector<RepoImport> repo_file_imports(std::string_view path, std::string_view text) {
    std::vector<RepoImport> imports;
    if (auto grammar = repo_tree_language(path)) {
        if (Tree tree = parse_repo_tree(*grammar, text)) {
            collect_tree_sitter_imports(*grammar, ts_tree_root_node(tree.get()), text, path, imports);
            // As with symbols, an empty result leads to the line rules, so a file that imports
            // nothing is read twice.
            if (!imports.empty()) return imports;
        }
    }
    std::string_view language = repo_language(path);
    for_each_line(text, [&](std::uint64_t number, std::string_view line) {
        if (auto hit = extract_line_import(language, line)) {
            imports.push_back({std::string(path), std::move(hit->second), std::move(hit->first), number});
        }
    });
    return imports;
}

// Attributes each call to the function declared last above it. current is that function's name and
// depth the braces open since its declaration. In "text" files no line declares a function, so the
// result is empty.
std::vector<RepoCall> repo_file_calls(std::string_view path, std::string_view text) {
    std::vector<RepoCall> calls;
    std::string_view language = repo_language(path);
    bool braces = language == "rust" || language == "javascript";
    std::optional<std::string> current;
    std::int64_t depth = 0;
    for_each_line(text, [&](std::uint64_t number, std::string_view line) {
        if (auto hit = extract_line_symbol(language, line)) {
            if (hit->first == "function") {
                current = std::move(hit->second);
                // The count starts again at each declaration, before the braces of that same line
                // are added below.
                depth = 0;
            } else if (language == "python" && hit->first == "class") {
                // Python has no closing brace to watch for, so a function lasts until the next def
                // or class line.
                current.reset();
            }
        }
        if (!current) return;
        // Leaves out a trailing comment, so calls named there are not counted. When there is no
        // marker, find gives npos and the whole line stays.
        std::string_view code = line.substr(0, language == "python" ? line.find('#') : line.find("//"));
        scan_calls(code, [&](std::string_view callee) {
            // The declaration line itself reads like a call, "fn run(", and the test against
            // current drops it. Direct recursion is dropped with it.
            if (is_dropped_callee(language, callee) || callee == *current) return;
            calls.push_back({std::string(path), *current, std::string(callee), number});
        });
        if (braces) {
            depth += std::count(line.begin(), line.end(), '{') - std::count(line.begin(), line.end(), '}');
            // The depth alone is not enough: in a signature spread over several lines it is still
            // 0 before the "{". Asking for a "}" as well keeps the function open there, while "fn
            // f() { g(); }" is closed on its own line, after g was recorded.
            if (depth < 1 && line.find('}') != std::string_view::npos) {
                current.reset();
                depth = 0;
            }
        }
    });
    return calls;
}

}  // namespace corvane::inbox
