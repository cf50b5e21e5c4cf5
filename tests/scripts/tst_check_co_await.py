#!/usr/bin/env python3
"""Table test of scripts/check-co-await: what it catches in a co_await operand and what it allows."""

import importlib.machinery
import importlib.util
import io
import os
import sys
import tempfile
import unittest
from contextlib import redirect_stdout

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "scripts", "check-co-await")


def load_guard():
    loader = importlib.machinery.SourceFileLoader("check_co_await", SCRIPT)
    spec = importlib.util.spec_from_loader("check_co_await", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


guard = load_guard()

# (name, code, findings as (line, start of the description))
OPERAND = "co_await operand builds "
BRACED = "co_await inside the braced initialiser "
CAUGHT = [
    ("a braced struct among the arguments", "co_await send(Request{url, body}, token());",
     [(1, OPERAND + "a braced initialiser with contents Request{...}")]),
    ("a bare braced list", "co_await send({url, body});", [(1, OPERAND + "a braced initialiser with contents {...}")]),
    ("a designated initialiser", "x = co_await send(Request{.url = u});", [(1, OPERAND + "a braced initialiser")]),
    ("after a nested call", "co_await run(f(a, b), Options{1});",
     [(1, OPERAND + "a braced initialiser with contents Options{...}")]),
    ("under co_return", "co_return co_await f(Foo{1});", [(1, OPERAND + "a braced initialiser")]),
    ("in a condition", "if (co_await f(Foo{1})) { Bar b{2}; }",
     [(1, OPERAND + "a braced initialiser with contents Foo{...}")]),
    ("this captured", "co_await run([this] { return m_x; });", [(1, OPERAND + "a lambda with captures [this]")]),
    ("all by reference", "co_await run([&] { return x; });", [(1, OPERAND + "a lambda with captures [&]")]),
    ("all by copy", "co_await run([=]() mutable { return x; });", [(1, OPERAND + "a lambda with captures [=]")]),
    ("a capturing lambda with a trailing return type",
     "co_await run(std::move(a), [x, &y](int v) -> std::optional<Foo> { return Foo{v}; });",
     [(1, OPERAND + "a lambda with captures [x, &y]")]),
    ("on the operand's later line", "const auto r = co_await call(path,\n    \"GET\",\n    Body{x});",
     [(3, OPERAND + "a braced initialiser")]),
    ("one finding each", "co_await a(Foo{1});\nco_await b([w] {});",
     [(1, OPERAND + "a braced"), (2, OPERAND + "a lambda with captures [w]")]),

    # A value braced around a co_await: GCC 12 frees what it holds twice.
    ("a braced variable", "const Pair p{co_await f(x), 2};", [(1, BRACED + "p{...}")]),
    ("a braced variable after =", "const Pair p = {co_await f(x), 2};", [(1, BRACED + "{...}")]),
    ("a braced temporary", "auto p = Pair{co_await f(x), 2};", [(1, BRACED + "Pair{...}")]),
    ("a braced temporary returned", "return Pair{co_await f(x)};", [(1, BRACED + "Pair{...}")]),
    ("a braced temporary under co_return", "co_return Pair{co_await f(x), 2};", [(1, BRACED + "Pair{...}")]),
    ("a bare braced list under co_return", "co_return {co_await f(x), 2};", [(1, BRACED + "{...}")]),
    ("a braced argument", "use({co_await x, 1});", [(1, BRACED + "{...}")]),
    ("a braced later argument", "use(a, {1, co_await x});", [(1, BRACED + "{...}")]),
    ("a braced temporary argument", "use(Pair{co_await f(x), 2});", [(1, BRACED + "Pair{...}")]),
    ("a braced list of a template type, one finding each",
     "const auto v = std::vector<std::string>{co_await a,\n    co_await b};",
     [(1, BRACED + "vector{...}"), (2, BRACED + "vector{...}")]),
    ("a braced list assigned", "v = {co_await x};", [(1, BRACED + "{...}")]),
    ("the co_await inside a call in the braces", "const Pair p{std::string(co_await f(x)), 2};",
     [(1, BRACED + "p{...}")]),
    ("the co_await after a member", "const Pair p{std::string(a), co_await n()};", [(1, BRACED + "p{...}")]),
    ("the co_await in a conditional", "const Pair p{x.empty() ? x : co_await f(x), 2};",
     [(1, BRACED + "p{...}")]),
    ("nested braces", "const Outer o{{co_await f(x)}, 2};", [(1, BRACED + "{...}")]),
    ("an array", "Foo pair[2]{co_await a, b};", [(1, BRACED + "{...}")]),
    ("a range-for over a braced list", "for (const auto& s : {co_await a(), b}) {\n}", [(1, BRACED + "{...}")]),
    ("after decltype", "m_x = decltype(m_x){co_await f()};", [(1, BRACED + "{...}")]),
    ("a member initialiser", "Task<> f()\n{\n    m_pair = Pair{\n        co_await f(x), 2};\n}",
     [(4, BRACED + "Pair{...}")]),
    ("a braced temporary in a condition", "if (Foo{co_await x}.ok()) {\n    co_await y;\n}",
     [(1, BRACED + "Foo{...}")]),
    ("braced in an operand and around another", "co_await f(Pair{co_await g(), 1});",
     [(1, BRACED + "Pair{...}"), (1, OPERAND + "a braced initialiser with contents Pair{...}")]),
    ("a lambda's braces around the co_await", "auto l = []() -> Task<Pair> { co_return Pair{co_await f(y), 2}; };",
     [(1, BRACED + "Pair{...}")]),
    ("inside a macro's replacement", "#define AWAIT_PAIR(x) \\\n    Pair{co_await f(x), 2}",
     [(2, BRACED + "Pair{...}")]),

    # Behind a macro of ours.
    ("a macro's braced temporary in an operand", "#define MAKE_PAIR(a, b) Pair{a, b}\nco_await f(MAKE_PAIR(a, b));",
     [(2, OPERAND + "a braced initialiser with contents Pair{...} behind the macro MAKE_PAIR")]),
    ("a macro's bare braced list in an operand", "#define BRACES {1, 2}\nco_await f(BRACES);",
     [(2, OPERAND + "a braced initialiser with contents {...} behind the macro BRACES")]),
    ("a macro's capturing lambda in an operand", "#define TASK(x) run([this] { return x; })\nco_await TASK(1);",
     [(2, OPERAND + "a lambda with captures [this] behind the macro TASK")]),
    ("a macro that braces its argument around a co_await",
     "#define MAKE_PAIR(a, b) Pair{a, b}\nconst Pair p = MAKE_PAIR(co_await f(x), 2);",
     [(2, BRACED + "Pair{...} of the macro MAKE_PAIR")]),
    ("through a second macro",
     "#define MAKE_PAIR(a, b) Pair{a, b}\n#define WRAP(x) MAKE_PAIR(x, 2)\n"
     "const Pair p = WRAP(co_await f(x));\nco_await g(WRAP(y));",
     [(3, BRACED + "Pair{...} of the macro WRAP"),
      (4, OPERAND + "a braced initialiser with contents Pair{...} behind the macro WRAP")]),
    ("through a macro that only passes its argument on", "#define PAREN(a) (a)\nconst Pair p{PAREN(co_await x), 1};",
     [(2, BRACED + "p{...}")]),
    ("a macro's co_await inside braces", "#define AWAIT_F(x) co_await f(x)\nint a;\nconst Pair p{AWAIT_F(x), 2};",
     [(3, "co_await behind the macro AWAIT_F inside the braced initialiser p{...}")]),
    ("a macro's co_await with the operand in its argument", "#define AWAIT(x) co_await (x)\nint a;\nAWAIT(f(Foo{1}));",
     [(3, OPERAND + "a braced initialiser with contents Foo{...}")]),
    ("a macro's co_await with the operand after it", "#define AWAIT co_await\nint a;\nAWAIT f(Foo{1});",
     [(3, OPERAND + "a braced initialiser with contents Foo{...}")]),
]

ALLOWED = [
    ("empty braces", "co_await f({}, token());\nco_await g({ }, m_token.child());"),
    ("an empty temporary's call", "co_await performRefresh(Context{}.bindingCorrelationID(), operationToken());"),
    ("a move", "co_await run(std::move(x));"),
    ("a string literal with braces", "co_await log(u\"{a, b} [this]\"_s, \"}\");"),
    ("a raw string", "co_await log(R\"x({a} \"[=]\")x\");"),
    ("a character literal", "co_await put('{', '[', '\\'');"),
    ("comments", "co_await f(x); // Foo{1} [this]\nco_await g(/* {1} [&] */ y);"),
    ("a lambda without captures", "co_await run([] { return Foo{1, 2}; });\nco_await run([](int v) { return v; });"),
    ("subscripts", "co_await f(a[i], m[key][0], g()[1], \"ab\"[0]);"),
    ("braces after the operand", "co_await f(x);\nFoo y{1, 2};\nif (co_await g()) {\n  Bar b{3};\n}"),
    ("the value named first", "std::string s = co_await f(x);\nconst Pair p{std::move(s), 2};"),
    ("a digit separator", "co_await sleep(1'000ms, {}); Foo f{1};"),
    ("a word that only ends in co_await", "my_co_await(Foo{1}); co_awaited([x] {});"),
    ("an awaiter's operator co_await", "auto operator co_await() && { return Awaiter{std::move(m_task)}; }"),
    ("a capturing lambda named first", "auto find = [x] { return x; };\nco_await run(std::move(find));"),

    # Braces that open a block, not an initialiser: what is inside runs as statements.
    ("a function body", "QCoro::Task<> f()\n{\n    co_await x;\n}"),
    ("a member function's bodies",
     "Task<> X::f() const { co_await x; }\nTask<> X::g() const& { co_await x; }\nTask<> X::h() && { co_await x; }\n"
     "Task<> X::i() noexcept { co_await x; }\nTask<> X::j() override { co_await x; }"),
    ("after a constructor's initialisers", "X::X()\n    : m_a{1}\n    , m_b(2)\n{\n    co_await x;\n}"),
    ("if, else, loops and a plain block",
     "if (a) {\n    co_await x;\n} else {\n    co_await y;\n}\nfor (auto s : list) { co_await x; }\n"
     "while (co_await more()) { co_await x; }\ndo { co_await x; } while (a);\n{\n    co_await x;\n}"),
    ("try and catch", "try {\n    co_await x;\n} catch (...) {\n    co_await y;\n}"),
    ("cases", "switch (a) {\ncase 1: {\n    co_await x;\n    break;\n}\ndefault: {\n    co_await y;\n}\n}"),
    ("a lambda's body inside braces", "Foo f{[]() -> Task<> { co_await x; }};"),
    ("a lambda's body inside an argument",
     "run([]() -> QCoro::Task<> {\n    if (a) {\n        co_await x;\n    }\n});"),
    ("lambdas' bodies after a trailing return type",
     "auto l = [this]() -> QCoro::Task<std::optional<Foo>> { co_return co_await x; };\n"
     "auto m = [](int a) -> const Foo& { co_await x; };\nauto n = [&]() mutable { co_await x; };"),
    ("namespace, class, struct and enum bodies",
     "namespace a::b {\nclass X final : public QObject {\n    Task<> f() { co_await x; }\n};\n"
     "template <typename T>\nstruct Y : Base<T> {\n    Task<T> g() { co_return co_await x; }\n};\n"
     "enum class E : int { a, b };\n}\nnamespace {\nTask<> h() { co_await x; }\n}"),
    ("a class after a macro call without a semicolon",
     "Q_DECLARE_METATYPE(Foo)\nclass X : public QObject {\n    Task<> f() { co_await x; }\n};"),
    ("extern \"C\"", "extern \"C\" {\nTask<> f() { co_await x; }\n}"),
    ("a requires-clause and a requires-expression",
     "Task<> f() requires C<T> { co_await x; }\nTask<> g() { if constexpr (requires { t.x(); }) { co_await x; } }"),
    ("a co_await in parentheses, not braces", "use(co_await f(x), 2);\nconst QString s(co_await f(x));"),
    # GCC 12 gets this one wrong as well, but it reads exactly like a call: the guard's known limit.
    ("a parenthesised aggregate", "const Pair p(co_await f(x), 2);"),
    ("a co_await after a braced temporary's call", "if (p->ok && Foo{a}.ok() && co_await f()) { co_await x; }"),
    ("a macro that puts its argument in statements",
     "#define CHECK(x) do { if (!(x)) return; } while (false)\nCHECK(co_await f(x));"),
    ("a macro that builds nothing", "#define PAREN(a) (a)\n#define STR(a) #a\nco_await f(PAREN(x), STR(x));"),
]


class CheckCoAwait(unittest.TestCase):
    def test_caught(self):
        for name, code, expected in CAUGHT:
            with self.subTest(name):
                found = guard.check_text(code)
                self.assertEqual(len(found), len(expected), found)
                for (line, what), (expected_line, expected_start) in zip(found, expected):
                    self.assertEqual(line, expected_line)
                    self.assertTrue(what.startswith(expected_start), what)

    def test_allowed(self):
        for name, code in ALLOWED:
            with self.subTest(name):
                self.assertEqual(guard.check_text(code), [])

    def test_a_finding_fails_the_run_and_names_the_rule(self):
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "Bad.cpp"), "w", encoding="utf-8") as bad:
                bad.write("QCoro::Task<> f()\n{\n    co_await send(Request{url});\n"
                          "    const Pair p{co_await f(x), 2};\n}\n")
            with open(os.path.join(folder, "Good.h"), "w", encoding="utf-8") as good:
                good.write("co_await send({}, token());\n")
            output = io.StringIO()
            with redirect_stdout(output):
                code = guard.main([folder])
            self.assertEqual(code, 1)
            text = output.getvalue()
            self.assertIn("Bad.cpp:3: co_await operand builds a braced initialiser", text)
            self.assertIn("Bad.cpp:4: co_await inside the braced initialiser p{...}", text)
            self.assertIn("GCC 12 corrupts temporaries built inside a co_await operand", text)
            self.assertIn("name the value", text)
            self.assertNotIn("Good.h", text)

            os.remove(os.path.join(folder, "Bad.cpp"))
            with redirect_stdout(io.StringIO()):
                self.assertEqual(guard.main([folder]), 0)

    def test_macros_of_other_files(self):
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "Pair.h"), "w", encoding="utf-8") as header:
                header.write("#pragma once\n#define MAKE_PAIR(a, b) \\\n    Pair{a, b}\n")
            with open(os.path.join(folder, "Use.cpp"), "w", encoding="utf-8") as use:
                use.write("#include \"Pair.h\"\nQCoro::Task<> f()\n{\n    co_await send(MAKE_PAIR(a, b));\n"
                          "    const Pair p = MAKE_PAIR(co_await g(), 2);\n}\n")
            output = io.StringIO()
            with redirect_stdout(output):
                code = guard.main([folder])
            self.assertEqual(code, 1)
            text = output.getvalue()
            self.assertIn("Use.cpp:4: co_await operand builds a braced initialiser with contents Pair{...} "
                          "behind the macro MAKE_PAIR", text)
            self.assertIn("Use.cpp:5: co_await inside the braced initialiser Pair{...} of the macro MAKE_PAIR", text)
            self.assertNotIn("Pair.h", text)


if __name__ == "__main__":
    unittest.main(verbosity=2)
