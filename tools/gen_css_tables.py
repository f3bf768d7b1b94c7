#!/usr/bin/env python3
"""Writes src/engine/generated/CssTables.inc, the CSS checker's tables.

Sources: the current mdn-data package from npm, and css-tree's patch of it
(data/patch.json: SVG syntaxes, legacy and vendor keywords, newer types).
The output is committed: the build never needs this script or the packages.
To regenerate, install the packages (scripts/install-deps puts them in
build/reference-npm) or give their folders, then run the script:

    npm install --prefix build/reference-npm mdn-data csstree-validator
    tools/gen_css_tables.py [node_modules folder]

css-tree pins an older mdn-data of its own (css-tree/node_modules/mdn-data);
where the current mdn-data changed a syntax that the patch replaces, both
are kept as alternatives, so that neither source's valid values are lost.

A few names newer than the package (at-rules, pseudo-classes, pseudo-elements
and properties browsers ship today) are listed below as gaps, with their
syntax where the matcher should check it.
"""
import json
import re
import os
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
MODULES = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "reference-npm", "node_modules")
SRC = os.path.join(MODULES, "mdn-data")
CSS_TREE = os.path.join(MODULES, "css-tree")
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "engine", "generated", "CssTables.inc")

GAP_AT_RULES = ["@container", "@scope", "@starting-style", "@font-palette-values", "@position-try",
                "@view-transition", "@counter-style", "@layer", "@property"]
GAP_PSEUDO_CLASSES = {
    "autofill": "", "modal": "", "open": "", "popover-open": "", "state()": ":state( <custom-ident> )",
    "user-invalid": "", "user-valid": "", "focus-visible": "", "any-link": "", "defined": "",
    "host": "", "host()": ":host( <compound-selector> )", "host-context()": ":host-context( <compound-selector> )",
    "nth-child()": "", "nth-last-child()": "", "nth-of-type()": "", "nth-last-of-type()": "",
    # WebKit's scrollbar states, written after its "::-webkit-scrollbar-*" pseudo-elements
    "horizontal": "", "vertical": "", "decrement": "", "increment": "", "start": "", "end": "",
    "double-button": "", "single-button": "", "no-button": "", "corner-present": "", "window-inactive": "",
    # Selectors 4 names older mdn-data listed, which the editor's hints offer
    "nth-col": ":nth-col", "nth-last-col": ":nth-last-col",
    "nth-col()": ":nth-col( <an-plus-b> )", "nth-last-col()": ":nth-last-col( <an-plus-b> )",
}
GAP_PSEUDO_ELEMENTS = {"file-selector-button": "", "view-transition": "", "highlight()": "::highlight( <custom-ident> )",
                       "part()": "::part( <ident>+ )", "slotted()": "::slotted( <compound-selector> )"}
# Properties browsers ship that the package does not describe yet; no syntax: never value-checked.
GAP_PROPERTIES = ["container", "container-name", "container-type", "text-wrap", "text-wrap-mode",
                  "text-wrap-style", "anchor-name", "position-anchor", "view-transition-name",
                  "content-visibility", "field-sizing", "interpolate-size", "white-space-collapse",
                  "transition-behavior", "font-palette", "animation-composition", "animation-range",
                  "animation-timeline", "timeline-scope", "view-timeline", "scroll-timeline", "zoom"]
# Properties older mdn-data described and the editor's hints still offer: syntax, initial value.
GAP_PROPERTY_ROWS = {"input-security": ("auto | none", "auto")}
# Alternatives newer than the package: a function without a syntax of its own
# is never judged, so these only keep valid modern values from being reported.
GAP_SYNTAX_ALTERNATIVES = {
    "color": "<system-color> | <oklab()> | <oklch()> | <color()> | <color-mix()> | <light-dark()>",
}
# Value types the package names but leaves to prose: the matcher's built-ins
# read them, so no syntax is generated for them.
BUILTIN_TYPES = {"length", "percentage", "number", "integer", "angle", "time", "frequency", "resolution",
                 "flex", "string", "url", "ident", "custom-ident", "dashed-ident", "hex-color",
                 "system-color", "dimension", "length-percentage", "custom-property-name",
                 "declaration-value", "any-value", "zero", "unicode-range"}


def load(name, src=None):
    with open(os.path.join(src or SRC, "css", name), encoding="utf-8") as f:
        return json.load(f)


EXTEND = re.compile(r"^\s*\|\s*")


def patched(current, pinned, patch):
    """Applies css-tree's patch of a name -> syntax table as css-tree does,
    keeping the current syntax beside a replacement made for an older one."""
    out = dict(current)
    for key, entry in patch.items():
        syntax = entry.get("syntax") if isinstance(entry, dict) else entry
        if not syntax:
            continue
        if key not in out:
            out[key] = EXTEND.sub("", syntax)
        elif EXTEND.match(syntax):
            out[key] = out[key] + " " + syntax.strip()
        elif key in pinned and pinned[key] != out[key]:
            out[key] = out[key] + " | " + syntax
        else:
            out[key] = syntax
    return out


def syntax_of(table):
    return {k: " ".join((v.get("syntax", "") if isinstance(v, dict) else v).split()) for k, v in table.items()}


