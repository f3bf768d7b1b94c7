#!/usr/bin/env python3
"""Writes the five default inserter files into data/inserters/.

    tools/gen_inserters.py [output folder]

The HTML file takes its elements, their descriptions and which are void
from the engine's element table (src/engine/EngineHtmlElements.cpp), grouped
by the sections below, and each element's own attributes from
html-element-attributes when that npm package is installed; the CSS file takes mdn-data's standard properties by
group (the package the engine's CSS tables were generated from, read from
$MDN_DATA, by default /usr/share/nodejs/mdn-data) that the engine's tables also list, and the
functions, at-rules, pseudo-classes and pseudo-elements of those tables
(src/engine/generated/CssTables.inc); the user file comes from the example
below; the JavaScript
file lists the built-ins' methods as the installed node reports them
(Object.getOwnPropertyNames), the PHP file the functions of a fixed list of
extensions as the installed php-cli reports them (get_extension_funcs), each
with its reflection signature as hint.  Without node or php the file keeps
its snippets only.  Every file begins with a comment naming this generator
and the versions it read.  The output is committed: the build needs none of
these tools.
"""
import json
import os
import re
import subprocess
import sys
from xml.sax.saxutils import quoteattr

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MDN = os.environ.get("MDN_DATA") or "/usr/share/nodejs/mdn-data"
HTML_ELEMENT_ATTRIBUTES_VERSION = "3.5.0"


def engine_elements():
    """The engine's element table: name -> (void, description)."""
    with open(os.path.join(TOP, "src", "engine", "EngineHtmlElements.cpp"), encoding="utf-8") as f:
        rows = re.findall(r'^\s*\{"([a-z0-9-]+)", (true|false), "([^"]*)"\}', f.read(), re.M)
    return {name: (void == "true", description) for name, void, description in rows}


def engine_css_tables():
    """The names in each table of the engine's generated CSS tables."""
    with open(os.path.join(TOP, "src", "engine", "generated", "CssTables.inc"), encoding="utf-8") as f:
        text = f.read()
    version = re.search(r"from mdn-data ([0-9.]+)", text).group(1)
    tables = {}
    for name, body in re.findall(r"static const \w+ (k\w+)\[\] = \{(.*?)\n\};", text, re.S):
        tables[name] = dict(re.findall(r'^\s*\{"([^"]+)", "((?:[^"\\]|\\.)*)"', body, re.M))
    return version, tables


def html_element_attributes(versions):
    """Each element's own attributes from html-element-attributes (MIT), read
    with node where the pinned version is installed (npm install -g
    html-element-attributes@3.5.0); without it, no per-element attributes."""
    roots = [os.environ.get("HTML_ELEMENT_ATTRIBUTES", ""), "/usr/share/nodejs/html-element-attributes"]
    try:
        npm_root = subprocess.run(["npm", "root", "-g"], capture_output=True, text=True, check=True).stdout.strip()
        roots.append(os.path.join(npm_root, "html-element-attributes"))
    except (OSError, subprocess.CalledProcessError):
        pass
    for root in roots:
        if not root or not os.path.isfile(os.path.join(root, "index.js")):
            continue
        with open(os.path.join(root, "package.json"), encoding="utf-8") as f:
            version = json.load(f)["version"]
        if version != HTML_ELEMENT_ATTRIBUTES_VERSION:
            sys.exit("html-element-attributes %s found in %s; the files come from %s"
                     % (version, root, HTML_ELEMENT_ATTRIBUTES_VERSION))
        script = ("import {htmlElementAttributes as m} from %s; process.stdout.write(JSON.stringify(m))"
                  % json.dumps("file://" + os.path.join(os.path.abspath(root), "index.js")))
        out = subprocess.run(["node", "--input-type=module", "-e", script], capture_output=True, text=True,
                             check=True).stdout
        versions.append("html-element-attributes " + version)
        return json.loads(out)
    return {}


# --- HTML -------------------------------------------------------------------

