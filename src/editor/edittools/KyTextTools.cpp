// Selected-text tools over the base string operations.
#include "editor/edittools/KyTextTools.h"

#include "base/strings/KyStuffText.h"
#include "base/strings/StrStore.h"
#include "base/text/TextBridge.h"

namespace KyTextTools {
namespace {

// On failure out is left untouched.
bool normalizeWithIcu(const QString &in, QString &out)
{
    StrStore source(in), result;
    if (!result.normalizeUnicode(source.c_str(), 1)) return false;
    out = toQString(result);
    return true;
}

// n + word + (s) + rest, or the text for none.
QString counted(int64_t n, const char16_t *word, const char16_t *rest, const char16_t *none)
{
    // Zero and negative counts both give the text for none, which also keeps the cast to unsigned
    // below in range. No blank is added between the pieces, so word and rest bring their own, as
    // in u" character".
    if (n <= 0) return QString::fromUtf16(none);
    StrStore s;
    s << uint64_t(n) << StrStore::pluralize(word, n) << rest;
    return toQString(s);
}

// The count from the conversion decides everything: the text is filled in either way, but replace
// is set only when at least one character changed. The default branch serves InvertCase, the one
// other tool that apply sends here.
Outcome caseTool(Tool tool, const QString &selection)
{
    StrStore s(selection);
    int64_t n = 0;
    const char16_t *rest = u"";
    const char16_t *none = u"";
    switch (tool) {
    case Tool::Lowercase:
        n = s.convertToLowerEx();
        rest = u" changed to lowercase.";
        none = u"No characters were changed to lowercase.";
        break;
    case Tool::Uppercase:
        n = s.convertToUpperEx();
        rest = u" changed to uppercase.";
        none = u"No characters were changed to uppercase.";
        break;
    default:
        n = s.convertToInvertedEx();
        rest = u" inverted.";
        none = u"No characters were inverted.";
        break;
    }
    Outcome o;
    o.replace = n > 0;
    o.text = toQString(s);
    o.note = counted(n, u" character", rest, none);
    return o;
}

} // namespace

// apply calls through this pointer without testing it, so whoever swaps it must put in a real
// function and restore the old one afterwards.
bool (*normalizeSeam)(const QString &in, QString &out) = normalizeWithIcu;

// Each tool works on its own StrStore copy, so selection stays as it was and can be compared with
// the result.
Outcome apply(Tool tool, const QString &selection)
{
    Outcome o;
    // With replace left false, an empty selection is never written back.
    if (selection.isEmpty()) {
        if (tool == Tool::UrlEncode) o.note = QStringLiteral("Nothing to URL encode.");
        if (tool == Tool::UrlDecode) o.note = QStringLiteral("Nothing to URL decode.");
        return o;
    }
    StrStore in(selection);
    switch (tool) {
    case Tool::Lowercase:
    case Tool::Uppercase:
    case Tool::InvertCase: return caseTool(tool, selection);
    case Tool::Capitalize: {
        in.capitalizeEachWord();
        o.text = toQString(in);
        // No count is taken from this call, so comparing the texts shows whether anything changed.
        o.replace = o.text != selection;
        o.note = o.replace ? QStringLiteral("Each word of the selected text was capitalized.")
                           : QStringLiteral("No characters were changed.");
        return o;
    }
    case Tool::ToEntities: {
        StrStore out;
        int64_t n = 0;
        KyStuff::replaceHTMLSpecialCharsEx(out, in.c_str(), &n, KyStuff::ESCAPE_KEEP_QUOT);
        // replace is set even when the count is zero. Only the case tools, Capitalize and
        // NormalizeC hold it back for an unchanged text.
        o.replace = true;
        o.text = toQString(out);
        o.note = counted(n, u" character", u" changed to entities.", u"No characters were changed to entities.");
        return o;
    }
    case Tool::ToReferences:
    case Tool::NonAsciiToReferences: {
        StrStore out;
        // The two tools differ only in this flag, so the counting and the note are shared.
        const int64_t n = out.replaceWithReferences(
            in.c_str(), nullptr, tool == Tool::NonAsciiToReferences ? StrStore::WITH_REFS_NON_ASCII_ONLY : 0);
        o.replace = true;
        o.text = toQString(out);
        o.note = n == 1   ? QStringLiteral("1 character was changed to a character reference.")
                 : n == 0 ? QStringLiteral("No characters were changed to character references.")
                          : QString::number(n) + QStringLiteral(" characters were changed to character references.");
        return o;
    }
    case Tool::ReferencesToChars: {
        const int64_t n = in.replaceCharacterReferences(StrStore::REFS_COUNT_DECODED);
        o.replace = true;
        o.text = toQString(in);
        // Written out here rather than through counted, because the verb changes with the number
        // as well as the noun: "1 character reference was", "2 character references were".
        o.note = n == 1   ? QStringLiteral("1 character reference was changed to a character.")
                 : n <= 0 ? QStringLiteral("No character references were changed to characters.")
                          : QString::number(n) + QStringLiteral(" character references were changed to characters.");
        return o;
    }
    case Tool::RemoveTags: {
        const int64_t n = in.removeTags();
        o.replace = true;
        o.text = toQString(in);
        o.note = counted(n, u" tag", u" removed.", u"No tags removed.");
        return o;
    }
    case Tool::RemoveAllWhitespace:
        in.replaceSpaces(StrStore::SPACES_REMOVE);
        o.replace = true;
        o.text = toQString(in);
        o.note = QStringLiteral("Whitespace characters removed.");
        return o;
    case Tool::UrlEncode: {
        StrStore out;
        out.encodeURL(in.c_str(), StrStore::URL_SPACE_AS_PERCENT);
        o.replace = true;
        o.text = toQString(out);
        o.note = QStringLiteral("URL encode complete.");
        return o;
    }
    case Tool::UrlDecode:
        // No result is looked at here, so the note is the same whether or not the text held any
        // percent codes.
        in.percentDecode_utf8(0);
        o.replace = true;
        o.text = toQString(in);
        o.note = QStringLiteral("URL decode complete.");
        return o;
    case Tool::NormalizeC: {
        QString out;
        // After a failure replace stays false, so the selection is kept and only the note, marked
        // as an error, reaches the user.
        if (!normalizeSeam(selection, out)) {
            o.note = QStringLiteral("Failed to normalize string (unknown error).");
            o.kind = ERROR_KIND;
            return o;
        }
        o.replace = out != selection;
        o.text = out;
        o.note = o.replace ? QStringLiteral("Normalization successful.")
                           : QStringLiteral("Already normalized; no change.");
        return o;
    }
    }
    // Each Tool value returns inside the switch. It has no default, so a compiler that warns about
    // unhandled enum values can point out a new tool.
    return o;
}

} // namespace KyTextTools