def clean(s):
    return " ".join(re.sub(r"/\*.*?\*/", " ", s).split())


def cstr(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"').replace("\n", " ") + '"'


def initial_text(v):
    if isinstance(v, list):
        return "as each of " + ", ".join(v)
    return v or ""


def main():
    with open(os.path.join(SRC, "package.json"), encoding="utf-8") as f:
        version = json.load(f)["version"]
    props = load("properties.json")
    syntaxes = load("syntaxes.json")
    at_rules = load("at-rules.json")
    selectors = load("selectors.json")
    if os.path.exists(os.path.join(SRC, "css", "functions.json")):
        for name, fn in load("functions.json").items():
            syntaxes.setdefault(name, fn)
    pinned_src = os.path.join(CSS_TREE, "node_modules", "mdn-data")
    if not os.path.isdir(pinned_src):
        pinned_src = SRC
    with open(os.path.join(CSS_TREE, "data", "patch.json"), encoding="utf-8") as f:
        patch = json.load(f)
    with open(os.path.join(CSS_TREE, "package.json"), encoding="utf-8") as f:
        css_tree_version = json.load(f)["version"]

    prop_syntax = patched(syntax_of({k: v for k, v in props.items() if k != "--*"}),
                          syntax_of(load("properties.json", pinned_src)), patch.get("properties", {}))
    prop_rows = {}
    for name, syntax in prop_syntax.items():
        prop_rows[name] = (" ".join(syntax.split()), initial_text(props.get(name, {}).get("initial")))
    for name in GAP_PROPERTIES:
        prop_rows.setdefault(name, ("", ""))
    for name, row in GAP_PROPERTY_ROWS.items():
        prop_rows.setdefault(name, row)

    syntax_rows = {}
    for name, syntax in patched(syntax_of(syntaxes), syntax_of(load("syntaxes.json", pinned_src)),
                                patch.get("types", {})).items():
        if name in BUILTIN_TYPES:
            continue
        syntax_rows[name] = " ".join(syntax.split())
    for name, extra in GAP_SYNTAX_ALTERNATIVES.items():
        syntax_rows[name] += " | " + extra

    at_rows = {}
    descriptor_rows = {}
    for name, a in at_rules.items():
        at_rows[name[1:]] = " ".join(a.get("syntax", "").split())
        for d, dv in a.get("descriptors", {}).items():
            descriptor_rows[name[1:] + "/" + d] = " ".join(dv.get("syntax", "").split())
    for name, a in patch.get("atrules", {}).items():
        if a is None:
            continue
        at_rows.setdefault(name, "")
        for d, dv in (a.get("descriptors") or {}).items():
            syntax = dv if isinstance(dv, str) else dv.get("syntax", "")
            key = name + "/" + d
            if key in descriptor_rows and EXTEND.match(syntax):
                descriptor_rows[key] += " " + syntax.strip()
            elif key in descriptor_rows and descriptor_rows[key] and descriptor_rows[key] != syntax:
                descriptor_rows[key] += " | " + syntax
            else:
                descriptor_rows[key] = " ".join(EXTEND.sub("", syntax).split())
    for name in GAP_AT_RULES:
        at_rows.setdefault(name[1:], "")

    classes, elements = {}, {}
    for name, s in selectors.items():
        if not name.startswith(":"):
            continue
        syntax = clean(s.get("syntax", ""))
        functional = "(" in syntax
        if name.startswith("::"):
            key = name[2:].rstrip("()") + ("()" if functional else "")
            elements[key] = syntax
        else:
            key = name[1:].rstrip("()") + ("()" if functional else "")
            classes[key] = syntax
    for k, v in GAP_PSEUDO_CLASSES.items():
        if k not in classes or (v and not classes[k]):
            classes[k] = v
    for k, v in GAP_PSEUDO_ELEMENTS.items():
        if k not in elements or (v and not elements[k]):
            elements[k] = v
    # ':picture-in-picture' is listed with the pseudo-elements' group; it is a class
    classes.pop("picture-in-picture", None)

    out = []
    out.append("// Generated by tools/gen_css_tables.py from mdn-data %s and css-tree %s: do not edit."
               % (version, css_tree_version))
    out.append("// Each table is sorted by name (byte order) for binary search.")
    out.append("#define QV_CSS_TABLES_SOURCE \"mdn-data %s\"" % version)

    def table(var, rows, cols):
        out.append("static const %s %s[] = {" % (cols, var))
        for k in sorted(rows):
            v = rows[k]
            if isinstance(v, tuple):
                out.append("    {%s, %s}," % (cstr(k), ", ".join(cstr(x) for x in v)))
            else:
                out.append("    {%s, %s}," % (cstr(k), cstr(v)))
        out.append("};")

    table("kCssProperties", prop_rows, "CssPropertyRow")
    table("kCssSyntaxes", syntax_rows, "CssNamedRow")
    table("kCssAtRules", at_rows, "CssNamedRow")
    table("kCssDescriptors", descriptor_rows, "CssNamedRow")
    table("kCssPseudoClasses", classes, "CssNamedRow")
    table("kCssPseudoElements", elements, "CssNamedRow")
    with open(OUT, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
