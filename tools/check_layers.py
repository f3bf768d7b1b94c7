#!/usr/bin/env python3
"""Fails when a source file includes a layer that is not below its own, or
when a class declared in one layer has members defined in another.

Reads the layer table in src/layers.txt. A file under src/<layer>/ (or its
tests under tests/<layer>/) may include its own layer and every layer the
table puts below it, transitively. Includes are the quoted ones that name a
folder ("base/StrStore.h"); system headers and a test's own local headers
are not layers and are not checked.

A class declared at the top level of a file under src/ has its out-of-line
member functions ("Type name::member(" at the start of a line) defined in
that file's layer: defining them above would make the lower layer's
library depend on the upper one.  A class name declared in more than one
layer is left alone, as it is not clear which one a definition belongs to.
A "members <class>: <layer>..." line of the table names the layers allowed
to define members of a class declared below them.
Usage: check_layers.py <checkout>
"""
import os
import re
import sys


def read_table(path):
    """The layers with the layers directly below each, and the allowed member splits."""
    below, splits = {}, {}
    for line in open(path, encoding="utf-8"):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        name, _, deps = line.partition(":")
        if name.startswith("members "):
            splits[name.split()[1]] = set(deps.split())
        else:
            below[name.strip()] = deps.split()
    return below, splits


def closure(below, layer, seen=None):
    seen = set() if seen is None else seen
    for dep in below[layer]:
        if dep not in seen:
            seen.add(dep)
            closure(below, dep, seen)
    return seen


def layer_of(below, relpath):
    """The longest layer name that prefixes relpath (engine/include before engine)."""
    best = None
    for name in below:
        if relpath == name or relpath.startswith(name + "/"):
            if best is None or len(name) > len(best):
                best = name
    return best


INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# A class or struct with its body, at the top level of a header (not a forward declaration).
CLASS = re.compile(r"^(?:class|struct)\s+(?:\w+\s+)?(\w+)(?:\s+final)?\s*(?::[^:;][^;]*)?(?:\{.*)?$")
# An out-of-line member function definition at the start of a line: the
# qualified name comes before any '=' or '(' of the line.
MEMBER = re.compile(r"^[^=(/#\s}][^=(]*?\b((?:\w+::)+)(~?\w+)\s*\(")


def source_files(top, root):
    for folder, _, files in os.walk(os.path.join(top, root)):
        for f in files:
            if f.endswith((".h", ".hpp", ".cpp", ".c", ".inc")):
                path = os.path.join(folder, f)
                yield path, os.path.relpath(path, os.path.join(top, root)).replace(os.sep, "/")


def class_layers(top, below):
    """Each class name declared under src/ and the layers declaring it."""
    layers = {}
    for path, rel in source_files(top, "src"):
        own = layer_of(below, rel)
        if own is None:
            continue
        for line in open(path, encoding="utf-8", errors="replace"):
            m = CLASS.match(line.rstrip())
            if m and not line.rstrip().endswith(";"):
                layers.setdefault(m.group(1), set()).add(own)
    return layers


def member_faults(top, below, splits):
    declared = class_layers(top, below)
    faults = []
    for path, rel in source_files(top, "src"):
        own = layer_of(below, rel)
        if own is None:
            continue
        for n, line in enumerate(open(path, encoding="utf-8", errors="replace"), 1):
            m = MEMBER.match(line)
            if not m or line.rstrip().endswith(";"):
                continue
            # The outermost class of the qualified name owns the member (namespaces are skipped).
            scopes = m.group(1).split("::")[:-1]
            cls = next((c for c in scopes if c in declared), None)
            if cls is None:
                continue
            home = declared[cls]
            if len(home) != 1 or own in home or own in splits.get(cls, ()):
                continue
            (home,) = home
            faults.append(f"src/{rel}:{n}: layer '{own}' defines '{m.group(1)}{m.group(2)}' of layer '{home}'")
    return faults


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    below, splits = read_table(os.path.join(top, "src", "layers.txt"))
    faults = []
    for root in ("src", "tests"):
        for path, rel in source_files(top, root):
            own = layer_of(below, rel)
            if own is None:
                continue
            allowed = closure(below, own) | {own}
            for n, line in enumerate(open(path, encoding="utf-8", errors="replace"), 1):
                m = INCLUDE.match(line)
                if not m or "/" not in m.group(1):
                    continue
                target = layer_of(below, m.group(1))
                if target is None:
                    continue
                if target not in allowed:
                    faults.append(f"{root}/{rel}:{n}: layer '{own}' includes '{m.group(1)}' of layer '{target}'")
    members = member_faults(top, below, splits)
    for fault in sorted(faults) + sorted(members):
        print(fault)
    print(f"layer check: {len(faults)} upward include(s), {len(members)} member(s) defined outside their layer")
    return 1 if faults or members else 0


if __name__ == "__main__":
    sys.exit(main())