# The HTML Living Standard's elements by the section that defines them.
HTML_SECTIONS = [
    ("Document", ["html"]),
    ("Metadata", ["head", "title", "base", "link", "meta", "style"]),
    ("Sections", ["body", "article", "section", "nav", "aside", "h1", "h2", "h3", "h4", "h5", "h6", "hgroup",
                  "header", "footer", "address"]),
    ("Grouping", ["p", "hr", "pre", "blockquote", "ol", "ul", "menu", "li", "dl", "dt", "dd", "figure",
                  "figcaption", "main", "search", "div"]),
    ("Text-level", ["a", "em", "strong", "small", "s", "cite", "q", "dfn", "abbr", "ruby", "rt", "rp", "data",
                    "time", "code", "var", "samp", "kbd", "sub", "sup", "i", "b", "u", "mark", "bdi", "bdo", "span",
                    "br", "wbr"]),
    ("Edits", ["ins", "del"]),
    ("Embedded", ["picture", "source", "img", "iframe", "embed", "object", "video", "audio", "track", "map",
                  "area"]),
    ("Tables", ["table", "caption", "colgroup", "col", "tbody", "thead", "tfoot", "tr", "td", "th"]),
    ("Forms", ["form", "label", "input", "button", "select", "datalist", "optgroup", "option", "textarea",
               "output", "progress", "meter", "fieldset", "legend"]),
    ("Interactive", ["details", "summary", "dialog"]),
    ("Scripting", ["script", "noscript", "template", "slot", "canvas"]),
]
# The attribute an element is rarely written without.
MAIN_ATTRIBUTE = {"a": "href", "img": "src", "link": "href", "script": "src", "form": "action", "input": "type",
                  "iframe": "src", "label": "for", "meta": "name", "source": "src", "track": "src",
                  "embed": "src", "object": "data", "area": "href", "base": "href", "button": "type",
                  "time": "datetime", "data": "value", "col": "span", "td": "colspan", "th": "scope"}
GLOBAL_ATTRIBUTES = ["accesskey", "autocapitalize", "autofocus", "class", "contenteditable", "dir", "draggable",
                     "enterkeyhint", "hidden", "id", "inert", "inputmode", "is", "itemid", "itemprop", "itemref",
                     "itemscope", "itemtype", "lang", "nonce", "popover", "spellcheck", "style", "tabindex",
                     "title", "translate"]
# Common named references: (name, what it is).
REFERENCES = [("nbsp", "no-break space"), ("amp", "ampersand"), ("lt", "less-than sign"),
              ("gt", "greater-than sign"), ("quot", "quotation mark"), ("apos", "apostrophe"),
              ("copy", "copyright sign"), ("reg", "registered sign"), ("trade", "trade mark sign"),
              ("hellip", "horizontal ellipsis"), ("mdash", "em dash"), ("ndash", "en dash"),
              ("lsquo", "left single quotation mark"), ("rsquo", "right single quotation mark"),
              ("ldquo", "left double quotation mark"), ("rdquo", "right double quotation mark"),
              ("laquo", "left-pointing double angle quotation mark"),
              ("raquo", "right-pointing double angle quotation mark"), ("euro", "euro sign"),
              ("pound", "pound sign"), ("yen", "yen sign"), ("cent", "cent sign"), ("sect", "section sign"),
              ("para", "pilcrow sign"), ("middot", "middle dot"), ("bull", "bullet"), ("deg", "degree sign"),
              ("plusmn", "plus-minus sign"), ("times", "multiplication sign"), ("divide", "division sign"),
              ("frac12", "one half"), ("frac14", "one quarter"), ("frac34", "three quarters"),
              ("sup2", "superscript two"), ("micro", "micro sign"), ("larr", "leftwards arrow"),
              ("rarr", "rightwards arrow"), ("uarr", "upwards arrow"), ("darr", "downwards arrow")]
SKELETON = ("<!DOCTYPE html>\\r<html lang=\"en\">\\r<head>\\r\\t<meta charset=\"utf-8\">\\r"
            "<title>|</title>\\r\\b</head>\\r<body>\\r\\t\\r\\b</body>\\r</html>")


