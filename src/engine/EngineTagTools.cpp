// Tag-level tools over markup text: a small scanner that touches only tag
// names, attribute names and unquoted values, and copies every other unit
// (text, comments, declarations, PHP and ASP blocks, script and style bodies)
// unchanged.
#include "engine/EngineInternal.h"

namespace qve {

namespace {

bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }
bool isAlpha(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
char16_t lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }
char16_t upper(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

bool startsAt(const u16 &t, size_t i, const char16_t *s)
{
    for (size_t k = 0; s[k]; ++k)
        if (i + k >= t.size() || t[i + k] != s[k]) return false;
    return true;
}

// `s` must be in lower case, since only the text's units are folded.
bool startsAtNoCase(const u16 &t, size_t i, const char16_t *s)
{
    for (size_t k = 0; s[k]; ++k)
        if (i + k >= t.size() || lower(t[i + k]) != s[k]) return false;
    return true;
}

// End (exclusive) of a block that starts at i and closes with `close`.
size_t blockEnd(const u16 &t, size_t i, size_t skip, const char16_t *close)
{
    // The search starts after the opener, so the opener's own characters cannot close the block:
    // "<!-->" is still open. An unclosed block runs to the end of the text.
    const size_t at = t.find(close, i + skip);
    return at == u16::npos ? t.size() : at + std::char_traits<char16_t>::length(close);
}

// End (exclusive) of a PHP or ASP block, or a processing instruction, that
// starts at i.
size_t serverBlockEnd(const u16 &t, size_t i)
{
    // The callers have already matched "<?" or "<%", so the unit at i + 1 exists.
    if (t[i + 1] == u'%') return blockEnd(t, i, 2, u"%>");
    const size_t at = phpBlockClose(t, i);
    return at == u16::npos ? t.size() : at + 2;
}

// Walks the text once, with `run` choosing a handler at each '<'. Every handler returns the index
// where scanning resumes, past the one it was given, which keeps the loop moving. What the tool
// changes is decided in copyBlock, emitName, emit and the unquoted-value step of `tag`. The text
// is held by reference and must outlive the scanner, and a scanner serves one run, as its output
// is moved out.
class Scanner {
public:
    Scanner(TagTool tool, const u16 &t) : tool_(tool), t_(t) {}

    u16 run(int64_t &changed)
    {
        out_.reserve(t_.size() + 16);
        size_t i = 0;
        while (i < t_.size()) {
            if (t_[i] != u'<') {
                const size_t next = t_.find(u'<', i);
                const size_t end = next == u16::npos ? t_.size() : next;
                out_.append(t_, i, end - i);
                i = end;
                continue;
            }
            // The longer openers are tested before the plain "<!", otherwise a comment such as
            // "<!-- a > b -->" would end at its first '>'.
            if (startsAt(t_, i, u"<!--"))
                i = copyBlock(i, blockEnd(t_, i, 4, u"-->"), true);
            else if (startsAt(t_, i, u"<![CDATA["))
                i = copyBlock(i, blockEnd(t_, i, 9, u"]]>"), true);
            else if (startsAt(t_, i, u"<?") || startsAt(t_, i, u"<%"))
                i = copyBlock(i, serverBlockEnd(t_, i), false);
            else if (startsAt(t_, i, u"<!"))
                i = copyBlock(i, blockEnd(t_, i, 2, u">"), true);
            else if ((i + 1 < t_.size() && isAlpha(t_[i + 1])) ||
                     (i + 2 < t_.size() && t_[i + 1] == u'/' && isAlpha(t_[i + 2])))
                i = tag(i);
            else {
                // A '<' that opens nothing, as in "a < b", is text and stays under every tool,
                // Strip included.
                out_ += t_[i];
                ++i;
            }
        }
        changed = changed_;
        return std::move(out_);
    }

private:
    size_t copyBlock(size_t from, size_t to, bool markup)
    {
        // Strip drops comments, CDATA sections and declarations, while server blocks arrive with
        // `markup` false and are kept.
        if (!(markup && tool_ == TagTool::Strip)) out_.append(t_, from, to - from);
        return to;
    }

    void emitName(size_t from, size_t to)
    {
        if (tool_ == TagTool::Strip) return;
        for (size_t k = from; k < to; ++k)
            out_ += tool_ == TagTool::Lower ? lower(t_[k]) : tool_ == TagTool::Upper ? upper(t_[k]) : t_[k];
    }

    void emit(size_t from, size_t to)
    {
        if (tool_ != TagTool::Strip) out_.append(t_, from, to - from);
    }

    // A PHP or ASP block inside a tag, copied whole; returns its end or `at` when none starts there.
    size_t serverBlock(size_t at)
    {
        if (!startsAt(t_, at, u"<?") && !startsAt(t_, at, u"<%")) return at;
        const size_t e = serverBlockEnd(t_, at);
        // Written through emit, so under Strip a block inside a tag goes with the tag, unlike one
        // standing in the text.
        emit(at, e);
        return e;
    }

    size_t tag(size_t i)
    {
        const size_t n = t_.size();
        emit(i, i + 1);
        ++i;
        // `run` calls this only when a letter, or a '/' and a letter, follows the '<', so these
        // reads stay inside the text.
        const bool endTag = t_[i] == u'/';
        if (endTag) {
            emit(i, i + 1);
            ++i;
        }
        size_t nameStart = i;
        while (i < n && !isSpace(t_[i]) && t_[i] != u'>' && t_[i] != u'/' && t_[i] != u'<')
            ++i;
        emitName(nameStart, i);
        // Folded to lower case so that the script and style test at the end also matches
        // "<SCRIPT>"; what is written out is not affected.
        u16 name;
        for (size_t k = nameStart; k < i; ++k)
            name += lower(t_[k]);
        while (i < n) {
            const char16_t c = t_[i];
            if (c == u'>') {
                emit(i, i + 1);
                ++i;
                break;
            }
            if (isSpace(c) || c == u'/') {
                emit(i, i + 1);
                ++i;
                continue;
            }
            if (c == u'<') {
                const size_t e = serverBlock(i);
                if (e != i) {
                    i = e;
                    continue;
                }
                break; // an unclosed tag: the next '<' starts new markup
            }
            // attribute name
            const size_t an = i;
            // A '/' ends the name only right before '>': "checked/>" gives "checked", while "a/b"
            // remains one name.
            while (i < n && !isSpace(t_[i]) && t_[i] != u'=' && t_[i] != u'>' && t_[i] != u'<' &&
                   !(t_[i] == u'/' && i + 1 < n && t_[i + 1] == u'>'))
                ++i;
            // Nothing was consumed, so one unit is passed on here; without this step the loop
            // would never advance.
            if (i == an) { // a stray '=' or similar
                emit(i, i + 1);
                ++i;
                continue;
            }
            emitName(an, i);
            size_t j = i;
            while (j < n && isSpace(t_[j]))
                ++j;
            // An attribute without a value: `i` stays at the end of the name, so the blanks looked
            // past are written by the next turns of the loop.
            if (j >= n || t_[j] != u'=') continue;
            emit(i, j + 1);
            i = j + 1;
            while (i < n && isSpace(t_[i])) {
                emit(i, i + 1);
                ++i;
            }
            if (i >= n) break;
            if (t_[i] == u'"' || t_[i] == u'\'') {
                // The value ends only at the same quote, so a '>' inside it does not close the
                // tag. With no closing quote the rest of the text is taken as the value.
                const size_t close = t_.find(t_[i], i + 1);
                const size_t e = close == u16::npos ? n : close + 1;
                emit(i, e);
                i = e;
                continue;
            }
            // unquoted value, server blocks inside it included
            const size_t vs = i;
            bool hasDouble = false, hasSingle = false;
            // A '/' belongs to the value, so Quote turns <a href=x/> into <a href="x/">.
            while (i < n && !isSpace(t_[i]) && t_[i] != u'>') {
                if (t_[i] == u'<' && (startsAt(t_, i, u"<?") || startsAt(t_, i, u"<%"))) {
                    // The block is jumped as a unit: its blanks and '>' do not end the value, and
                    // quotes within it do not influence the choice of quote below.
                    i = serverBlockEnd(t_, i);
                    continue;
                }
                if (t_[i] == u'"') hasDouble = true;
                if (t_[i] == u'\'') hasSingle = true;
                ++i;
            }
            // An empty value is left alone, and so is one holding both kinds of quote, since
            // neither could enclose it. Otherwise the quote not in use is taken: it's becomes
            // "it's", and a"b becomes 'a"b'.
            if (tool_ == TagTool::Quote && i > vs && !(hasDouble && hasSingle)) {
                const char16_t q = hasDouble ? u'\'' : u'"';
                out_ += q;
                out_.append(t_, vs, i - vs);
                out_ += q;
                // Only quoted values are counted, so the other tools report 0.
                ++changed_;
            } else {
                emit(vs, i);
            }
        }
        // Raw-text elements: their body is not markup.
        if (!endTag && (name == u"script" || name == u"style")) {
            const char16_t *close = name == u"script" ? u"</script" : u"</style";
            size_t e = i;
            // Stops in front of the end tag, which `run` then handles as an ordinary tag. If there
            // is none, the body reaches the end of the text.
            while (e < n && !startsAtNoCase(t_, e, close))
                ++e;
            // Appended directly, not through emit, so the body is kept under Strip although the
            // tags around it are dropped.
            out_.append(t_, i, e - i);
            i = e;
        }
        return i;
    }

    TagTool tool_;
    const u16 &t_;
    u16 out_;
    int64_t changed_ = 0;
};

} // namespace

u16 runTagTool(TagTool tool, const u16 &text, int64_t &changedValues)
{
    changedValues = 0;
    // The temporary scanner lives until the end of this statement, and `text` outlasts it, so its
    // reference holds for the whole run.
    return Scanner(tool, text).run(changedValues);
}

} // namespace qve
