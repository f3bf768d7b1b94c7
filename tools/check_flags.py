#!/usr/bin/env python3
"""Fails when a flag bit or an engine id is written as a bare number or a local copy.

Every bit of the settings flag words is named once, in its record's header
(interfaceclass.h, prgconfigclass.h, BatchWizClass.h); every engine property
id and bit once, in src/engine/include/qv_engine_abi.h.  This check reports:
  - a numeric mask applied to a named settings flag word (`Flags4 & 0x800000`,
    `Flags2V45 |= 0x10u | 0x40u`, a table row `Word::Flags3, 0x40`);
  - a file-local `k...` constant applied to such a word in place of the
    header's name;
  - an engine export call whose id or mask argument is a number or a
    file-local `k...` constant (a mask of 0 reads the whole word);
  - a `k...` constant declared with a number whose comment says it is a bit
    of a settings word or of an engine id.
Usage: check_flags.py <checkout>
"""
import os
import re
import sys

# The flag words of the settings records.  Flags2 is BatchWizClass's second word.
WORDS = ("Flags40", "Flags2V45", "Flags3", "Flags4", "Flags5", "Flags6", "TipFlags", "TipFlags2",
         "TextInserterFlags", "PrintFlags", "Flags2")
# Headers that hold the names; a header may spell its own defaults.
NAME_HOMES = ("src/app/interfaceclass.h", "src/app/prgconfigclass.h", "src/app/BatchWizClass.h",
              "src/engine/include/qv_engine_abi.h")
ABI = "src/engine/include/qv_engine_abi.h"

NUM = r"(?:0[xX][0-9A-Fa-f]+|\d+)[uUlL]*"
LOCAL = r"k[A-Z]\w*"
WORD = r"\b(?:" + "|".join(WORDS) + r")\b"
OPS = r"(?:&=|\|=|\^=|&(?!&)|\|(?!\|)|\^)"
# A word's member access: obj.Flags4, p->Flags4, Bits::..., or the word in a table (W::Flags4).
MEMBER = r"(?:(?:\.|->|::)\s*)"

AFTER = re.compile(MEMBER + WORD + r"\s*" + OPS + r"\s*~?\s*\(*\s*(" + NUM + "|" + LOCAL + r")\b")
BEFORE = re.compile(r"(?<![\w.])(" + NUM + "|" + LOCAL + r")\s*\)*\s*(?:&(?!&)|\|(?!\|)|\^)\s*\(*\s*[\w>.\-]*" + MEMBER + WORD)
# Further operands of an OR list that started on a word: Flags2V45 &= ~(0x10u | 0x40u).
CHAIN = re.compile(MEMBER + WORD + r"\s*" + OPS + r"\s*~?\s*\(*([^;{}]*)")
# The options dialog's table names the editor settings' word Options40.
TABLE = re.compile(r"::\s*(?:" + WORD + r"|\bOptions40\b)\s*,\s*(" + NUM + r")\b")
# A second name for a settings bit, spelled after its word (FLAGS4_..., KY_FLAGS40_...).
COPY = re.compile(r"\bconstexpr\s+[\w:]+\s+((?:KY_)?(?:FLAGS(?:40|2V45|3|4|5|6)|TIPFLAGS2?)_\w+)\s*=\s*(?:" + NUM + r"|[\w:]+Bits::\w+)")
DECL = re.compile(r"\b(" + LOCAL + r")\s*=\s*(" + NUM + r")\s*[;,]\s*//(.*)$")


def strip(line):
    """The line without string and character literals and without its // comment."""
    line = re.sub(r'u?"(?:[^"\\]|\\.)*"', '""', line)
    line = re.sub(r"u?'(?:[^'\\]|\\.)*'", "''", line)
    return line.split("//", 1)[0]


def read_abi(top):
    """Exports with the positions of their id and mask parameters, and the id values."""
    text = open(os.path.join(top, ABI), encoding="utf-8").read()
    calls = {}
    for m in re.finditer(r"X\((\w+),\s*[^,]+,\s*\(([^)]*)\)\)", text):
        params = [p.strip().split()[-1].lstrip("*") if p.strip() else "" for p in m.group(2).split(",")]
        calls[m.group(1)] = (params.index("id") if "id" in params else None,
                             params.index("mask") if "mask" in params else None)
    ids = set()
    for m in re.finditer(r"\b(QVE_\w+)\s*=\s*(\d{4,5})\b", text):
        ids.add(m.group(2))
    return calls, ids