def tag(**attributes):
    parts = ["<tag"]
    for name, value in attributes.items():
        parts.append(" %s=%s" % (name, quoteattr(str(value))))
    return "".join(parts) + "/>"


def inserter_items(menu):
    """Edit, reload and close items of an inserter's own menu."""
    return [tag(menu=menu, submenu="Inserter", caption="Edit Configuration", command=1, image=21,
                hint="Open this inserter's configuration file for editing."),
            tag(menu=menu, submenu="Inserter", caption="Reload Configuration", command=2,
                hint="Read this inserter's configuration file again."),
            tag(menu=menu, submenu="Inserter", caption="Close", flags=8, image=1, hint="Close this toolbar.")]


def html_items(versions):
    elements = engine_elements()
    element_attributes = html_element_attributes(versions)
    items = [tag(menu="HTML", caption="Document skeleton", inserttext=SKELETON, flags=2,
                 hint="A minimal HTML document.")]
    for section, names in HTML_SECTIONS:
        for element in names:
            if element not in elements:
                continue
            void, description = elements[element]
            attribute = MAIN_ATTRIBUTE.get(element)
            start = "<%s" % element + (' %s="' % attribute if attribute else "")
            close = '">' if attribute else ">"
            hint = description[:1].upper() + description[1:] + "."
            if void:
                text = start + "|" + close if attribute else start + ">"
                items.append(tag(menu="Elements", submenu=section, caption=element, inserttext=text, flags=0x40,
                                 hint=hint + " No end tag."))
            else:
                text = start + "|" + close + "</%s>" % element if attribute else start + ">|</%s>" % element
                items.append(tag(menu="Elements", submenu=section, caption=element, inserttext=text, hint=hint))
    for attribute in GLOBAL_ATTRIBUTES:
        items.append(tag(menu="Attributes", caption=attribute, inserttext='%s="|"' % attribute, flags=0x80,
                         hint="Global attribute %s" % attribute))
    listed = [element for _, names in HTML_SECTIONS for element in names if element in elements]
    for element in sorted(listed):
        for attribute in element_attributes.get(element, []):
            items.append(tag(menu="Attributes", submenu=element, caption=attribute,
                             inserttext='%s="|"' % attribute, flags=0x80,
                             hint="The %s attribute of %s" % (attribute, element)))
    for name, what in REFERENCES:
        items.append(tag(menu="Characters", caption="&%s;" % name, inserttext="&%s;" % name,
                         hint="%s (Shift inserts the character)" % what))
    return items + inserter_items("HTML")


# --- CSS --------------------------------------------------------------------

def css_items(versions):
    version, tables = engine_css_tables()
    with open(os.path.join(MDN, "package.json"), encoding="utf-8") as f:
        mdn_version = json.load(f)["version"]
    if mdn_version != version:
        sys.exit("mdn-data %s found; the engine's tables come from %s" % (mdn_version, version))
    versions.append("mdn-data " + version)
    with open(os.path.join(MDN, "css", "properties.json"), encoding="utf-8") as f:
        properties = json.load(f)
    known = set(tables["kCssProperties"])
    groups = {}
    for name, p in properties.items():
        if p.get("status") != "standard" or name not in known or name.startswith("-"):
            continue
        group = p.get("groups", ["Other"])[0]
        groups.setdefault(group[4:] if group.startswith("CSS ") else group, []).append(name)
    items = []
    for group in sorted(groups):
        for p in sorted(groups[group]):
            items.append(tag(menu="Properties", submenu=group, caption="%s: |;" % p, inserttext="%s: |;" % p,
                             hint="%css_prop_intro_text%"))
    for f in sorted(n for n in tables["kCssSyntaxes"] if n.endswith("()") and n[0] != "-"):
        items.append(tag(menu="Functions", submenu=f[0].upper(), caption=f, inserttext="%s(|)" % f[:-2],
                         hint="%css_func_intro_text%"))
    for rule in sorted(tables["kCssAtRules"]):
        items.append(tag(menu="At-rules", caption=rule, inserttext="%s |" % rule))
    for menu, key, prefix in (("Pseudo-classes", "kCssPseudoClasses", ":"),
                              ("Pseudo-elements", "kCssPseudoElements", "::")):
        for p, syntax in sorted((n, v) for n, v in tables[key].items() if not n.startswith("-")):
            caption = prefix + p.lstrip(":")
            text = caption[:-1] + "|)" if caption.endswith("()") else caption
            # Names without a syntax in the engine's tables have no description there.
            hint = "%css_func_intro_text%" if syntax else "The %s %s." % (caption, menu[:-2].lower())
            items.append(tag(menu="Selectors", submenu=menu, caption=caption, inserttext=text, hint=hint))
    items.append(tag(menu="Selectors", caption="Rule", inserttext="| {\\r\\t\\r\\b}", hint="A rule block."))
    return items + inserter_items("CSS")


