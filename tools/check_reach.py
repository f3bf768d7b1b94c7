#!/usr/bin/env python3
"""Fails when a function of the program's upper layers is reached only by tests.

The upper layers are src/app and every layer above it in src/layers.txt; the
base library and the platform layer below may keep operations no step calls.
A function or method defined at the start of a line in a .cpp file there
(not in an anonymous namespace, not static, no constructor, destructor or
operator, and not declared `override`: the framework calls those) counts as
reached when its name appears anywhere under src/ other than its own
definition and its declarations.  A name that appears only under tests/ is
code the program never runs: wire it where the program needs it, remove it,
or give it a line with its reason in tools/reach_allowlist.txt.  A listed name
that the program reaches again is reported too, so the list stays short.
The check reads names, not types: a name shared with another function is
taken as reached (it can miss a fault, never invent one).
Usage: check_reach.py <checkout>
"""
import os
import re
import sys

SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".inc")
IDENT = re.compile(r"[A-Za-z_]\w*")
# A definition's head at the start of a line: a return type (or none, for a
# qualified name), the possibly qualified name, "(".
DEFINITION = re.compile(r"^(?!static\b|namespace\b|using\b|return\b|typedef\b|template\b|#)"
                        r"(?:[\w:<>,*&\s]+?[\s*&])?((?:\w+::)*)(~?\w+|operator\W*)\s*\(")
DECLARATION_WORDS = {"virtual", "static", "inline", "explicit", "constexpr", "friend", "const", "unsigned",
                     "signed", "struct", "class", "enum", "typename", "extern", "auto", "void", "bool", "int",
                     "long", "short", "char", "double", "float", "Q_INVOKABLE"}
KEYWORDS = {"if", "for", "while", "switch", "return", "sizeof", "catch", "decltype", "alignof", "static_assert",
            "defined", "noexcept", "delete", "new", "throw", "case", "do", "else"}


def strip(line):
    """The line without string and character literals and without its // comment."""
    line = re.sub(r'(?:u8|u|U|L)?"(?:[^"\\]|\\.)*"', '""', line)
    line = re.sub(r"'(?:[^'\\]|\\.)'", "''", line)
    return line.split("//", 1)[0]


def read_lines(path):
    """The code lines (no comments, no literals) and the raw lines of a file."""
    with open(path, encoding="utf-8", errors="replace") as fh:
        raw = fh.read()
    # Block comments become blank space of the same lines.
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), raw, flags=re.S)
    return [strip(l) for l in text.split("\n")], raw.split("\n")


SEAM = re.compile(r"\btests?\b|\bseam", re.IGNORECASE)


def comment_above(raw, n):
    """The // comment lines directly above line n (1-based) and on it."""
    texts = []
    if "//" in raw[n - 1]:
        texts.append(raw[n - 1].split("//", 1)[1])
    k = n - 2
    # A declaration of a group (lines of the same form, one after another):
    # the group's comment stands above its first line.
    first_word = (raw[n - 1].split() or [""])[0]
    while (k >= 0 and n - 2 - k < 3 and raw[k].strip().endswith(";") and not raw[k].strip().startswith("//")
           and (raw[k].split() or [""])[0] == first_word):
        k -= 1
    while k >= 0 and raw[k].strip().startswith("//"):
        texts.append(raw[k].strip()[2:])
        k -= 1
    return " ".join(texts)


def files_under(top, folder):
    base = os.path.join(top, folder)
    for root, dirs, files in os.walk(base):
        dirs.sort()
        for f in sorted(files):
            if f.endswith(SOURCE_ENDINGS):
                path = os.path.join(root, f)
                yield os.path.relpath(path, top).replace(os.sep, "/"), path


def upper_layers(top):
    """app and the layers that use it, directly or through others."""
    uses = {}
    with open(os.path.join(top, "src", "layers.txt"), encoding="utf-8") as fh:
        for line in fh:
            line = line.split("#", 1)[0].strip()
            if ":" in line:
                name, below = line.split(":", 1)
                uses[name.strip()] = below.split()

    def reaches_app(name, seen=()):
        return name == "app" or any(b not in seen and reaches_app(b, seen + (name,)) for b in uses.get(name, []))

    return sorted(n for n in uses if reaches_app(n))


def in_layers(rel, layers):
    path = rel[len("src/"):]
    best = max((l for l in layers if path == l or path.startswith(l + "/")), key=len, default=None)
    # A file of a lower layer nested inside an upper layer's folder keeps its own layer.
    return best is not None


