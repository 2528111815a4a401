#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Mutation testing of the library and the programs against the test suite.

Makes small one-line changes (mutants) to the sources of numcon/src and of the
programs, builds each in a worktree of its own and runs the suite on it: a
mutant that no test notices ("survived") shows a behaviour the tests do not
pin. Run it by hand; it takes minutes, and it is not part of CI.

    python3 scripts/mutate.py                      # 250 mutants, seed 1
    python3 scripts/mutate.py --list               # the same sample, not run
    python3 scripts/mutate.py --only-survivors build-mutate/report.json
    python3 scripts/mutate.py --mutant 3f2a9c01d4

Mutants are made from the committed sources at HEAD, one line each, and never
add or remove a line (the transcripts pin line numbers of odestep's sources).
Kinds: a binary operator swapped (+ -, * /, < <=, > >=, == !=, && ||, & |,
<< >>, and their compound assignments), the two arguments of a call swapped,
an integer literal one more or one less, the condition of an if or while
negated, an expression statement deleted. Comments, string and character
literals, preprocessor lines, static_assert, attributes, asm and the code of
preprocessor branches that this build does not compile are left alone.

Each worker is a detached worktree of HEAD under the work folder with its own
build folder (g++, Ninja where found, a Release build of the library, the
programs and the suite's targets, the Float80 backend --float80 names), built
once and checked with the whole suite before any mutant. For a mutant the
worker changes the line, builds incrementally (a failed build: "not
compiling"), runs ctest with NUMCON_TEST_SCALE=0.2 and --stop-on-failure
without the packaging tests (install_consumer, subproject_consumer), and puts
the line back. The first failing test, or the time limit, kills the mutant. A
test is not run twice to see whether it passes the second time: a test that
fails now and then on the unchanged tree is a fault of that test, and the
worker's check of the unchanged tree stops the run.

The Float80 backend decides which of numcon/src/float80/ is compiled into the
library: on an x87 host (--float80 auto, the default) the hardware one, and
the software operations only into a library of their own for
f80_backends_test; with --float80 software the whole suite runs on the
software backend, which is how its mutants should be run:

    python3 scripts/mutate.py --all --float80 software --path numcon/src/float80/software

Mutants of a backend folder the build does not compile are not made.

Survivors judged equivalent (no behaviour can differ; a difference that only
a sanitizer sees is a difference) are listed in
scripts/mutate-equivalent.txt by content (file, original line, mutated line,
reason), so edits elsewhere in a file do not invalidate an entry. They are
reported apart; any other survivor makes the exit status 1.
"""

from __future__ import annotations

import argparse
import collections
import dataclasses
import datetime
import hashlib
import json
import os
import queue
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

# Where mutants are made, and the subsystem each file belongs to.
SOURCE_ROOTS = ("numcon/src", "gridrelax", "odestep", "f48conv", "cli")
SUBSYSTEM_ORDER = ("float48", "float80", "checked", "text", "console",
                   "gridrelax", "odestep", "f48conv", "cli")
SOURCE_SUFFIXES = (".cpp", ".hpp")

# The packaging tests install and build other projects; a source mutant cannot
# change what they check, and they take longer than the rest together.
EXCLUDED_TESTS = r"^(install_consumer|subproject_consumer)$"
TEST_SCALE = "0.2"
EQUIVALENT_FILE = "scripts/mutate-equivalent.txt"
# The largest file a mutant's tests may write: a mutant that makes a program
# write without end (f48conv in a loop) otherwise fills the disk through the
# tests' temporary files. A larger write fails (SIGXFSZ), and the test with it.
TEST_FILE_LIMIT = 1 << 30

DEFAULT_SEED = 1
DEFAULT_COUNT = 250
DEFAULT_MIN_PER_SUBSYSTEM = 6

FLOAT80_BACKENDS = ("auto", "hardware", "software")


def subsystem_of(path: str) -> str:
    parts = path.split("/")
    if parts[0] == "numcon" and len(parts) > 3 and parts[1] == "src":
        return parts[2]
    if parts[0] == "numcon":
        return "numcon"
    return parts[0]


# ---------------------------------------------------------------------------
# Lexing: a copy of the file where comments are blanks and the insides of
# string and character literals are \x01, the same length, so that positions
# in it are positions in the file.

LIT = "\x01"
_IDENT = re.compile(r"[A-Za-z_]\w*")
_PPNUMBER = re.compile(r"\.?\d(?:[eEpP][+-]|[\w.']|'(?=\w))*")


def mask_source(text: str) -> str:
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "/" and text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif c == "/" and text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c == '"' or c == "'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + LIT * max(0, j - i - 2) + (c if j - i >= 2 else ""))
            i = j
        elif c.isdigit() or (c == "." and i + 1 < n and text[i + 1].isdigit()):
            m = _PPNUMBER.match(text, i)
            out.append(m.group(0))
            i = m.end()
        elif c.isalpha() or c == "_":
            m = _IDENT.match(text, i)
            word = m.group(0)
            j = m.end()
            if j < n and text[j] == '"' and word in ("R", "u8R", "uR", "UR", "LR"):
                close = text.find("(", j)
                delim = text[j + 1:close]
                end = text.find(")" + delim + '"', close)
                end = n if end < 0 else end + len(delim) + 2
                out.append(word + "".join(ch if ch == "\n" else LIT for ch in text[j:end]))
                i = end
            else:
                out.append(word)
                i = j
        else:
            out.append(c)
            i += 1
    masked = "".join(out)
    assert len(masked) == len(text)
    return masked


_PUNCT = sorted(
    """>>= <<= <=> ->* ... :: -> ++ -- << >> <= >= == != && || += -= *= /= %= &= |= ^= .*
    ( ) [ ] { } < > + - * / % & | ^ ! ~ = , ; : ? . #""".split(),
    key=len, reverse=True)
_TOKEN = re.compile(r"\s*(?:(?P<ident>[A-Za-z_]\w*)|(?P<number>\.?\d(?:[eEpP][+-]|[\w.']|'(?=\w))*)"
                    r"|(?P<lit>[\"'][\x01]*[\"']?)|(?P<punct>"
                    + "|".join(re.escape(p) for p in _PUNCT) + r")|(?P<other>\S))")


@dataclasses.dataclass
class Tok:
    kind: str  # ident, number, lit, punct, other
    text: str
    start: int
    end: int


def tokenize(masked_line: str) -> list[Tok]:
    toks = []
    pos = 0
    while True:
        m = _TOKEN.match(masked_line, pos)
        if not m or m.end() == pos:
            break
        kind = m.lastgroup
        toks.append(Tok(kind, m.group(kind), m.start(kind), m.end(kind)))
        pos = m.end()
    return toks


KEYWORDS = set("""alignas alignof and asm auto bool break case catch char char8_t char16_t char32_t
class co_await co_return co_yield concept const consteval constexpr constinit const_cast continue
decltype default delete do double dynamic_cast else enum explicit export extern false float for
friend goto if inline int long mutable namespace new noexcept not nullptr operator or private
protected public register reinterpret_cast requires return short signed sizeof static
static_assert static_cast struct switch template this thread_local throw true try typedef typeid
typename union unsigned using virtual void volatile wchar_t while""".split())
TYPE_WORDS = set("""auto bool char char8_t char16_t char32_t const double float int long short signed
unsigned void volatile wchar_t size_t ssize_t ptrdiff_t""".split())
CASTS = {"static_cast", "reinterpret_cast", "const_cast", "dynamic_cast", "template"}
NOT_CALLS = KEYWORDS | {"__attribute__", "__asm__", "__builtin_offsetof", "defined", "__cpuid",
                        "__cpuid_count", "alignas", "asm"}
OPERAND_END_WORDS = {"this", "true", "false", "nullptr"}

SWAPS = {"+": "-", "-": "+", "*": "/", "/": "*", "<": "<=", "<=": "<", ">": ">=", ">=": ">",
         "==": "!=", "!=": "==", "&&": "||", "||": "&&", "&": "|", "|": "&", "<<": ">>",
         ">>": "<<", "+=": "-=", "-=": "+=", "*=": "/=", "/=": "*=", "&=": "|=", "|=": "&=",
         "<<=": ">>=", ">>=": "<<="}


def is_type_like(tok: Tok | None, before: Tok | None) -> bool:
    """Whether an identifier before * or & names a type (a declaration)."""
    if tok is None:
        return False
    if tok.kind == "ident":
        if tok.text in TYPE_WORDS or tok.text.endswith("_t") or tok.text[0].isupper():
            return True
        return before is not None and before.text == "::" and tok.text in (
            "string", "string_view", "array", "span", "vector", "ostream", "istream")
    return False


def template_brackets(toks: list[Tok]) -> set[int]:
    """Indexes of the < and > (or >>) tokens that are template brackets."""
    marks: set[int] = set()
    stops = {";", "{", "}", "&&", "||", "==", "!=", "=", "?", "<=", ">=", "+=", "-=", "|=", "&="}
    for i, t in enumerate(toks):
        if t.text != "<" or i in marks or i == 0:
            continue
        prev = toks[i - 1]
        if prev.kind != "ident" or (prev.text in KEYWORDS and prev.text not in CASTS):
            continue
        depth, paren, j, inner = 1, 0, i + 1, []
        while j < len(toks) and depth > 0:
            u = toks[j].text
            if u in stops:
                break
            if u == "(":
                paren += 1
            elif u == ")":
                paren -= 1
                if paren < 0:
                    break
            elif u == "<":
                depth += 1
                inner.append(j)
            elif u == ">":
                depth -= 1
                inner.append(j)
            elif u == ">>":
                depth -= 2
                inner.append(j)
            j += 1
        if depth != 0 and not (depth == -1 and toks[j - 1].text == ">>"):
            continue
        after = toks[j].text if j < len(toks) else None
        if after is None or after in ("(", "{", "::", ">", ">>", ",", ")", ";", "&", "*", "&&",
                                      "...", "[", "=") or toks[j].kind == "ident":
            marks.add(i)
            marks.update(inner)
    return marks


def matching(toks: list[Tok], i: int) -> int:
    """Index of the bracket that closes toks[i], or -1 on this line."""
    pairs = {"(": ")", "[": "]", "{": "}"}
    open_, close = toks[i].text, pairs[toks[i].text]
    depth = 0
    for j in range(i, len(toks)):
        if toks[j].text == open_:
            depth += 1
        elif toks[j].text == close:
            depth -= 1
            if depth == 0:
                return j
    return -1


def skipped_spans(toks: list[Tok]) -> set[int]:
    """Tokens inside attributes and asm statements, which are not mutated."""
    skip: set[int] = set()
    for i, t in enumerate(toks):
        if t.text in ("__attribute__", "asm", "__asm__", "alignas") and i + 1 < len(toks) \
                and toks[i + 1].text == "(":
            j = matching(toks, i + 1)
            skip.update(range(i, (j if j >= 0 else len(toks) - 1) + 1))
        elif t.text == "[" and i + 1 < len(toks) and toks[i + 1].text == "[":
            j = next((k for k in range(i + 2, len(toks) - 1)
                      if toks[k].text == "]" and toks[k + 1].text == "]"), -1)
            if j >= 0:
                skip.update(range(i, j + 2))
    return skip


_INT = re.compile(r"^(?P<body>0[xX][0-9a-fA-F']+|0[bB][01']+|0|[1-9][0-9']*)"
                  r"(?P<suffix>(?:[uU](?:ll|LL|l|L|z|Z)?|(?:ll|LL|l|L|z|Z)[uU]?)?)$")


def literal_variants(text: str) -> list[str]:
    m = _INT.match(text)
    if not m:
        return []
    body, suffix = m.group("body").replace("'", ""), m.group("suffix")
    if body[:2] in ("0x", "0X"):
        value, digits = int(body[2:], 16), len(body) - 2
        upper = any(c in "ABCDEF" for c in body[2:])

        def form(v):
            s = format(v, "0%dx" % digits)
            return body[:2] + (s.upper() if upper else s) + suffix
    elif body[:2] in ("0b", "0B"):
        value, digits = int(body[2:], 2), len(body) - 2

        def form(v):
            return body[:2] + format(v, "0%db" % digits) + suffix
    else:
        value = int(body)

        def form(v):
            return str(v) + suffix
    out = [form(value + 1)]
    if value > 0:
        out.append(form(value - 1))
    return out


def is_declared_bound(toks: list[Tok], i: int) -> bool:
    """`uint8_t buf[16];`: a bound that the initializer or the uses fix."""
    if i < 3 or i + 2 >= len(toks) or toks[i - 1].text != "[" or toks[i + 1].text != "]":
        return False
    if toks[i + 2].text not in ("=", ";", "{", "[", ")", ","):
        return False
    name, before = toks[i - 2], toks[i - 3]
    return name.kind == "ident" and (before.kind == "ident" or before.text in ("*", "&", ">"))


def is_declaration_arg(toks: list[Tok]) -> bool:
    """`Float48 a`, `const char* s`: a parameter, not an argument."""
    idents = [t for t in toks if t.kind == "ident"]
    if not idents:
        return False
    for a, b in zip(toks, toks[1:]):
        if a.kind == "ident" and b.kind == "ident" and a.text not in ("return",):
            return True
    if len(toks) >= 3 and toks[-1].kind == "ident" and toks[-2].text in ("*", "&", "&&"):
        return is_type_like(toks[-3], toks[-4] if len(toks) >= 4 else None) or toks[-3].text == ">"
    return False


def split_args(toks: list[Tok], lo: int, hi: int, templ: set[int]) -> list[tuple[int, int]]:
    """Top-level comma-separated ranges of token indexes in (lo, hi)."""
    args, depth, start = [], 0, lo + 1
    for k in range(lo + 1, hi):
        u = toks[k].text
        if u in ("(", "[", "{") or (u == "<" and k in templ):
            depth += 1
        elif u in (")", "]", "}") or (u == ">" and k in templ):
            depth -= 1
        elif u == ">>" and k in templ:
            depth -= 2
        elif u == "," and depth == 0:
            args.append((start, k))
            start = k + 1
    args.append((start, hi))
    return args


@dataclasses.dataclass
class Mutant:
    id: str
    subsystem: str
    file: str
    line: int  # 1-based
    kind: str
    original: str
    mutated: str
    col: int = 0

    def key(self):
        return (self.file, self.line, self.col, self.kind, self.mutated)


def line_mutations(line: str, masked: str, prev_code: str) -> list[tuple[str, int, str]]:
    """(kind, column, mutated line) for one line of active code."""
    toks = tokenize(masked)
    if not toks:
        return []
    out: list[tuple[str, int, str]] = []
    templ = template_brackets(toks)
    skip = skipped_spans(toks)

    def replace(t: Tok, text: str) -> str:
        return line[:t.start] + text + line[t.end:]

    for i, t in enumerate(toks):
        if i in skip:
            continue
        prev = toks[i - 1] if i > 0 else None
        before = toks[i - 2] if i > 1 else None
        nxt = toks[i + 1] if i + 1 < len(toks) else None
        # Swapped binary operators.
        if t.kind == "punct" and t.text in SWAPS and i not in templ and prev is not None:
            if prev.text == "operator" or (before is not None and before.text == "operator"):
                continue
            operand_before = (prev.kind in ("number", "lit") or prev.text in (")", "]")
                              or (prev.kind == "ident" and (prev.text not in KEYWORDS
                                                            or prev.text in OPERAND_END_WORDS)))
            if prev.text == ">" and (i - 1) in templ:
                operand_before = False
            if not operand_before:
                continue
            if t.text in ("*", "&", "&&"):
                if is_type_like(prev, before):
                    continue
                if nxt is None or nxt.text in (")", ",", ">", "=", "...", ";"):
                    continue
            if nxt is not None and nxt.text in (")", ",", ";", "]", "}") :
                continue
            out.append(("operator", t.start, replace(t, SWAPS[t.text])))
        # Integer literals one more and one less.
        elif t.kind == "number":
            if prev is not None and prev.text in (".", "->"):
                continue
            if is_declared_bound(toks, i):
                continue
            for v in literal_variants(t.text):
                out.append(("literal", t.start, replace(t, v)))
        # Negated conditions.
        elif t.text in ("if", "while") and nxt is not None:
            k = i + 1
            if toks[k].text == "constexpr":
                k += 1
            if k >= len(toks) or toks[k].text != "(":
                continue
            close = matching(toks, k)
            if close < 0 or close == k + 1:
                continue
            first = k + 1
            for s in range(k + 1, close):
                if toks[s].text == ";":
                    first = s + 1
            if first >= close:
                continue
            a, b = toks[first].start, toks[close - 1].end
            cond = line[a:b]
            out.append(("negate", t.start, line[:a] + "!(" + cond + ")" + line[b:]))
        # Swapped arguments of a call with two.
        elif t.text == "(" and prev is not None and (
                (prev.kind == "ident" and prev.text not in NOT_CALLS)
                or (prev.text in (">", ">>") and (i - 1) in templ)):
            close = matching(toks, i)
            if close < 0:
                continue
            args = split_args(toks, i, close, templ)
            if len(args) != 2 or any(lo >= hi for lo, hi in args):
                continue
            (a0, a1), (b0, b1) = args
            if is_declaration_arg(toks[a0:a1]) or is_declaration_arg(toks[b0:b1]):
                continue
            first = line[toks[a0].start:toks[a1 - 1].end]
            second = line[toks[b0].start:toks[b1 - 1].end]
            if first == second or prev.text in ("swap", "min", "max"):
                continue
            # A string beside anything else cannot change places and compile.
            if (toks[a0].kind == "lit" and toks[a0].text[0] == '"') != (
                    toks[b0].kind == "lit" and toks[b0].text[0] == '"'):
                continue
            mutated = (line[:toks[a0].start] + second + line[toks[a1 - 1].end:toks[b0].start]
                       + first + line[toks[b1 - 1].end:])
            out.append(("swap-args", t.start, mutated))

    # A deleted expression statement: the whole line is one `expr;`.
    code = masked.rstrip()
    stripped = code.strip()
    if stripped.endswith(";") and stripped != ";" and toks[0].text not in KEYWORDS:
        top_semis = depth = 0
        balanced = True
        for t in toks:
            if t.text in ("(", "[", "{"):
                depth += 1
            elif t.text in (")", "]", "}"):
                depth -= 1
                if depth < 0:
                    balanced = False
            elif t.text == ";" and depth == 0:
                top_semis += 1
        prev_stripped = prev_code.strip()
        header = bool(_CONTROL_HEADER.match(prev_stripped)) and not prev_stripped.endswith(
            ("{", ";", "}"))
        starts_statement = header or prev_stripped == "" or (
            prev_stripped.endswith((";", "{", "}", ":")) and not prev_stripped.endswith("::"))
        if balanced and depth == 0 and top_semis == 1 and starts_statement \
                and is_expression_statement(toks):
            indent = line[:len(line) - len(line.lstrip())]
            empty = "{}" if header else ";"
            out.append(("delete", len(indent), indent + empty + line[len(code):]))
    return out


_CONTROL_HEADER = re.compile(r"^(\}\s*)?(if|else|for|while)\b")


def is_expression_statement(toks: list[Tok]) -> bool:
    if toks[0].kind != "ident":
        return toks[0].text in ("++", "--", "*", "(", "::")
    # Skip a qualified name with template arguments, then look at what follows.
    k = 0
    while k < len(toks):
        if toks[k].kind != "ident":
            return False
        k += 1
        if k < len(toks) and toks[k].text == "<":
            depth = 0
            while k < len(toks):
                if toks[k].text == "<":
                    depth += 1
                elif toks[k].text == ">":
                    depth -= 1
                elif toks[k].text == ">>":
                    depth -= 2
                k += 1
                if depth <= 0:
                    break
        if k < len(toks) and toks[k].text == "::":
            k += 1
            continue
        break
    if k >= len(toks):
        return False
    follow = toks[k].text
    return follow in ("(", "=", ".", "->", "[", "++", "--", "+=", "-=", "*=", "/=", "%=", "&=",
                      "|=", "^=", "<<=", ">>=", "<<")


# ---------------------------------------------------------------------------
# Preprocessor branches: which lines this build compiles.

_DIRECTIVE = re.compile(r"^\s*#\s*(\w+)\s*(.*)$")


def eval_condition(expr: str, macros: dict, maybe: set) -> bool | None:
    """The value of an #if expression; None when it depends on a macro that
    another project file or the command line may define."""
    unknown = False

    def defined(m):
        nonlocal unknown
        name = m.group(1)
        if name in macros:
            return " 1 "
        if name in maybe:
            unknown = True
        return " 0 "

    expr = re.sub(r"\bdefined\s*\(\s*(\w+)\s*\)", defined, expr)
    expr = re.sub(r"\bdefined\s+(\w+)", defined, expr)

    def ident(m):
        nonlocal unknown
        name = m.group(0)
        if name in ("and", "or", "not"):
            return name
        if name in macros:
            v = macros[name]
            if isinstance(v, int):
                return " %d " % v
            unknown = True
            return " 0 "
        if name in maybe:
            unknown = True
        return " 1 " if name == "true" else " 0 "

    expr = re.sub(r"\b[A-Za-z_]\w*\b", ident, expr)
    expr = re.sub(r"(\d+)[uUlL]+", r"\1", expr)
    expr = expr.replace("&&", " and ").replace("||", " or ")
    expr = re.sub(r"!(?!=)", " not ", expr)
    if unknown:
        return None
    try:
        return bool(eval(expr, {"__builtins__": {}}, {}))  # digits and operators only
    except Exception:
        return None


def active_lines(masked_lines: list[str], macros: dict, maybe: set) -> list[bool]:
    """Whether each line is compiled. A branch that depends on a macro of
    unknown state counts as compiled, and what it defines becomes unknown."""
    macros = dict(macros)
    maybe = set(maybe)
    stack: list[list] = []  # [parent_active, taken (True/False/None), current, known]
    active = True
    result = []
    cont = False
    for ml in masked_lines:
        if cont:
            result.append(False)
            cont = ml.rstrip().endswith("\\")
            continue
        m = _DIRECTIVE.match(ml)
        if not m:
            result.append(active)
            continue
        result.append(False)
        cont = ml.rstrip().endswith("\\")
        word, rest = m.group(1), m.group(2).strip()
        if word in ("if", "ifdef", "ifndef"):
            if word == "if":
                c = eval_condition(rest, macros, maybe)
            else:
                name = rest.split()[0] if rest else ""
                c = True if name in macros else (None if name in maybe else False)
                if word == "ifndef" and c is not None:
                    c = not c
            stack.append([active, c, active and c is not False, c is not None])
        elif word == "elif" and stack:
            top = stack[-1]
            if top[1] is True:
                top[2] = False
                top[3] = True
            else:
                c = eval_condition(rest, macros, maybe)
                top[2] = top[0] and c is not False
                top[3] = c is not None and top[1] is not None
                top[1] = True if c is True else (None if (top[1] is None or c is None) else False)
        elif word == "else" and stack:
            top = stack[-1]
            top[2] = top[0] and top[1] is not True
            top[3] = top[1] is not None
        elif word == "endif" and stack:
            stack.pop()
        elif word in ("define", "undef") and active:
            parts = rest.split(None, 1)
            name_match = re.match(r"\w+", parts[0]) if parts else None
            if name_match:
                name = name_match.group(0)
                if not all(e[3] for e in stack):
                    macros.pop(name, None)
                    maybe.add(name)
                elif word == "undef":
                    macros.pop(name, None)
                    maybe.discard(name)
                else:
                    value = parts[1].strip() if len(parts) > 1 and "(" not in parts[0] else "1"
                    try:
                        macros[name] = int(value, 0)
                    except ValueError:
                        macros[name] = value
                    maybe.discard(name)
        active = stack[-1][2] if stack else True
    return result


def compiler_macros(cxx: str, headers: set[str]) -> dict:
    """What the compiler and the system headers the sources include define."""
    def run(names):
        src = "".join("#include <%s>\n" % h for h in sorted(names))
        try:
            return subprocess.run([cxx, "-std=c++20", "-dM", "-E", "-x", "c++", "-"], input=src,
                                  capture_output=True, text=True, check=True).stdout
        except (OSError, subprocess.CalledProcessError):
            return None

    out = run(headers)
    if out is None:
        # One at a time, leaving out what the compiler does not find.
        found = [h for h in headers if run([h]) is not None]
        out = run(found) or ""
    macros = {}
    for line in out.splitlines():
        m = re.match(r"#define (\w+)(?:\s+(.*))?$", line)
        if m:
            value = (m.group(2) or "1").strip()
            try:
                macros[m.group(1)] = int(value.rstrip("uUlL"), 0)
            except ValueError:
                macros[m.group(1)] = value
    return macros


# ---------------------------------------------------------------------------
# The mutants of the tree at a commit.

def git(root: Path, *args: str, check=True) -> str:
    return subprocess.run(["git", "-C", str(root), *args], capture_output=True, text=True,
                          check=check).stdout


def source_files(root: Path, rev: str) -> list[str]:
    files = git(root, "ls-tree", "-r", "--name-only", rev, "--", *SOURCE_ROOTS).split()
    return sorted(f for f in files if f.endswith(SOURCE_SUFFIXES))


def float80_backend(choice: str, macros: dict) -> str:
    """The backend numcon/CMakeLists.txt builds for NUMCON_FLOAT80=choice:
    with auto, the hardware one where long double is the x87 type."""
    if choice != "auto":
        return choice
    x87 = ("__x86_64__" in macros or "__i386__" in macros) and \
        macros.get("__LDBL_MANT_DIG__") == 64 and macros.get("__LDBL_MAX_EXP__") == 16384
    return "hardware" if x87 else "software"


def compiled_with_backend(path: str, backend: str) -> bool:
    """Whether the build compiles this file with that Float80 backend: the
    other backend's folder is left out, and with the hardware backend the
    software entry points (backend.cpp) too; the rest of the software folder
    is built for f80_backends_test."""
    if backend == "software":
        return not path.startswith("numcon/src/float80/hardware/")
    return path != "numcon/src/float80/software/backend.cpp"


def generate_mutants(root: Path, rev: str, cxx: str, float80: str) -> list[Mutant]:
    files = source_files(root, rev)
    texts = {f: git(root, "show", "%s:%s" % (rev, f)) for f in files}
    headers, project_defines = set(), set()
    for text in texts.values():
        headers.update(h for h in re.findall(r'^\s*#\s*include\s*<([^>]+)>', text, re.M)
                       if not h.startswith("numcon/"))
        project_defines.update(re.findall(r"^\s*#\s*define\s+(\w+)", text, re.M))
    macros = compiler_macros(cxx, headers)
    backend = float80_backend(float80, macros)
    files = [f for f in files if compiled_with_backend(f, backend)]
    mutants: list[Mutant] = []
    for f in files:
        text = texts[f]
        lines = text.split("\n")
        masked_lines = mask_source(text).split("\n")
        own = set(re.findall(r"^\s*#\s*define\s+(\w+)", text, re.M))
        maybe = project_defines - own
        active = active_lines(masked_lines, macros, maybe)
        in_static_assert = False
        prev_code = ""
        seen: collections.Counter = collections.Counter()
        for n, (line, ml) in enumerate(zip(lines, masked_lines), start=1):
            code = ml.strip()
            if not active[n - 1] or not code:
                continue
            if re.match(r"static_assert\b", code) or in_static_assert:
                in_static_assert = not code.endswith(";")
                prev_code = ml
                continue
            found = line_mutations(line, ml, prev_code)
            prev_code = ml
            done = set()
            for kind, col, mutated in found:
                if mutated == line or mutated in done:
                    continue
                assert "\n" not in mutated
                done.add(mutated)
                seen[(line.strip(), mutated.strip())] += 1
                occurrence = seen[(line.strip(), mutated.strip())]
                ident = hashlib.sha1("\0".join(
                    (f, line.strip(), mutated.strip(), str(occurrence))).encode()).hexdigest()[:10]
                mutants.append(Mutant(ident, subsystem_of(f), f, n, kind, line, mutated, col))
    return mutants


def sample(mutants: list[Mutant], count: int, seed: int, minimum: int) -> list[Mutant]:
    groups: dict[str, list[Mutant]] = collections.defaultdict(list)
    for m in sorted(mutants, key=Mutant.key):
        groups[m.subsystem].append(m)
    total = len(mutants)
    if count >= total:
        return sorted(mutants, key=Mutant.key)
    floor_ = {s: min(len(g), minimum) for s, g in groups.items()}
    if sum(floor_.values()) > count:
        floor_ = {s: 0 for s in groups}
    quota = {s: count * len(g) / total for s, g in groups.items()}
    alloc = {s: max(floor_[s], min(len(groups[s]), int(quota[s]))) for s in groups}
    while sum(alloc.values()) < count:
        s = max((s for s in groups if alloc[s] < len(groups[s])),
                key=lambda s: (quota[s] - alloc[s], s))
        alloc[s] += 1
    while sum(alloc.values()) > count:
        s = min((s for s in groups if alloc[s] > floor_[s]), key=lambda s: (quota[s] - alloc[s], s))
        alloc[s] -= 1
    chosen = []
    for s in sorted(groups):
        rng = random.Random("%d/%s" % (seed, s))
        chosen.extend(rng.sample(groups[s], alloc[s]))
    return sorted(chosen, key=Mutant.key)


# ---------------------------------------------------------------------------
# The committed list of equivalent mutants.

@dataclasses.dataclass
class Equivalent:
    file: str
    original: str
    mutated: str
    reason: str
    where: str

    def matches(self, m: Mutant) -> bool:
        return (self.file == m.file and self.original == m.original.strip()
                and self.mutated == m.mutated.strip())


def load_equivalents(path: Path) -> list[Equivalent]:
    """Blocks of `file:`, `original:`, `mutated:` and `reason:` lines, a blank
    line between blocks; lines starting with # are comments. The two texts
    are compared without their indentation."""
    if not path.exists():
        return []
    entries, block, start = [], {}, 0
    lines = path.read_text(encoding="utf-8").split("\n") + [""]
    for n, raw in enumerate(lines, start=1):
        if raw.startswith("#"):
            continue
        if not raw.strip():
            if block:
                missing = {"file", "original", "mutated", "reason"} - block.keys()
                if missing:
                    sys.exit("%s:%d: entry without %s" % (path, start, ", ".join(sorted(missing))))
                entries.append(Equivalent(block["file"], block["original"], block["mutated"],
                                          block["reason"], "%s:%d" % (path.name, start)))
                block = {}
            continue
        key, sep, value = raw.partition(":")
        if not sep or key not in ("file", "original", "mutated", "reason"):
            sys.exit("%s:%d: expected file:, original:, mutated: or reason:" % (path, n))
        if key in block:
            sys.exit("%s:%d: a second %s: in one entry (entries are separated by a blank line)"
                     % (path, n, key))
        if not block:
            start = n
        block[key] = value.strip()
    return entries


# ---------------------------------------------------------------------------
# Workers.

class Stopped(Exception):
    pass


class Worker:
    def __init__(self, index: int, base: Path, head: str, root: Path, args):
        self.index = index
        self.dir = base / ("w%d" % index)
        self.src = self.dir / "src"
        self.build = self.dir / "build"
        self.head = head
        self.root = root
        self.args = args
        self.proc: subprocess.Popen | None = None
        self.lock = threading.Lock()
        self.stopping = False
        self.baseline_tests = 0
        self.baseline_seconds = 0.0

    # Commands run in their own process group, so that Ctrl-C reaches only
    # this script, which then ends each group it started by its id.
    def run(self, cmd, timeout, env=None, on_line=None, cwd=None, file_limit=None):
        out_lines: list[str] = []

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_limit, file_limit))

        with self.lock:
            if self.stopping:
                raise Stopped()
            self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                         stdin=subprocess.DEVNULL, text=True, errors="replace",
                                         env=env, cwd=cwd, start_new_session=True,
                                         preexec_fn=limit if file_limit else None)
        proc = self.proc
        ended_early = threading.Event()

        def reader():
            for ln in proc.stdout:
                out_lines.append(ln)
                if on_line is not None and on_line(ln) and not ended_early.is_set():
                    ended_early.set()
                    threading.Thread(target=self.kill, args=(proc,), daemon=True).start()
            proc.stdout.close()

        t = threading.Thread(target=reader, daemon=True)
        t.start()
        timed_out = False
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            timed_out = True
            self.kill(proc)
            proc.wait()
        t.join(timeout=10)
        with self.lock:
            self.proc = None
            if self.stopping:
                raise Stopped()
        return proc.returncode, "".join(out_lines), timed_out, ended_early.is_set()

    @staticmethod
    def kill(proc):
        """Ends the process group of `proc`: SIGTERM first, so that ninja
        ends the compilers it runs in groups of their own, then SIGKILL."""
        def signal_group(sig):
            try:
                os.killpg(proc.pid, sig)
            except (ProcessLookupError, PermissionError):
                pass

        signal_group(signal.SIGTERM)
        try:
            proc.wait(timeout=3)
        except subprocess.TimeoutExpired:
            pass
        signal_group(signal.SIGKILL)

    def stop(self):
        with self.lock:
            self.stopping = True
            proc = self.proc
        if proc is not None:
            self.kill(proc)

    def setup(self):
        self.dir.mkdir(parents=True)
        subprocess.run(["git", "-C", str(self.root), "worktree", "add", "--detach", "--quiet",
                        str(self.src), self.head], check=True, capture_output=True)
        a = self.args
        cmd = ["cmake", "-S", str(self.src), "-B", str(self.build),
               "-DCMAKE_CXX_COMPILER=" + a.cxx, "-DNUMCON_WERROR=ON", "-DNUMCON_BUILD_BENCH=OFF",
               # Test lists are read when ctest starts, not after each link:
               # a mutant that breaks a test program's start is a failing
               # test, not a failed build.
               "-DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST",
               # The build the programs get: one compilation of the library,
               # the release flags.
               "-DCMAKE_BUILD_TYPE=Release", "-DNUMCON_FLOAT80=" + a.float80]
        if shutil.which("ninja"):
            cmd += ["-G", "Ninja"]
        if shutil.which("ld.lld"):
            # Links the test programs in less time; the code is the same.
            cmd += ["-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld"]
        rc, out, _, _ = self.run(cmd, timeout=600)
        if rc != 0:
            raise RuntimeError("worker %d: cmake failed:\n%s" % (self.index, out[-3000:]))
        rc, out, _, _ = self.run(self.build_cmd(self.args.setup_build_jobs), timeout=3600)
        if rc != 0:
            raise RuntimeError("worker %d: the unchanged tree does not build:\n%s"
                               % (self.index, out[-3000:]))
        t0 = time.monotonic()
        status, detail, ran = self.test(timeout=1800)
        self.baseline_seconds = time.monotonic() - t0
        if status != "passed":
            raise RuntimeError("worker %d: the suite fails on the unchanged tree (%s): a test "
                               "that fails there is a fault to fix before mutants can be judged"
                               % (self.index, detail))
        self.baseline_tests = ran

    def build_cmd(self, jobs):
        return ["cmake", "--build", str(self.build), "-j", str(jobs)]

    def test(self, timeout):
        """The suite: (passed / failed / timeout, the first failing test or
        what went wrong, tests run)."""
        env = dict(os.environ, NUMCON_TEST_SCALE=TEST_SCALE)
        failed: list[str] = []
        ran = [0]
        result = re.compile(r"^\s*\d+/\d+ Test\s+#\d+: (\S+) .*?(Passed|\*\*\*.*|Failed.*|Not Run.*)")

        def on_line(ln):
            m = result.match(ln)
            if not m:
                return False
            ran[0] += 1
            if m.group(2) != "Passed":
                failed.append(m.group(1))
                return True  # the first failure decides: the rest need not finish
            return False

        cmd = ["ctest", "--test-dir", str(self.build), "--stop-on-failure", "-j",
               str(self.args.test_jobs), "-E", EXCLUDED_TESTS]
        rc, out, timed_out, early = self.run(cmd, timeout=timeout, env=env, on_line=on_line,
                                             file_limit=TEST_FILE_LIMIT)
        if timed_out:
            return "timeout", "no result within %d s" % timeout, ran[0]
        if failed:
            return "failed", failed[0], ran[0]
        if rc != 0:
            tail = [ln for ln in out.splitlines() if ln.strip()][-3:]
            return "failed", "ctest status %d: %s" % (rc, " / ".join(tail)), ran[0]
        if self.baseline_tests and ran[0] != self.baseline_tests:
            return "failed", "%d tests ran, %d on the unchanged tree" % (
                ran[0], self.baseline_tests), ran[0]
        return "passed", "", ran[0]

    def evaluate(self, m: Mutant, test_timeout: float) -> dict:
        path = self.src / m.file
        data = path.read_bytes()
        lines = data.decode("utf-8").split("\n")
        if lines[m.line - 1] != m.original:
            return {"status": "error", "detail": "line %d is not the original text" % m.line}
        lines[m.line - 1] = m.mutated
        t0 = time.monotonic()
        try:
            write_touched(path, "\n".join(lines).encode("utf-8"))
            rc, out, timed_out, _ = self.run(self.build_cmd(self.args.build_jobs),
                                             timeout=self.args.build_timeout)
            t1 = time.monotonic()
            if rc != 0 or timed_out:
                out = out.replace(str(self.src) + "/", "")
                errors = [ln.strip() for ln in out.splitlines() if "error:" in ln]
                detail = "build timed out" if timed_out else (errors[0] if errors else "build failed")
                return {"status": "not_compiling", "detail": detail[:300],
                        "build_seconds": round(t1 - t0, 2), "test_seconds": 0.0}
            status, detail, _ = self.test(test_timeout)
            t2 = time.monotonic()
            status = {"passed": "survived", "failed": "killed", "timeout": "killed"}[status]
            if detail.startswith("no result"):
                detail = "timeout: " + detail
            return {"status": status, "detail": detail, "build_seconds": round(t1 - t0, 2),
                    "test_seconds": round(t2 - t1, 2)}
        finally:
            # Back as it was, with a new time stamp, so that the next build
            # compiles it again.
            write_touched(path, data)

    def remove(self):
        subprocess.run(["git", "-C", str(self.root), "worktree", "remove", "--force",
                        str(self.src)], capture_output=True)