# --- JavaScript ---------------------------------------------------------------

JS_SNIPPETS = [
    ("Statements", "if", "if (|) {\\r\\t\\r\\b}"),
    ("Statements", "if else", "if (|) {\\r\\t\\r\\b} else {\\r\\t\\r\\b}"),
    ("Statements", "for", "for (let i = 0; i < |; i++) {\\r\\t\\r\\b}"),
    ("Statements", "for of", "for (const item of |) {\\r\\t\\r\\b}"),
    ("Statements", "while", "while (|) {\\r\\t\\r\\b}"),
    ("Statements", "switch", "switch (|) {\\rcase :\\r\\tbreak;\\r\\bdefault:\\r}"),
    ("Statements", "try catch", "try {\\r\\t|\\r\\b} catch (error) {\\r\\t\\r\\b}"),
    ("Statements", "function", "function |() {\\r\\t\\r\\b}"),
    ("Statements", "arrow function", "(|) => {\\r\\t\\r\\b}"),
    ("Classes", "class", "class | {\\r\\tconstructor() {\\r\\t\\r\\b}\\r\\b}"),
    ("Classes", "class extends", "class | extends  {\\r\\tconstructor() {\\r\\tsuper();\\r\\b}\\r\\b}"),
    ("Async", "async function", "async function |() {\\r\\t\\r\\b}"),
    ("Async", "await", "await |"),
    ("Async", "fetch JSON", "const response = await fetch(|);\\rconst data = await response.json();"),
    ("Async", "new Promise", "new Promise((resolve, reject) => {\\r\\t|\\r\\b})"),
    ("DOM events", "addEventListener", "addEventListener('|', (event) => {\\r\\t\\r\\b});"),
    ("DOM events", "DOMContentLoaded",
     "document.addEventListener('DOMContentLoaded', () => {\\r\\t|\\r\\b});"),
    ("DOM events", "querySelector", "document.querySelector('|')"),
    ("DOM events", "querySelectorAll", "document.querySelectorAll('|')"),
    ("JSON", "JSON.parse", "JSON.parse(|)"),
    ("JSON", "JSON.stringify", "JSON.stringify(|, null, 2)"),
    ("Timers", "setTimeout", "setTimeout(() => {\\r\\t|\\r\\b}, 1000);"),
    ("Timers", "setInterval", "setInterval(() => {\\r\\t|\\r\\b}, 1000);"),
    ("Script", "<script>", "<script>\\r|\\r</script>"),
]
JS_BUILTINS = ["Object", "Array", "String", "Number", "Math", "JSON", "Promise", "Date", "Map", "Set",
               "RegExp", "Reflect"]
NODE_PROGRAM = r"""
const names = %s;
const out = {version: process.version, builtins: {}};
for (const n of names) {
  const o = globalThis[n];
  const statics = Object.getOwnPropertyNames(o).filter(k => typeof o[k] === 'function').sort();
  const proto = o.prototype ? Object.getOwnPropertyNames(o.prototype)
      .filter(k => k !== 'constructor' && typeof Object.getOwnPropertyDescriptor(o.prototype, k).value === 'function')
      .sort() : [];
  out.builtins[n] = {statics, proto};
}
console.log(JSON.stringify(out));
"""


