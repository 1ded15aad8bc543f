// Symbols, imports and calls of small source files, row by row.
#include <gtest/gtest.h>

#include "corvane/inbox/repo_extract.hpp"

namespace corvane::inbox {
namespace {

using Pair = std::optional<std::pair<std::string, std::string>>;

// These three helpers build expected rows. The tests compare whole vectors, so the order of rows
// counts as well as their content, and lines are numbered from 1.
RepoSymbol sym(std::string path, std::string name, std::string kind, std::uint64_t line) {
    return {std::move(path), std::move(name), std::move(kind), line};
}
RepoImport imp(std::string path, std::string target, std::string kind, std::uint64_t line) {
    return {std::move(path), std::move(target), std::move(kind), line};
}
RepoCall call(std::string path, std::string caller, std::string callee, std::uint64_t line) {
    return {std::move(path), std::move(caller), std::move(callee), line};
}

// Expected rows refer to these lines by number, so a new line shifts those below it. In the last
// line, load calls parse, store and itself, but the call to itself gives no row. The format! macro
// is no callee either, while helper inside its arguments is.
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

// A const or let with a value is a constant, or a function if the value is an arrow function; `let
// pending;` has no value and gives no symbol. The local `user` inside build is listed too, and
// `new User(id)` counts as a call of User.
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

// `import os, sys` yields os alone, and the relative import keeps its leading dot. The method
// greet has the kind function, unlike save in the TypeScript sample. The last line gives two
// calls, Greeter and then greet.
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

// One file of each language with a tree grammar: what the tree yields, with
// the rules of each (a `pub use` is not taken; an exported string constant
// counts as an import of its text; a Python class body before any def has no
// caller; comments have no calls).
TEST(RepoExtract, EachLanguagesSymbolsImportsAndCalls) {
    struct Case {
        std::string path;
        std::string_view text;
        std::vector<RepoSymbol> symbols;
        std::vector<RepoImport> imports;
        std::vector<RepoCall> calls;
    };
    const std::string rs = "src/lib.rs";
    const std::string ts = "web/app.ts";
    const std::string py = "tool.py";
    const Case cases[] = {
        {rs, kRust,
         {sym(rs, "run", "function", 3), sym(rs, "Report", "struct", 7), sym(rs, "Report", "impl", 8),
          sym(rs, "fmt", "function", 9), sym(rs, "Mode", "enum", 11), sym(rs, "Named", "trait", 12),
          sym(rs, "load", "function", 13)},
         {imp(rs, "std::io::{self, Read}", "use", 1)},
         {call(rs, "run", "parse", 4), call(rs, "run", "store", 5), call(rs, "fmt", "helper", 9),
          call(rs, "load", "parse", 13), call(rs, "load", "store", 13)}},
        {ts, kTypeScript,
         {sym(ts, "label", "constant", 2), sym(ts, "handler", "function", 3), sym(ts, "limit", "constant", 4),
          sym(ts, "Store", "class", 6), sym(ts, "save", "method", 7), sym(ts, "gen", "function", 11),
          sym(ts, "build", "function", 12), sym(ts, "user", "constant", 13)},
         {imp(ts, "./api", "import", 1), imp(ts, "beta", "import", 2)},
         {call(ts, "build", "User", 13), call(ts, "build", "make", 14)}},
        {py, kPython,
         {sym(py, "Greeter", "class", 3), sym(py, "greet", "function", 5), sym(py, "main", "function", 8)},
         {imp(py, "os", "import", 1), imp(py, ".models", "import", 2)},
         {call(py, "greet", "compute", 6), call(py, "greet", "render", 7), call(py, "main", "Greeter", 9),
          call(py, "main", "greet", 9)}},
    };
    for (const Case& c : cases) {
        // Adds the path to each failure message, which tells the three languages apart in the
        // shared loop.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(repo_file_symbols(c.path, c.text), c.symbols);
        EXPECT_EQ(repo_file_imports(c.path, c.text), c.imports);
        EXPECT_EQ(repo_file_calls(c.path, c.text), c.calls);
    }
}

// The markup holds a call in braces and must not stop the parser from seeing App as a function.
// `export default App` names no module, so it gives no import.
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

TEST(RepoExtract, LineRulesWhenTheTreeHasNothing) {
    std::string_view python = "DOC = \"\"\"\ndef hidden(x):\n\"\"\"\r\n";
    EXPECT_EQ(repo_file_symbols("doc.py", python), (std::vector{sym("doc.py", "hidden", "function", 2)}));
    EXPECT_TRUE(repo_file_calls("doc.py", python).empty());

    // Here the lines end in a carriage return and newline, and neither the return nor the
    // semicolon may end up in the target.
    std::string_view rust = "const S: &str = \"\r\nuse alpha::beta;\r\n\";\r\n";
    EXPECT_EQ(repo_file_imports("s.rs", rust), (std::vector{imp("s.rs", "alpha::beta", "use", 2)}));
}

// The text would match the Rust and Python rules, so the path alone must rule it out. A name that
// is only `.rs` has no extension, and `.RS` fails because case matters.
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
    // TypeScript and TSX share the label javascript but each has its own grammar. The extension is
    // taken from the last path part: `dir.v2/x.py` is python, while `dir.rs/x` is text.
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

// Line rules see less than the tree. Indentation, `pub`, `export` and `async` are skipped, but an
// impl line and a generator give no symbol here, although the tree lists both. `fn (` has no name
// to take.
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

// Only the first module of a list is taken, and a list of bare commas has none. The keyword must
// stand as a word of its own, so `importlib` does not match. For Rust, all trailing semicolons are
// dropped, and a target left empty gives nothing.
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
    // let, var and fn look like calls here but are refused as callees, `fn` even in JavaScript,
    // which leaves g.
    std::string_view js = "function f() {\n  let x = let(1) + var(2) + fn(3) + g(4);\n}\n";
    EXPECT_EQ(repo_file_calls("f.js", js), (std::vector{call("f.js", "f", "g", 2)}));
}

}  // namespace
}  // namespace corvane::inbox