def write_touched(path: Path, data: bytes):
    before = path.stat().st_mtime_ns
    path.write_bytes(data)
    now = max(time.time_ns(), before + 1_000_000)
    os.utime(path, ns=(now, now))


# ---------------------------------------------------------------------------
# Reports.

def summarize(results: list[dict], population: collections.Counter, equivalents, all_mutants,
              meta: dict, sources=frozenset()) -> tuple[dict, str]:
    per = {}
    for s in sorted({r["subsystem"] for r in results} | set(population),
                    key=lambda s: (SUBSYSTEM_ORDER.index(s) if s in SUBSYSTEM_ORDER else 99, s)):
        rs = [r for r in results if r["subsystem"] == s]
        per[s] = {"mutants": population.get(s, 0), "run": len(rs),
                  "killed": sum(r["status"] == "killed" for r in rs),
                  "timeouts": sum(r["status"] == "killed" and r["detail"].startswith("timeout")
                                  for r in rs),
                  "survived": sum(r["status"] == "survived" for r in rs),
                  "equivalent": sum(r["status"] == "equivalent" for r in rs),
                  "not_compiling": sum(r["status"] == "not_compiling" for r in rs),
                  "errors": sum(r["status"] == "error" for r in rs)}
    # An entry for a file this build does not compile (the other Float80
    # backend) cannot be judged here; one for a file that is gone is stale.
    built = {m.file for m in all_mutants}
    stale = [e for e in equivalents
             if (e.file in built or e.file not in sources)
             and not any(e.matches(m) for m in all_mutants)]
    report = dict(meta, subsystems=per, mutants=results,
                  stale_equivalents=[dataclasses.asdict(e) for e in stale])

    lines = ["Mutants of %s (seed %s), %d run with %d jobs in %.0f s (%.1f s a mutant per job, "
             "%.2f s of the run a mutant)%s" % (
                 meta["head"][:12], meta["seed"], len(results), meta["jobs"], meta["seconds"],
                 meta["seconds"] * meta["jobs"] / max(1, len(results)),
                 meta["seconds"] / max(1, len(results)),
                 "; interrupted" if meta["interrupted"] else ""), ""]
    head = ("subsystem", "mutants", "run", "killed", "survived", "equivalent", "not compiling")
    rows = [head] + [(s, str(v["mutants"]), str(v["run"]),
                      str(v["killed"]) + (" (%d timeouts)" % v["timeouts"] if v["timeouts"] else ""),
                      str(v["survived"]), str(v["equivalent"]), str(v["not_compiling"]))
                     for s, v in per.items()]
    tot = [sum(v[k] for v in per.values()) for k in ("mutants", "run", "killed", "survived",
                                                      "equivalent", "not_compiling")]
    rows.append(("total",) + tuple(str(x) for x in tot))
    widths = [max(len(r[i]) for r in rows) for i in range(len(head))]
    for r in rows:
        lines.append("  ".join(c.ljust(w) if i == 0 else c.rjust(w)
                               for i, (c, w) in enumerate(zip(r, widths))).rstrip())
    errors = [r for r in results if r["status"] == "error"]
    if errors:
        lines += ["", "Errors (%d):" % len(errors)]
        lines += ["  %s %s:%d %s" % (r["id"], r["file"], r["line"], r["detail"]) for r in errors]

    def block(title, rs, with_reason=False):
        out = ["", "%s (%d):" % (title, len(rs))]
        for r in rs:
            out.append("  %s:%d  [%s %s]" % (r["file"], r["line"], r["kind"], r["id"]))
            out.append("    - " + r["original"].strip())
            out.append("    + " + r["mutated"].strip())
            if with_reason:
                out.append("    why: " + r["reason"])
        return out

    lines += block("Survivors (not in %s)" % EQUIVALENT_FILE,
                   [r for r in results if r["status"] == "survived"])
    eq = [r for r in results if r["status"] == "equivalent"]
    if eq:
        lines += block("Survivors listed as equivalent", eq, with_reason=True)
    if stale:
        lines += ["", "Entries of %s that match no mutant any more (%d):" % (EQUIVALENT_FILE,
                                                                            len(stale))]
        lines += ["  %s: %s" % (e.where, e.file) for e in stale]
    return report, "\n".join(lines) + "\n"


