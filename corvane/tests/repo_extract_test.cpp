// Symbols, imports and calls of small source files, row by row.
#include <gtest/gtest.h>

#include "corvane/inbox/repo_extract.hpp"

namespace corvane::inbox {
namespace {

using Pair = std::optional<std::pair<std::string, std::string>>;

RepoSymbol sym(std::string path, std::string name, std::string kind, std::uint64_t line) {
    return {std::move(path), std::move(name), std::move(kind), line};
}
RepoImport imp(std::string path, std::string target, std::string kind, std::uint64_t line) {
    return {std::move(path), std::move(target), std::move(kind), line};
}
RepoCall call(std::string path, std::string caller, std::string callee, std::uint64_t line) {
    return {std::move(path), std::move(caller), std::move(callee), line};
}

constexpr std::string_view kRust =
    "use std::io::{self, Read};\n"
    "pub use api::Client;\n"
    "fn run() {\n"
    "    let x = parse(input);\n"
    "    self.store(x);\n"
    "}\n"
    "pub struct Report;\n"
    "impl Display for Report {\n"
    "    fn fmt(&self) -> String { format!(\"{}\", helper(1)) }\n"
    "}\n"
    "enum Mode { A }\n"
    "trait Named {}\n"
    "fn load() { let x = parse(input); self.store(x); load(); }\n";

TEST(RepoExtract, Rust) {
    const std::string p = "src/lib.rs";
    EXPECT_EQ(repo_file_symbols(p, kRust),
              (std::vector{sym(p, "run", "function", 3), sym(p, "Report", "struct", 7), sym(p, "Report", "impl", 8),
                           sym(p, "fmt", "function", 9), sym(p, "Mode", "enum", 11), sym(p, "Named", "trait", 12),
                           sym(p, "load", "function", 13)}));
    // A use with a visibility modifier is not taken.
    EXPECT_EQ(repo_file_imports(p, kRust), (std::vector{imp(p, "std::io::{self, Read}", "use", 1)}));
    EXPECT_EQ(repo_file_calls(p, kRust),
              (std::vector{call(p, "run", "parse", 4), call(p, "run", "store", 5), call(p, "fmt", "helper", 9),
                           call(p, "load", "parse", 13), call(p, "load", "store", 13)}));
}

constexpr std::string_view kTypeScript =
    "import { api } from \"./api\";\n"
    "export const label = 'beta';\n"
    "const handler = async () => {};\n"
    "let limit = 5;\n"
    "let pending;\n"
    "export class Store {\n"
    "  save(item) {\n"
    "    return item;\n"
    "  }\n"
    "}\n"
    "function* gen() {}\n"
    "function build() {\n"
    "  const user = new User(id);\n"
    "  return make(user); // audit(user)\n"
    "}\n";

TEST(RepoExtract, TypeScript) {
    const std::string p = "web/app.ts";
    EXPECT_EQ(repo_file_symbols(p, kTypeScript),
              (std::vector{sym(p, "label", "constant", 2), sym(p, "handler", "function", 3),
                           sym(p, "limit", "constant", 4), sym(p, "Store", "class", 6), sym(p, "save", "method", 7),
                           sym(p, "gen", "function", 11), sym(p, "build", "function", 12),
                           sym(p, "user", "constant", 13)}));
    // The exported string constant counts as an import of its text.
    EXPECT_EQ(repo_file_imports(p, kTypeScript),
              (std::vector{imp(p, "./api", "import", 1), imp(p, "beta", "import", 2)}));
    EXPECT_EQ(repo_file_calls(p, kTypeScript),
              (std::vector{call(p, "build", "User", 13), call(p, "build", "make", 14)}));
}

TEST(RepoExtract, TsxParsesMarkup) {
    const std::string p = "web/App.tsx";
    std::string_view text = "const App = () => <div className=\"x\">{go()}</div>;\nexport default App;\n";
    EXPECT_EQ(repo_file_symbols(p, text), (std::vector{sym(p, "App", "function", 1)}));
    EXPECT_TRUE(repo_file_imports(p, text).empty());
}

TEST(RepoExtract, JavaScriptImportsFallBackToLines) {
    // The imports sit in a template string: the tree has none, the lines do.
    const std::string p = "gen.mjs";
    std::string_view text = "const s = `\nimport a from \"./a.js\";\nimport './side.css';\nexport default thing;\n`;\n";
    EXPECT_EQ(repo_file_symbols(p, text), (std::vector{sym(p, "s", "constant", 1)}));
    EXPECT_EQ(repo_file_imports(p, text),
              (std::vector{imp(p, "./a.js", "import", 2), imp(p, "./side.css", "import", 3)}));
}

constexpr std::string_view kPython =
    "import os, sys\n"
    "from .models import User\n"
    "class Greeter:\n"
    "    greeting = make_greeting()\n"
    "    def greet(self, name):\n"
    "        total = compute(x)  # refresh(y)\n"
    "        return self.render(name)\n"
    "async def main():\n"
    "    await Greeter().greet(\"x\")\n";

TEST(RepoExtract, Python) {
    const std::string p = "tool.py";
    EXPECT_EQ(repo_file_symbols(p, kPython),
              (std::vector{sym(p, "Greeter", "class", 3), sym(p, "greet", "function", 5),
                           sym(p, "main", "function", 8)}));
    EXPECT_EQ(repo_file_imports(p, kPython), (std::vector{imp(p, "os", "import", 1), imp(p, ".models", "import", 2)}));
    // The class body before any def has no caller; a comment has no calls.
    EXPECT_EQ(repo_file_calls(p, kPython),
              (std::vector{call(p, "greet", "compute", 6), call(p, "greet", "render", 7),
                           call(p, "main", "Greeter", 9), call(p, "main", "greet", 9)}));
}

TEST(RepoExtract, LineRulesWhenTheTreeHasNothing) {
    std::string_view python = "DOC = \"\"\"\ndef hidden(x):\n\"\"\"\r\n";
    EXPECT_EQ(repo_file_symbols("doc.py", python), (std::vector{sym("doc.py", "hidden", "function", 2)}));
    EXPECT_TRUE(repo_file_calls("doc.py", python).empty());

    std::string_view rust = "const S: &str = \"\r\nuse alpha::beta;\r\n\";\r\n";
    EXPECT_EQ(repo_file_imports("s.rs", rust), (std::vector{imp("s.rs", "alpha::beta", "use", 2)}));
}

TEST(RepoExtract, OtherFilesGiveNothing) {
    for (std::string_view path : {"notes.txt", "Makefile", ".rs", "src/lib.RS"}) {
        std::string_view text = "fn main() { run(); }\nuse a::b;\nimport os\n";
        EXPECT_EQ(repo_language(path), "text") << path;
        EXPECT_FALSE(repo_tree_language(path)) << path;
        EXPECT_TRUE(repo_file_symbols(path, text).empty()) << path;
        EXPECT_TRUE(repo_file_imports(path, text).empty()) << path;
        EXPECT_TRUE(repo_file_calls(path, text).empty()) << path;
    }
}

TEST(RepoExtract, Languages) {
    struct Case {
        std::string_view path, label;
        std::optional<RepoGrammar> grammar;
    } cases[] = {
        {"a/b.rs", "rust", RepoGrammar::Rust},       {"x.jsx", "javascript", RepoGrammar::JavaScript},
        {"x.cjs", "javascript", RepoGrammar::JavaScript}, {"x.ts", "javascript", RepoGrammar::TypeScript},
        {"x.tsx", "javascript", RepoGrammar::Tsx},   {"dir.v2/x.py", "python", RepoGrammar::Python},
        {"dir.rs/x", "text", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(repo_language(c.path), c.label) << c.path;
        EXPECT_EQ(repo_tree_language(c.path), c.grammar) << c.path;
    }
}

TEST(RepoExtract, LineSymbolRules) {
    struct Case {
        std::string_view language, line;
        Pair expected;
    } cases[] = {
        {"rust", "    pub async fn go_2(x)", Pair{{"function", "go_2"}}},
        {"rust", "pub enum Mode {", Pair{{"enum", "Mode"}}},
        {"rust", "fn (", std::nullopt},
        {"rust", "impl Display for Report", std::nullopt},
        {"python", "\tclass Foo(Base):", Pair{{"class", "Foo"}}},
        {"javascript", "export async function load() {", Pair{{"function", "load"}}},
        {"javascript", "export const limit = 5", Pair{{"constant", "limit"}}},
        {"javascript", "function* gen() {", std::nullopt},
        {"text", "fn main() {", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(extract_line_symbol(c.language, c.line), c.expected) << c.line;
}

TEST(RepoExtract, ImportRules) {
    EXPECT_EQ(extract_python_import("import os, sys"), (Pair{{"import", "os"}}));
    EXPECT_EQ(extract_python_import("from .models import User"), (Pair{{"import", ".models"}}));
    EXPECT_EQ(extract_python_import("import ,,"), std::nullopt);
    EXPECT_EQ(extract_python_import("importlib"), std::nullopt);
    EXPECT_EQ(extract_python_import("from"), std::nullopt);
    EXPECT_EQ(tree_sitter_import_target("use a::b;;"), "a::b");
    EXPECT_EQ(tree_sitter_import_target("pub use a::b;"), std::nullopt);
    EXPECT_EQ(tree_sitter_import_target("use ;"), std::nullopt);
}

TEST(RepoExtract, CallScanRules) {
    // Keywords, digits and spaced calls are no callees; a nested function
    // takes over until the braces close.
    std::string_view rust =
        "fn outer() {\n"
        "    if (ok) { return Some(vec(1)); }\n"
        "    foo (x); a::b(1); _9(2); 42(3);\n"
        "    fn inner() { helper(); }\n"
        "    after();\n"
        "}\n"
        "tail();\n";
    EXPECT_EQ(repo_file_calls("m.rs", rust),
              (std::vector{call("m.rs", "outer", "b", 3), call("m.rs", "outer", "_9", 3),
                           call("m.rs", "inner", "helper", 4)}));
    std::string_view js = "function f() {\n  let x = let(1) + var(2) + fn(3) + g(4);\n}\n";
    EXPECT_EQ(repo_file_calls("f.js", js), (std::vector{call("f.js", "f", "g", 2)}));
}

}  // namespace
}  // namespace corvane::inbox
