#!/usr/bin/env python3
"""Writes src/engine/generated/CssTables.inc, the CSS checker's tables.

Source: the mdn-data package (Debian's node-mdn-data, read from
/usr/share/nodejs/mdn-data, or a folder given as the first argument).  The
output is committed: the build never needs this script or the package.

    tools/gen_css_tables.py [mdn-data folder]

A few names newer than the package (at-rules, pseudo-classes, pseudo-elements
and properties browsers ship today) are listed below as gaps, with their
syntax where the matcher should check it.
"""
import json
import re
import os
import sys

SRC = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/nodejs/mdn-data"
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "engine", "generated", "CssTables.inc")

GAP_AT_RULES = ["@container", "@scope", "@starting-style", "@font-palette-values", "@position-try",
                "@view-transition", "@counter-style", "@layer", "@property"]
GAP_PSEUDO_CLASSES = {
    "autofill": "", "modal": "", "open": "", "popover-open": "", "state()": ":state( <custom-ident> )",
    "user-invalid": "", "user-valid": "", "focus-visible": "", "any-link": "", "defined": "",
    "host": "", "host()": ":host( <compound-selector> )", "host-context()": ":host-context( <compound-selector> )",
    "nth-child()": "", "nth-last-child()": "", "nth-of-type()": "", "nth-last-of-type()": "",
}
GAP_PSEUDO_ELEMENTS = {"file-selector-button": "", "view-transition": "", "highlight()": "::highlight( <custom-ident> )",
                       "part()": "::part( <ident>+ )", "slotted()": "::slotted( <compound-selector> )"}
# Properties browsers ship that the package does not describe yet; no syntax: never value-checked.
GAP_PROPERTIES = ["container", "container-name", "container-type", "text-wrap", "text-wrap-mode",
                  "text-wrap-style", "anchor-name", "position-anchor", "view-transition-name",
                  "content-visibility", "field-sizing", "interpolate-size", "white-space-collapse",
                  "transition-behavior", "font-palette", "animation-composition", "animation-range",
                  "animation-timeline", "timeline-scope", "view-timeline", "scroll-timeline", "zoom"]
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


def load(name):
    with open(os.path.join(SRC, "css", name), encoding="utf-8") as f:
        return json.load(f)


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

    prop_rows = {}
    for name, p in props.items():
        if name == "--*":
            continue
        prop_rows[name] = (" ".join(p.get("syntax", "").split()), initial_text(p.get("initial")))
    for name in GAP_PROPERTIES:
        prop_rows.setdefault(name, ("", ""))

    syntax_rows = {}
    for name, s in syntaxes.items():
        if name in BUILTIN_TYPES:
            continue
        syntax_rows[name] = " ".join(s["syntax"].split())
    for name, extra in GAP_SYNTAX_ALTERNATIVES.items():
        syntax_rows[name] += " | " + extra

    at_rows = {}
    descriptor_rows = {}
    for name, a in at_rules.items():
        at_rows[name[1:]] = " ".join(a.get("syntax", "").split())
        for d, dv in a.get("descriptors", {}).items():
            descriptor_rows[name[1:] + "/" + d] = " ".join(dv.get("syntax", "").split())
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
    out.append("// Generated by tools/gen_css_tables.py from mdn-data %s: do not edit." % version)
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
