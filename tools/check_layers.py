#!/usr/bin/env python3
"""Fails when a source file includes a layer that is not below its own.

Reads the layer table in src/layers.txt. A file under src/<layer>/ (or its
tests under tests/<layer>/) may include its own layer and every layer the
table puts below it, transitively. Includes are the quoted ones that name a
folder ("base/StrStore.h"); system headers and a test's own local headers
are not layers and are not checked.
Usage: check_layers.py <checkout>
"""
import os
import re
import sys


def read_table(path):
    below = {}
    for line in open(path, encoding="utf-8"):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        name, _, deps = line.partition(":")
        below[name.strip()] = deps.split()
    return below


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


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    below = read_table(os.path.join(top, "src", "layers.txt"))
    faults = []
    for root in ("src", "tests"):
        for folder, _, files in os.walk(os.path.join(top, root)):
            for f in files:
                if not f.endswith((".h", ".hpp", ".cpp", ".c", ".inc")):
                    continue
                path = os.path.join(folder, f)
                rel = os.path.relpath(path, os.path.join(top, root)).replace(os.sep, "/")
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
    for fault in sorted(faults):
        print(fault)
    print(f"layer check: {len(faults)} upward include(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