def mutant_record(m: Mutant) -> dict:
    return {"id": m.id, "subsystem": m.subsystem, "file": m.file, "line": m.line, "kind": m.kind,
            "original": m.original, "mutated": m.mutated}


# ---------------------------------------------------------------------------

def main() -> int:
    cpus = len(os.sched_getaffinity(0))
    p = argparse.ArgumentParser(
        description="Mutation testing of numcon's sources against its test suite.",
        epilog="Run on demand, not in CI. The worktrees and their builds are removed at the end "
               "and on Ctrl-C (--keep leaves them).")
    p.add_argument("--seed", type=int, default=DEFAULT_SEED, help="sampling seed (default %(default)s)")
    p.add_argument("--count", type=int, default=DEFAULT_COUNT,
                   help="mutants in the sample (default %(default)s)")
    p.add_argument("--min-per-subsystem", type=int, default=DEFAULT_MIN_PER_SUBSYSTEM,
                   help="at least this many of each subsystem (default %(default)s)")
    p.add_argument("--all", action="store_true", help="every mutant instead of a sample")
    p.add_argument("--path", action="append", default=[],
                   help="only mutants of files under this path (repeatable)")
    p.add_argument("--mutant", action="append", default=[], metavar="ID",
                   help="run this mutant (repeatable, or IDs separated by commas)")
    p.add_argument("--only-survivors", metavar="REPORT.json",
                   help="run the survivors of an earlier report again")
    p.add_argument("--list", action="store_true", help="print the chosen mutants and stop")
    p.add_argument("--jobs", type=int, default=max(1, min(8, (cpus + 1) // 2)),
                   help="parallel workers (default: half the usable processors, at most 8: "
                        "%(default)s here)")
    p.add_argument("--test-jobs", type=int, default=4,
                   help="ctest -j in each worker (default %(default)s; the suite mostly waits)")
    p.add_argument("--timeout", type=float, default=0,
                   help="seconds for one mutant's tests (default: 4 times the unchanged "
                        "suite's time, at least 60)")
    p.add_argument("--build-timeout", type=float, default=900, help=argparse.SUPPRESS)
    p.add_argument("--float80", choices=FLOAT80_BACKENDS, default="auto",
                   help="the Float80 backend of the workers' builds (NUMCON_FLOAT80, default "
                        "%(default)s: hardware on an x87 host); use software for the mutants "
                        "of numcon/src/float80/software, so that the whole suite runs on them")
    p.add_argument("--cxx", default="g++", help="compiler (default %(default)s)")
    p.add_argument("--workdir", help="where the worktrees go (default: build-mutate/ in the tree)")
    p.add_argument("--report", help="the JSON report (default: <workdir>/report.json; the text "
                                    "summary goes beside it as .txt)")
    p.add_argument("--equivalent", help="the list of equivalent mutants (default: %s)"
                                        % EQUIVALENT_FILE)
    p.add_argument("--keep", action="store_true", help="leave the worktrees and builds")
    args = p.parse_args()

    root = Path(git(Path.cwd(), "rev-parse", "--show-toplevel").strip())
    head = git(root, "rev-parse", "HEAD").strip()
    workdir = Path(args.workdir) if args.workdir else root / "build-mutate"
    equiv_path = Path(args.equivalent) if args.equivalent else root / EQUIVALENT_FILE
    equivalents = load_equivalents(equiv_path)

    everything = generate_mutants(root, head, args.cxx, args.float80)
    population = collections.Counter(m.subsystem for m in everything)
    by_id = {m.id: m for m in everything}
    if args.path:
        pool = [m for m in everything
                if any(m.file == q.rstrip("/") or m.file.startswith(q.rstrip("/") + "/")
                       for q in args.path)]
    else:
        pool = everything

    wanted = [i for arg in args.mutant for i in arg.split(",") if i]
    if args.only_survivors:
        old = json.loads(Path(args.only_survivors).read_text())
        wanted += [r["id"] for r in old["mutants"] if r["status"] == "survived"]
    if wanted or args.only_survivors:
        chosen, missing = [], []
        for i in dict.fromkeys(wanted):
            (chosen.append(by_id[i]) if i in by_id else missing.append(i))
        for i in missing:
            print("mutate: no mutant %s at HEAD (its line has changed or is gone)" % i,
                  file=sys.stderr)
        seed_desc = "listed"
    elif args.all:
        chosen, seed_desc = sorted(pool, key=Mutant.key), "all"
    else:
        chosen, seed_desc = sample(pool, args.count, args.seed, args.min_per_subsystem), args.seed

    if args.list:
        counts = collections.Counter(m.subsystem for m in chosen)
        for s in sorted(population, key=lambda s: SUBSYSTEM_ORDER.index(s)
                        if s in SUBSYSTEM_ORDER else 99):
            print("# %-10s %5d mutants, %4d chosen" % (s, population[s], counts.get(s, 0)))
        for m in chosen:
            print("%s %-9s %s:%d [%s]\n    - %s\n    + %s" % (m.id, m.subsystem, m.file, m.line,
                                                         m.kind, m.original.strip(),
                                                         m.mutated.strip()))
        return 0
    if not chosen:
        print("mutate: no mutants to run", file=sys.stderr)
        return 2

    dirty = git(root, "status", "--porcelain", "--", *SOURCE_ROOTS, "tests", "fuzz").strip()
    if dirty:
        print("mutate: uncommitted changes are not part of the run (it tests HEAD, %s)"
              % head[:12], file=sys.stderr)

    jobs = max(1, min(args.jobs, len(chosen)))
    args.build_jobs = max(2, cpus // jobs)
    args.setup_build_jobs = max(2, cpus // jobs)
    workdir.mkdir(parents=True, exist_ok=True)
    base = Path(tempfile.mkdtemp(prefix="run-", dir=workdir))
    report_path = Path(args.report) if args.report else workdir / "report.json"
    text_path = report_path.with_suffix(".txt")
    log_lock = threading.Lock()

    def log(msg):
        with log_lock:
            print(msg, flush=True)

    workers = [Worker(i, base, head, root, args) for i in range(jobs)]
    stop = threading.Event()
    interrupted = False

    def on_signal(signum, frame):
        raise KeyboardInterrupt()

    # Also when started with SIGINT ignored (in the background of a script).
    signal.signal(signal.SIGINT, on_signal)
    signal.signal(signal.SIGTERM, on_signal)
    results: dict[str, dict] = {}
    threads: list[threading.Thread] = []
    start = time.monotonic()
    try:
        log("mutate: %d mutants of %s, %d workers in %s" % (len(chosen), head[:12], jobs, base))
        errors: list[str] = []

        def setup(w):
            try:
                w.setup()
            except Stopped:
                pass
            except Exception as e:  # reported below, the run stops
                errors.append(str(e))

        threads = [threading.Thread(target=setup, args=(w,), daemon=True) for w in workers]
        for t in threads:
            t.start()
        while any(t.is_alive() for t in threads):
            time.sleep(0.2)
        if errors:
            for e in errors:
                print("mutate: " + e, file=sys.stderr)
            return 2
        baseline = max(w.baseline_seconds for w in workers)
        test_timeout = args.timeout or max(60.0, 4 * baseline)
        log("mutate: workers ready after %.0f s; the unchanged suite: %d tests in %.1f s; "
            "a mutant's tests time out after %.0f s" % (time.monotonic() - start,
                                                         workers[0].baseline_tests, baseline,
                                                         test_timeout))
        run_start = time.monotonic()

        # Mutants of one file go to one worker in turn, so that a build
        # compiles that file's dependants once rather than twice.
        chunks: queue.Queue = queue.Queue()
        by_file = collections.defaultdict(list)
        for m in chosen:
            by_file[m.file].append(m)
        for f in sorted(by_file, key=lambda f: -len(by_file[f])):
            ms = by_file[f]
            for k in range(0, len(ms), 4):
                chunks.put(ms[k:k + 4])
        done = [0]

        def work(w: Worker):
            while not stop.is_set():
                try:
                    chunk = chunks.get_nowait()
                except queue.Empty:
                    return
                for m in chunk:
                    if stop.is_set():
                        return
                    try:
                        r = w.evaluate(m, test_timeout)
                    except Stopped:
                        return
                    rec = dict(mutant_record(m), **r)
                    if rec["status"] == "survived":
                        eq = next((e for e in equivalents if e.matches(m)), None)
                        if eq is not None:
                            rec["status"], rec["reason"] = "equivalent", eq.reason
                    results[m.id] = rec
                    with log_lock:
                        done[0] += 1
                        n = done[0]
                    log("[%3d/%d] %-13s %-9s %s %s:%d %s%s" % (
                        n, len(chosen), rec["status"], m.subsystem, m.id, m.file, m.line,
                        "(%.1f s)" % (rec.get("build_seconds", 0) + rec.get("test_seconds", 0)),
                        " " + rec["detail"] if rec.get("detail") else ""))

        threads = [threading.Thread(target=work, args=(w,), daemon=True) for w in workers]
        for t in threads:
            t.start()
        while any(t.is_alive() for t in threads):
            time.sleep(0.2)
        seconds = time.monotonic() - run_start
    except KeyboardInterrupt:
        interrupted = True
        stop.set()
        print("\nmutate: interrupted; removing the worktrees", file=sys.stderr)
        seconds = time.monotonic() - start
    finally:
        stop.set()
        stoppers = [threading.Thread(target=w.stop) for w in workers]
        for t in stoppers:
            t.start()
        for t in stoppers + threads:
            t.join(timeout=30)
        if not args.keep:
            for w in workers:
                w.remove()
            shutil.rmtree(base, ignore_errors=True)
            subprocess.run(["git", "-C", str(root), "worktree", "prune"], capture_output=True)
        else:
            print("mutate: worktrees kept in %s (git worktree remove --force <dir> each)" % base,
                  file=sys.stderr)

    order = {m.id: k for k, m in enumerate(chosen)}
    ordered = sorted(results.values(), key=lambda r: order[r["id"]])
    meta = {"head": head, "seed": seed_desc, "count": len(chosen), "jobs": jobs,
            "test_jobs": args.test_jobs, "float80": args.float80, "test_scale": TEST_SCALE,
            "date": datetime.datetime.now().isoformat(timespec="seconds"),
            "seconds": round(seconds, 1), "interrupted": interrupted,
            "population": sum(population.values())}
    report, text = summarize(ordered, population, equivalents, everything, meta,
                             set(source_files(root, head)))
    report_path.parent.mkdir(parents=True, exist_ok=True)
    report_path.write_text(json.dumps(report, indent=1, ensure_ascii=False) + "\n")
    text_path.write_text(text)
    print()
    print(text, end="")
    print("\nmutate: report in %s and %s" % (report_path, text_path))
    if interrupted:
        return 130
    return 1 if any(r["status"] in ("survived", "error") for r in ordered) else 0


if __name__ == "__main__":
    sys.exit(main())
