// Find Matching Tag: depth-counting walks with two scanners.
#include "editor/search/KyMatchingTag.h"

#include <QString>

#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "base/strings/StrStore.h"
#include "editor/KyEditorWindow.h"
#include "editor/search/KyFindTagClass.h"

namespace KyMatchingTag {
namespace {

QString qs(const std::u16string &s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }

// Compared in place: this runs for every tag between the two.
bool sameName(const std::u16string &a, const std::u16string &b)
{
    if (a.size() != b.size()) return false;
    if (a == b) return true;
    return QStringView(a.data(), qsizetype(a.size()))
               .compare(QStringView(b.data(), qsizetype(b.size())), Qt::CaseInsensitive) == 0;
}

int64_t offsetOf(KyEditDocument *doc, int64_t line, int column) { return doc->editor().lineStartOffset(line) + column; }

// A scanner that starts one character before (line, pos): the end of the
// line before when pos is the line's first character.
KyFindTagClass scannerBefore(KyEditDocument *doc, int64_t line, int pos)
{
    if (pos > 0) return KyFindTagClass(doc, line, pos - 1);
    if (line > 0) return KyFindTagClass(doc, line - 1, KyFindTagClass::kLastColumn);
    KyFindTagClass none(doc, 0, 0);
    none.flags |= KyFindTagClass::FT_LOADED; // nothing before the document's start
    none.cur = -1;
    none.line = 0;
    return none;
}

Result matchCharacter(KyEditDocument *doc, KyFindTagClass &first)
{
    Result r;
    r.highlights.push_back({offsetOf(doc, first.line, first.cur), 1});
    auto found = [&](int64_t line, int pos, const QString &note) {
        r.status = note;
        r.kind = KIND_NOTE;
        const int64_t at = offsetOf(doc, line, pos);
        r.highlights.push_back({at, 1});
        r.caretOffset = at;
    };
    if (first.flags & KyFindTagClass::FT_QUOTE) {
        const QChar c(first.puncLeft);
        KyFindTagClass s(doc, first.line, first.cur + 1);
        s.setPunc_Left(first.puncLeft);
        if (s.findForwards_Other())
            found(s.line, s.cur - 1, QStringLiteral("Found matching character."));
        else
            r.status = QStringLiteral("Can't find another '") + c +
                       QStringLiteral("' character - reached end of document.");
        return r;
    }
    if (first.flags & KyFindTagClass::FT_LEFT) {
        KyFindTagClass s(doc, first.line, first.cur + 1);
        s.setPunc_Left(first.puncLeft);
        int depth = 0;
        while (s.findForwards_Punc()) {
            if (s.flags & KyFindTagClass::FT_LEFT) {
                ++depth;
            } else if (depth == 0) {
                found(s.line, s.cur - 1, QStringLiteral("Found possible matching character."));
                return r;
            } else {
                --depth;
            }
        }
        r.status = QStringLiteral("Can't find matching character for '") + QChar(first.puncLeft) +
                   QStringLiteral("' - reached end of document.");
        return r;
    }
    KyFindTagClass s = scannerBefore(doc, first.line, first.cur);
    s.setPunc_Right(first.puncRight);
    int depth = 0;
    while (s.findBackwards_Punc()) {
        if (s.flags & KyFindTagClass::FT_RIGHT) {
            ++depth;
        } else if (depth == 0) {
            found(s.line, s.cur + 1, QStringLiteral("Found possible matching character."));
            return r;
        } else {
            --depth;
        }
    }
    r.status = QStringLiteral("Can't find matching character for '") + QChar(first.puncRight) + QStringLiteral("'.");
    return r;
}

} // namespace

Result find(KyEditDocument *doc, int64_t line, int column)
{
    Result r;
    KyFindTagClass first(doc, line, column);
    const bool punctuation = [&] {
        if (!doc || !first.findTagInTag(0)) return false;
        return (first.flags & (KyFindTagClass::FT_PUNC | KyFindTagClass::FT_QUOTE)) != 0;
    }();
    if (punctuation) return matchCharacter(doc, first);
    if (!doc || !(first.flags & KyFindTagClass::FT_LOADED) || first.tagName.empty()) {
        r.status = QStringLiteral("Can't find tag (or character) to search for. Check cursor location.");
        return r;
    }
    const QString name = qs(first.tagName);
    const bool endTag = first.flags & KyFindTagClass::FT_END_TAG;
    // Where the caret's tag name is (goToGT may move the scanner on).
    const int64_t nameLine = first.line;
    const int nameStart = first.nameStart, nameEnd = first.nameEnd;
    int depth = 0, most = 0;
    bool matched = false;
    KyFindTagClass second(doc, 0, 0);
    if (!endTag) {
        first.column = first.nameEndPos;
        if (!first.goToGT()) {
            r.status = QStringLiteral("Can't find end of tag to search for - reached end of document.");
            return r;
        }
        if (first.flags & KyFindTagClass::FT_SELF_CLOSED) {
            r.status = QStringLiteral("This tag has no end tag. It is in the form <") + name +
                       QStringLiteral(" ... />");
            return r;
        }
        second = KyFindTagClass(doc, first.line, first.tagEndPos + 1);
        while (!matched && second.findForwards_Tag()) {
            if (!sameName(second.tagName, first.tagName)) continue;
            if (!(second.flags & KyFindTagClass::FT_END_TAG)) {
                if (++depth > most) most = depth;
            } else if (depth > 0) {
                --depth;
            } else {
                matched = true;
            }
        }
        if (!matched) {
            r.status = QStringLiteral("Can't find matching </") + name +
                       QStringLiteral("> end tag - reached end of document.");
            return r;
        }
    } else {
        second = scannerBefore(doc, first.line, first.tagStartPos);
        while (!matched && second.findBackwards_Tag()) {
            if (!sameName(second.tagName, first.tagName)) continue;
            if (second.flags & KyFindTagClass::FT_END_TAG) {
                if (++depth > most) most = depth;
            } else if (depth > 0) {
                --depth;
            } else {
                matched = true;
            }
        }
        if (!matched) {
            r.status = QStringLiteral("Can't find matching <") + name +
                       QStringLiteral("> start tag - reached top of document.");
            return r;
        }
    }
    r.kind = KIND_NOTE;
    r.status = endTag ? QStringLiteral("Found possible matching start tag - <") + name + u'>'
                      : QStringLiteral("Found possible matching end tag - </") + name + u'>';
    if (most > 0) {
        StrStore tail;
        tail << u" - skipped " << uint64_t(most) << u" contained \"" << name << u"\""
             << StrStore::pluralize(u" element", most) << u".";
        r.status += QString::fromUtf16(tail.c_str(), qsizetype(tail.length()));
    }
    // The start tag's name; the end tag's name with its '/'.
    const int64_t firstAt = offsetOf(doc, nameLine, nameStart), secondAt = offsetOf(doc, second.line, second.nameStart);
    const int firstLength = nameEnd - nameStart, secondLength = second.nameEnd - second.nameStart;
    if (endTag) {
        r.highlights.push_back({secondAt, secondLength});
        r.highlights.push_back({firstAt - 1, firstLength + 1});
    } else {
        r.highlights.push_back({firstAt, firstLength});
        r.highlights.push_back({secondAt - 1, secondLength + 1});
    }
    r.caretOffset = secondAt;
    return r;
}

void run(KyEditorWindow &window, KyEditView *view)
{
    if (!view || !view->editDocument()) return;
    const QPoint caret = KyEdit::getCursorTPoint(view);
    const Result r = find(view->editDocument(), caret.y(), caret.x());
    window.setStatusBarText(r.status, r.kind);
    for (const auto &h : r.highlights)
        KyEdit::addHighlight(view, h.first, h.second);
    if (r.caretOffset >= 0) {
        KyEdit::setCursorOffset(view, r.caretOffset, KyEdit::OFFSET_FLASH);
        view->SendScintilla(QsciScintilla::SCI_SCROLLCARET);
    }
}

} // namespace KyMatchingTag
