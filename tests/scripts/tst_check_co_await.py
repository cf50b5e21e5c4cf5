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
CAUGHT = [
    ("a braced struct among the arguments", "co_await send(Request{url, body}, token());",
     [(1, "a braced initialiser with contents Request{...}")]),
    ("a bare braced list", "co_await send({url, body});", [(1, "a braced initialiser with contents {...}")]),
    ("a designated initialiser", "x = co_await send(Request{.url = u});", [(1, "a braced initialiser")]),
    ("after a nested call", "co_await run(f(a, b), Options{1});", [(1, "a braced initialiser with contents Options{...}")]),
    ("under co_return", "co_return co_await f(Foo{1});", [(1, "a braced initialiser")]),
    ("in a condition", "if (co_await f(Foo{1})) { Bar b{2}; }", [(1, "a braced initialiser with contents Foo{...}")]),
    ("this captured", "co_await run([this] { return m_x; });", [(1, "a lambda with captures [this]")]),
    ("all by reference", "co_await run([&] { return x; });", [(1, "a lambda with captures [&]")]),
    ("all by copy", "co_await run([=]() mutable { return x; });", [(1, "a lambda with captures [=]")]),
    ("a capturing lambda with a trailing return type",
     "co_await run(std::move(a), [x, &y](int v) -> std::optional<Foo> { return Foo{v}; });",
     [(1, "a lambda with captures [x, &y]")]),
    ("on the operand's later line", "const auto r = co_await call(path,\n    \"GET\",\n    Body{x});",
     [(3, "a braced initialiser")]),
    ("one finding each", "co_await a(Foo{1});\nco_await b([w] {});", [(1, "a braced"), (2, "a lambda with captures [w]")]),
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
    ("the operand ends at a comma", "const Pair p{co_await f(x), 2};"),
    ("a digit separator", "co_await sleep(1'000ms, {}); Foo f{1};"),
    ("a word that only ends in co_await", "my_co_await(Foo{1}); co_awaited([x] {});"),
    ("an awaiter's operator co_await", "auto operator co_await() && { return Awaiter{std::move(m_task)}; }"),
    ("a capturing lambda named first", "auto find = [x] { return x; };\nco_await run(std::move(find));"),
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
                bad.write("QCoro::Task<> f()\n{\n    co_await send(Request{url});\n}\n")
            with open(os.path.join(folder, "Good.h"), "w", encoding="utf-8") as good:
                good.write("co_await send({}, token());\n")
            output = io.StringIO()
            with redirect_stdout(output):
                code = guard.main([folder])
            self.assertEqual(code, 1)
            text = output.getvalue()
            self.assertIn("Bad.cpp:3: co_await operand builds a braced initialiser", text)
            self.assertIn("GCC 12 corrupts temporaries built inside a co_await operand", text)
            self.assertIn("name the value", text)
            self.assertNotIn("Good.h", text)

            os.remove(os.path.join(folder, "Bad.cpp"))
            with redirect_stdout(io.StringIO()):
                self.assertEqual(guard.main([folder]), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