def run_json(argv):
    import json
    try:
        return json.loads(subprocess.run(argv, check=True, capture_output=True, text=True).stdout)
    except (OSError, subprocess.CalledProcessError, ValueError):
        return None


def js_items(versions):
    items = [tag(menu="Snippets", submenu=g, caption=c, inserttext=t, flags=2) for g, c, t in JS_SNIPPETS]
    import json
    data = run_json(["node", "-e", NODE_PROGRAM % json.dumps(JS_BUILTINS)])
    if data:
        versions.append("node " + data["version"])
        for name in JS_BUILTINS:
            b = data["builtins"][name]
            for m in b["statics"]:
                items.append(tag(menu="Built-ins", submenu=name, caption="%s.%s()" % (name, m),
                                 inserttext="%s.%s(|)" % (name, m), flags=2))
            for m in b["proto"]:
                items.append(tag(menu="Built-ins", submenu=name + "->prototype", caption=".%s()" % m,
                                 inserttext=".%s(|)" % m, flags=2))
    return items + inserter_items("JavaScript")


# --- PHP ----------------------------------------------------------------------

PHP_EXTENSIONS = ["Core", "date", "json", "pcre", "ctype", "filter", "hash"]
PHP_PROGRAM = r"""
$out = ['version' => PHP_VERSION, 'extensions' => []];
foreach (%s as $ext) {
  $funcs = get_extension_funcs($ext) ?: [];
  sort($funcs);
  $list = [];
  foreach ($funcs as $f) {
    $r = new ReflectionFunction($f);
    $params = [];
    foreach ($r->getParameters() as $p) {
      $t = $p->hasType() ? $p->getType() . ' ' : '';
      $params[] = $t . ($p->isVariadic() ? '...' : '') . '$' . $p->getName() . ($p->isOptional() && !$p->isVariadic() ? ' = ?' : '');
    }
    $ret = $r->hasReturnType() ? ': ' . $r->getReturnType() : '';
    $list[] = [$f, $f . '(' . implode(', ', $params) . ')' . $ret];
  }
  $out['extensions'][$ext] = $list;
}
echo json_encode($out);
"""
PHP_CONTROL = [("if", "if (|) {\\r\\t\\r\\b}"), ("if else", "if (|) {\\r\\t\\r\\b} else {\\r\\t\\r\\b}"),
               ("foreach", "foreach (| as $key => $value) {\\r\\t\\r\\b}"),
               ("for", "for ($i = 0; $i < |; $i++) {\\r\\t\\r\\b}"), ("while", "while (|) {\\r\\t\\r\\b}"),
               ("switch", "switch (|) {\\rcase :\\r\\tbreak;\\r\\bdefault:\\r}"),
               ("match", "match (|) {\\r\\tdefault => ,\\r\\b}"),
               ("function", "function |() {\\r\\t\\r\\b}"),
               ("try catch", "try {\\r\\t|\\r\\b} catch (Exception $e) {\\r\\t\\r\\b}")]
PHP_SUPERGLOBALS = ["$_GET", "$_POST", "$_REQUEST", "$_SERVER", "$_SESSION", "$_COOKIE", "$_FILES", "$_ENV",
                    "$GLOBALS"]


def php_items(versions):
    items = [tag(menu="PHP", caption="<?php ?>", inserttext="<?php | ?>", flags=2, hint="A PHP block.")]
    items += [tag(menu="Control", caption=c, inserttext=t, flags=2) for c, t in PHP_CONTROL]
    items += [tag(menu="Superglobals", caption=g, inserttext="%s['|']" % g, flags=2) for g in PHP_SUPERGLOBALS]
    import json
    data = run_json(["php", "-n", "-r", PHP_PROGRAM % json.dumps(PHP_EXTENSIONS).replace('"', "'")])
    if data:
        versions.append("php " + data["version"])
        for ext in PHP_EXTENSIONS:
            for name, signature in data["extensions"].get(ext, []):
                items.append(tag(menu="Functions", submenu=ext, caption=name + "()", inserttext=name + "(|)",
                                 flags=2, hint=signature))
    return items + inserter_items("PHP")