def call_args(text, start):
    """Top-level arguments of the call whose '(' is at start; None when it does not close."""
    depth, args, cur = 0, [], ""
    for ch in text[start:]:
        if ch == "(":
            depth += 1
            if depth == 1:
                continue
        elif ch == ")":
            depth -= 1
            if depth == 0:
                args.append(cur.strip())
                return args
        if ch == "," and depth == 1:
            args.append(cur.strip())
            cur = ""
        else:
            cur += ch
    return None


def bare(arg, allow_zero):
    arg = re.sub(r"^(?:u?int32_t|uint32_t|static_cast<\w+>)\s*\((.*)\)$", r"\1", arg.strip())
    if re.fullmatch(NUM, arg):
        return not (allow_zero and int(re.sub(r"[uUlL]+$", "", arg), 0) == 0)
    return re.fullmatch(LOCAL, arg) is not None or re.search(r"(?:^|\|)\s*" + NUM + r"\s*(?:\||$)", arg) is not None


def check_file(path, rel, calls, ids, faults):
    lines = open(path, encoding="utf-8", errors="replace").read().split("\n")
    code = [strip(l) for l in lines]
    home = rel in NAME_HOMES
    for n, line in enumerate(code, 1):
        if not home:
            for rx in (AFTER, BEFORE, TABLE):
                for m in rx.finditer(line):
                    faults.append(f"{rel}:{n}: '{m.group(1)}' applied to a settings flag word; use its name")
            for m in CHAIN.finditer(line):
                for extra in re.findall(r"\|\s*\(*\s*(" + NUM + "|" + LOCAL + r")\b", m.group(1)):
                    faults.append(f"{rel}:{n}: '{extra}' applied to a settings flag word; use its name")
        for m in COPY.finditer(line):
            if not home:
                faults.append(f"{rel}:{n}: '{m.group(1)}' copies a settings bit; use the header's name")
        d = DECL.search(lines[n - 1])
        if d and not home:
            comment = d.group(3)
            if re.search(WORD + r"|\bQVE_\w+|\bof (?:option|flag) word\b", comment) or any(
                    re.search(r"\b" + i + r"\b", comment) for i in ids):
                faults.append(f"{rel}:{n}: '{d.group(1)}' copies a named bit or id; use the header's name")
    if rel == ABI:
        return
    text = "\n".join(code)
    starts = [0]
    for l in code:
        starts.append(starts[-1] + len(l) + 1)
    for m in re.finditer(r"\b(" + "|".join(map(re.escape, calls)) + r")\s*\(", text):
        id_at, mask_at = calls[m.group(1)]
        args = call_args(text, m.end() - 1)
        if not args:
            continue
        n = next(i for i, s in enumerate(starts) if s > m.start())
        # A number that is no id at all (a test of refusal) is not a copy.
        if id_at is not None and id_at < len(args) and bare(args[id_at], False) and (
                not re.fullmatch(NUM, args[id_at]) or re.sub(r"[uUlL]+$", "", args[id_at]) in ids):
            faults.append(f"{rel}:{n}: {m.group(1)} with id '{args[id_at]}'; use its QVE_ name")
        # Numbered flags (QVE_CFG_FLAG_SET) pass the flag's number as the mask;
        # a refused id takes any mask.
        numbered = id_at is not None and id_at < len(args) and (
            args[id_at].endswith("QVE_CFG_FLAG_SET") or
            (re.fullmatch(NUM, args[id_at]) is not None and re.sub(r"[uUlL]+$", "", args[id_at]) not in ids))
        if mask_at is not None and mask_at < len(args) and not numbered and bare(args[mask_at], True):
            faults.append(f"{rel}:{n}: {m.group(1)} with mask '{args[mask_at]}'; use its QVE_ name")


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    calls, ids = read_abi(top)
    faults = []
    for root in ("src", "tests", "bench"):
        for folder, dirs, files in os.walk(os.path.join(top, root)):
            dirs[:] = [d for d in dirs if d != "fixtures"]
            for f in files:
                if not f.endswith((".h", ".hpp", ".cpp", ".c", ".inc")):
                    continue
                path = os.path.join(folder, f)
                rel = os.path.relpath(path, top).replace(os.sep, "/")
                check_file(path, rel, calls, ids, faults)
    for fault in sorted(set(faults)):
        print(fault)
    print(f"flag check: {len(set(faults))} bare flag number(s) or copied name(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
