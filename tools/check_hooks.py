#!/usr/bin/env python3
"""Fails when a hook member is declared and nothing outside the tests sets it.

A hook is a std::function data member of a class or struct in a header under
src/ (`std::function<void()> showTip;`, `static std::function<...> tick;`) or
a global declared `extern std::function<...> gName;`.  A seam, whose comment
says that tests set it (the code has its own default), is no hook.  A hook that only tests
set is code the program never reaches: its caller checks it, finds it empty
and does nothing.  The hook counts as set when a source file under src/ other
than its own declaration assigns it (`x.name = ...`, `name = ...`), names it
in a designated initializer (`.name = ...`) or a constructor's initializer
list (`: name(...)`, `, name{...}`); setting it to nullptr does not count.
A name that several records declare needs as many setters (distinct objects
or files).
Usage: check_hooks.py <checkout>
"""
import os
import re
import sys

DECL = re.compile(r"^\s*(?:static\s+|extern\s+|inline\s+)*std::function<.*>\s+(\w+)\s*(?:=\s*nullptr\s*|\{\s*\}\s*)?;")


def strip(line):
    """The line without string literals and without its // comment."""
    line = re.sub(r'u?"(?:[^"\\]|\\.)*"', '""', line)
    return line.split("//", 1)[0]


def sources(top):
    for folder, dirs, files in os.walk(os.path.join(top, "src")):
        for f in sorted(files):
            if f.endswith((".h", ".hpp", ".cpp", ".inc")):
                path = os.path.join(folder, f)
                yield os.path.relpath(path, top).replace(os.sep, "/"), path


SEAM = re.compile(r"\btests?\b|\bseam", re.IGNORECASE)


def comment_above(raw, n):
    """The // comment lines directly above line n (1-based) and on it."""
    texts = []
    if "//" in raw[n - 1]:
        texts.append(raw[n - 1].split("//", 1)[1])
    k = n - 2
    while k >= 0:
        line = raw[k].strip()
        if line.startswith("//"):
            texts.append(line[2:])
        elif DECL.match(raw[k]):
            pass  # a hook of the same group: its comment may stand above the group
        else:
            break
        k -= 1
    return " ".join(texts)


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    hooks = {}  # name -> [(file, line)]
    code = {}
    for rel, path in sources(top):
        with open(path, encoding="utf-8", errors="replace") as fh:
            raw = fh.read().split("\n")
        lines = [strip(l) for l in raw]
        code[rel] = lines
        if rel.endswith((".h", ".hpp")):
            for n, line in enumerate(lines, 1):
                m = DECL.match(line)
                # A seam that tests set in place of a default the code has is no hook.
                if m and not SEAM.search(comment_above(raw, n)):
                    hooks.setdefault(m.group(1), []).append((rel, n))
    faults = []
    # One pass over the code: every assignment or initializer of a hook's name.
    assign = re.compile(r"([\w\]\)>.-]*?)\s*(\.|->)?\s*\b(\w+)\s*=(?!=)\s*(.*)")
    init = re.compile(r"[:,]\s*(\w+)\s*[({](?!\s*[)}])")
    cleared = re.compile(r"nullptr\s*;|\{\s*\}\s*;")
    receivers = {name: set() for name in hooks}
    decls = {place for places in hooks.values() for place in places}
    for other, lines in code.items():
        for k, line in enumerate(lines, 1):
            if (other, k) in decls or "=" not in line and "(" not in line and "{" not in line:
                continue
            for m in assign.finditer(line):
                name = m.group(3)
                if name not in receivers or cleared.match(m.group(4)):
                    continue
                # x.name = ...: the object x sets it; a bare name: the file does.
                receivers[name].add(m.group(1) if m.group(2) and m.group(1) else other)
            for m in init.finditer(line):
                if m.group(1) in receivers:
                    receivers[m.group(1)].add(other)
    for name, places in sorted(hooks.items()):
        # A name several records share needs a setter for each.
        if len(receivers[name]) < len(places):
            for rel, n in places:
                faults.append(f"{rel}:{n}: hook '{name}' is never set outside the tests")
    for fault in faults:
        print(fault)
    print(f"hook check: {len(faults)} hook(s) never set")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