# --- User ---------------------------------------------------------------------

USER_EXAMPLE = """<!--
  Your own inserter.  Every item is a "tag" element; all it says is in attributes:
    menu              the toolbar button that holds the item
    submenu           nested submenus below it, parted by "->" (e.g. "Lists->Ordered")
    caption           what the item shows (default: its text)
    hint              shown while the item is hovered; %css_prop_intro_text% and
                      %css_func_intro_text% bring the engine's CSS descriptions
    inserttext        the text; "|" parts the start text from the end text put
                      around the selection; \\r is a new line, \\t a tab, \\b a backspace
    inserttext2       as inserttext, with macros: %1 document path or URL, %2 the
                      selection's first line as a path, %3 %1 as the site settings map it,
                      %4 file name, %qvl_date%, %qvl_time%, %qvl_date_yyyy-MM-dd%,
                      %qvl_version%, %appdata_qvl%, %NAME% an environment variable, %% a "%"
    prependeachline   text put in front of every selected line
    appendeachline    text put behind every selected line
    shiftprependtext  text put in front when Shift is held
    shellexecute      a program, document or folder to open (macros allowed)
    shellparams       its arguments, parted by blanks, "quoted" when they hold blanks
    shellflags        1: every file a macro names must exist
    flags             1 new line after, 2 keep case, 4 separator, 8 close the toolbar,
                      0x20 keep case in XHTML, 64 " />" in XHTML, 128 blank before, 256 to UTF-8
    image             icon: 1 exit, 2 template, 3 reload, 21 editor, 41 comment
    command           1 edit this file, 2 reload it
-->"""


def user_items():
    return [
        tag(menu="User", caption="Bold", inserttext="<b>|</b>", hint="Encloses the selection in b."),
        tag(menu="User", submenu="Lists", caption="List from lines", inserttext="<ul>\\r|\\r</ul>",
            prependeachline="<li>", appendeachline="</li>", hint="Every selected line becomes a list item."),
        tag(menu="User", submenu="Lists", flags=4),
        tag(menu="User", submenu="Lists", caption="Empty list", inserttext="<ul>\\r\\t<li>|</li>\\r\\b</ul>"),
        tag(menu="User", caption="&nbsp;", inserttext="&nbsp;", shiftprependtext="<!-- space -->",
            hint="No-break space."),
        tag(menu="User", caption="Date stamp", inserttext2="<time>%qvl_date_yyyy-MM-dd%</time>",
            hint="Today's date."),
        tag(menu="User", caption="br", inserttext="<br>", flags=0x40 | 0x80, hint="A line break."),
        tag(menu="User", caption="Open the folder of this document", shellexecute="%1", shellflags=1,
            hint="Opens the current document through the desktop."),
    ] + inserter_items("User")


# --- output -------------------------------------------------------------------

def write(folder, name, items, versions, preamble=""):
    sources = ", ".join(["tools/gen_inserters.py"] + versions)
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             "<!-- Generated by %s. Edit freely: the program never overwrites this file once it is yours. -->"
             % sources]
    if preamble:
        lines.append(preamble)
    lines.append("<pmqtaginserterconfiguration>")
    lines += ["  " + item for item in items]
    lines.append("</pmqtaginserterconfiguration>")
    with open(os.path.join(folder, name), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, "data", "inserters")
    os.makedirs(folder, exist_ok=True)
    html_versions = []
    write(folder, "taginsertercfg.txt", html_items(html_versions), html_versions)
    css_versions = []
    write(folder, "cssinsertercfg.txt", css_items(css_versions), css_versions)
    js_versions, php_versions = [], []
    write(folder, "javascriptinsertercfg.txt", js_items(js_versions), js_versions)
    write(folder, "phpinsertercfg.txt", php_items(php_versions), php_versions)
    write(folder, "userinsertercfg.txt", user_items(), [], USER_EXAMPLE)


if __name__ == "__main__":
    main()