def definitions(rel, lines):
    """(name, qualified, line) of the functions a .cpp file defines at the start of a line."""
    out = []
    stack = []  # "ns", "anon" or "other" for every open brace
    for n, line in enumerate(lines, 1):
        at_namespace_scope = all(kind == "ns" for kind in stack)
        m = DEFINITION.match(line) if at_namespace_scope and not line.startswith((" ", "\t")) else None
        if m:
            name = m.group(2)
            head = line[: m.start(1)]
            qualified = m.group(1)
            constructor = qualified and qualified.rstrip(":").split("::")[-1] == name
            if (name not in KEYWORDS and not name.startswith(("~", "operator")) and not constructor
                    and (qualified or head.strip()) and body_follows(lines, n)):
                out.append((name, qualified + name, n))
        namespace = re.match(r"^\s*(?:inline\s+)?namespace\b\s*([\w:]*)\s*\{", line)
        first = True
        for c in line:
            if c == "{":
                stack.append(("anon" if not namespace.group(1) else "ns") if namespace and first else "other")
                first = False
            elif c == "}" and stack:
                stack.pop()
    return out


def body_follows(lines, n):
    """True when the head at line n is a definition: "{" (or a try block) before any ";"."""
    text = " ".join(lines[n - 1:n + 12])
    close = matching_paren(text, text.index("("))
    if close < 0:
        return False
    rest = text[close + 1:]
    for c in rest:
        if c == "{":
            return True
        if c == ";":
            return False
    return False


def matching_paren(text, start):
    depth = 0
    for i in range(start, len(text)):
        if text[i] == "(":
            depth += 1
        elif text[i] == ")":
            depth -= 1
            if depth == 0:
                return i
    return -1


def is_declaration(line, start):
    """True when the name at start is declared here (a type, and nothing but words, before it)."""
    before = line[:start].strip()
    if not before or before.endswith(("=", "(", ",", ".", "->", "!", "&&", "||", "?", ":", "<", "+", "-", "return",
                                      "{", ";")):
        return False
    if re.search(r"\breturn\b|[=.(]|->", before):
        return False
    words = IDENT.findall(before)
    return bool(words) and (words[-1] not in KEYWORDS)


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    layers = upper_layers(top)
    raw = {}
    src, tests = {}, {}
    for rel, path in files_under(top, "src"):
        src[rel], raw[rel] = read_lines(path)
    for rel, path in files_under(top, "tests"):
        if "/fixtures/" not in rel:
            tests[rel] = read_lines(path)[0]
    defined = {}  # name -> [(file, line)]
    for rel, lines in src.items():
        if rel.endswith(".cpp") and in_layers(rel, layers):
            for name, _, n in definitions(rel, lines):
                defined.setdefault(name, []).append((rel, n))
    # Methods the framework or a base class calls: declared override or final.
    overridden = set()
    for rel, lines in src.items():
        for line in lines:
            for m in re.finditer(r"\b(\w+)\s*\([^;{]*\)\s*(?:const\s*)?(?:noexcept\s*)?(?:override|final)\b", line):
                overridden.add(m.group(1))
    wanted = set(defined) - overridden
    # A seam, whose comment says that tests call it, is no fault.
    for name, places in defined.items():
        for rel, n in places:
            if SEAM.search(comment_above(raw[rel], n)):
                wanted.discard(name)
    in_src, in_tests, seams = set(), set(), set()
    for store, found in ((src, in_src), (tests, in_tests)):
        for rel, lines in store.items():
            for n, line in enumerate(lines, 1):
                for m in IDENT.finditer(line):
                    name = m.group(0)
                    if name not in wanted or name in found:
                        continue
                    if store is src and ((rel, n) in defined[name] or is_declaration(line, m.start())):
                        if SEAM.search(comment_above(raw[rel], n)):
                            seams.add(name)
                        continue
                    found.add(name)
    wanted -= seams
    allowed = {}
    listing = os.path.join(top, "tools", "reach_allowlist.txt")
    if os.path.exists(listing):
        with open(listing, encoding="utf-8") as fh:
            for k, line in enumerate(fh, 1):
                body = line.split("#", 1)[0].strip()
                if body:
                    allowed[body] = k
    faults = []
    for name in sorted(wanted):
        only_tests = name not in in_src and name in in_tests
        if only_tests and name not in allowed:
            for rel, n in defined[name]:
                faults.append(f"{rel}:{n}: '{name}' is called only by tests")
        elif name in allowed and name in in_src:
            faults.append(f"tools/reach_allowlist.txt:{allowed[name]}: '{name}' is reached by the program now: "
                          f"drop it from the list")
    for name, k in sorted(allowed.items()):
        if name not in wanted:
            faults.append(f"tools/reach_allowlist.txt:{k}: '{name}' is not defined in the upper layers")
    for fault in faults:
        print(fault)
    print(f"reach check: {len(faults)} fault(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
