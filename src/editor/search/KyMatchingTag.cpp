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

// Compared in place: this runs for every tag between the two.  ASCII names
// compare byte by byte; others as UTF-16 text with case folded, where a
// non-ASCII letter can still equal an ASCII one.
bool sameName(const KyFindTagClass &a, const KyFindTagClass &b)
{
    // Only when both names are plain ASCII can bytes stand for letters, so unequal byte sizes
    // settle the answer at once. A single non-ASCII name sends the pair to the slower text
    // comparison below.
    if (a.tagNameAscii && b.tagNameAscii) {
        if (a.tagName.size() != b.tagName.size()) return false;
        // Name characters are letters, digits, '-' and ':': bit 0x20 folds
        // the letters' case and joins no two others.
        for (size_t i = 0; i < a.tagName.size(); ++i)
            if ((a.tagName[i] | 0x20) != (b.tagName[i] | 0x20)) return false;
        return true;
    }
    const QString x = a.name(), y = b.name();
    return x.size() == y.size() && x.compare(y, Qt::CaseInsensitive) == 0;
}

// Handles a scanner that findTagInTag stopped on a quote-like character or bracket. The scanner
// for the partner starts one character beyond the caret's own, in the direction of travel, so that
// character is neither matched with itself nor counted.
Result matchCharacter(KyEditDocument *doc, KyFindTagClass &first)
{
    Result r;
    // Added before any search, so the caret's character is highlighted even when no partner turns
    // up; kind then keeps its KIND_ERROR default and caretOffset stays -1.
    r.highlights.push_back({first.offsetOf(first.cur), 1});
    // position is a byte position, while Result holds UTF-16 offsets, so it is converted once and
    // serves both the highlight and the caret.
    auto found = [&](const KyFindTagClass &s, int64_t position, const QString &note) {
        r.status = note;
        r.kind = KIND_NOTE;
        const int64_t at = s.offsetOf(position);
        r.highlights.push_back({at, 1});
        r.caretOffset = at;
    };
    // Opening and closing quotes look the same, so there is no nesting to count and no direction
    // to infer: the next occurrence after the caret is the partner, and the search goes forwards
    // only.
    if (first.flags & KyFindTagClass::FT_QUOTE) {
        const QChar c(first.puncLeft);
        KyFindTagClass s = KyFindTagClass::startingAt(doc, first.cur + 1);
        s.setPunc_Left(first.puncLeft);
        if (s.findForwards_Other())
            found(s, s.cur - 1, QStringLiteral("Found matching character."));
        else
            r.status = QStringLiteral("Can't find another '") + c +
                       QStringLiteral("' character - reached end of document.");
        return r;
    }
    if (first.flags & KyFindTagClass::FT_LEFT) {
        KyFindTagClass s = KyFindTagClass::startingAt(doc, first.cur + 1);
        s.setPunc_Left(first.puncLeft);
        // depth counts inner brackets still open. In (a(b)c), started from index 0, the bracket at
        // 2 raises it to 1, the one at 4 lowers it to 0, and the one at 6 meets depth 0 and is the
        // partner.
        int depth = 0;
        while (s.findForwards_Punc()) {
            if (s.flags & KyFindTagClass::FT_LEFT) {
                ++depth;
            } else if (depth == 0) {
                // A forward scan stops one byte past what it found, hence cur - 1; the backward
                // scan below stops one byte before it, hence cur + 1.
                found(s, s.cur - 1, QStringLiteral("Found possible matching character."));
                return r;
            } else {
                --depth;
            }
        }
        r.status = QStringLiteral("Can't find matching character for '") + QChar(first.puncLeft) +
                   QStringLiteral("' - reached end of document.");
        return r;
    }
    // Reached when neither the quote nor the left flag is set. The roles swap here: going
    // backwards, another right bracket opens a nested pair and a left bracket closes one.
    KyFindTagClass s = KyFindTagClass::startingBefore(doc, first.cur);
    s.setPunc_Right(first.puncRight);
    int depth = 0;
    while (s.findBackwards_Punc()) {
        if (s.flags & KyFindTagClass::FT_RIGHT) {
            ++depth;
        } else if (depth == 0) {
            found(s, s.cur + 1, QStringLiteral("Found possible matching character."));
            return r;
        } else {
            --depth;
        }
    }
    r.status = QStringLiteral("Can't find matching character for '") + QChar(first.puncRight) + QStringLiteral("'.");
    return r;
}

// Walks from the caret's tag to its partner, counting same-named elements
// between; the partner's scanner, or none.
bool findPartner(KyEditDocument *doc, const KyFindTagClass &first, KyFindTagClass &second, int *most)
{
    // depth is the number of same-named elements entered and not yet left. With b holding an inner
    // b, the inner start tag makes it 1, the inner end tag 0, and the outer end tag is the
    // partner.
    int depth = 0;
    if (!(first.flags & KyFindTagClass::FT_END_TAG)) {
        // Relies on tagEndPos, so for a start tag the caller must have run goToGT successfully
        // first. Starting past the closing bracket keeps the tag's own attributes out of the walk.
        second = KyFindTagClass::startingAt(doc, first.tagEndPos + 1);
        while (second.findForwards_Tag()) {
            // Tags with other names are passed over without checking that they nest properly, so
            // the result is a likely partner, which is why the status texts say possible.
            if (!sameName(second, first)) continue;
            if (!(second.flags & KyFindTagClass::FT_END_TAG)) {
                if (++depth > *most) *most = depth;
            } else if (depth > 0) {
                --depth;
            } else {
                return true;
            }
        }
        return false;
    }
    // An end tag needs only tagStartPos. Beginning before it keeps the tag itself from being
    // counted as a nested end tag, which would demand one start tag too many.
    second = KyFindTagClass::startingBefore(doc, first.tagStartPos);
    while (second.findBackwards_Tag()) {
        if (!sameName(second, first)) continue;
        if (second.flags & KyFindTagClass::FT_END_TAG) {
            if (++depth > *most) *most = depth;
        } else if (depth > 0) {
            --depth;
        } else {
            return true;
        }
    }
    return false;
}

} // namespace

Result find(KyEditDocument *doc, int64_t line, int column)
{
    Result r;
    KyFindTagClass first(doc, line, column);
    // The findTagInTag call also fills first with the flags, name and positions that the rest of
    // the function reads, so it has to come before every other use. A null document is tested
    // before the call.
    const bool punctuation = [&] {
        if (!doc || !first.findTagInTag(0)) return false;
        return (first.flags & (KyFindTagClass::FT_PUNC | KyFindTagClass::FT_QUOTE)) != 0;
    }();
    if (punctuation) return matchCharacter(doc, first);
    // A false punctuation covers both a tag and nothing usable at the caret; the loaded flag and a
    // non-empty name tell them apart.
    if (!doc || !(first.flags & KyFindTagClass::FT_LOADED) || first.tagName.empty()) {
        r.status = QStringLiteral("Can't find tag (or character) to search for. Check cursor location.");
        return r;
    }
    const QString name = first.name();
    const bool endTag = first.flags & KyFindTagClass::FT_END_TAG;
    if (!endTag) {
        // Sets tagEndPos, which findPartner starts from, and must precede the self-closed test.
        // End tags skip it because their walk goes backwards from tagStartPos.
        if (!first.goToGT(first.nameEnd)) {
            r.status = QStringLiteral("Can't find end of tag to search for - reached end of document.");
            return r;
        }
        if (first.flags & KyFindTagClass::FT_SELF_CLOSED) {
            r.status = QStringLiteral("This tag has no end tag. It is in the form <") + name +
                       QStringLiteral(" ... />");
            return r;
        }
    }
    int most = 0;
    // Only a starting value: findPartner assigns a new scanner to second before scanning with it.
    KyFindTagClass second = KyFindTagClass::startingAt(doc, 0);
    if (!findPartner(doc, first, second, &most)) {
        r.status = endTag ? QStringLiteral("Can't find matching <") + name +
                                QStringLiteral("> start tag - reached top of document.")
                          : QStringLiteral("Can't find matching </") + name +
                                QStringLiteral("> end tag - reached end of document.");
        return r;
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
    const int64_t firstAt = first.offsetOf(first.nameStart), secondAt = second.offsetOf(second.nameStart);
    // Highlight lengths are in UTF-16 units, not bytes: a name such as né takes three bytes but
    // two units.
    const int64_t firstLength = first.unitsBetween(first.nameStart, first.nameEnd);
    const int64_t secondLength = second.unitsBetween(second.nameStart, second.nameEnd);
    // Whichever tag the caret was on, the start tag's range is added first. If an end tag's name b
    // begins at offset 12, its range starts at 11 with length 2 and so takes in the slash.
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
    // The point holds the column in x and the line in y, so the arguments to find are swapped
    // round.
    const QPoint caret = KyEdit::getCursorTPoint(view);
    const Result r = find(view->editDocument(), caret.y(), caret.x());
    window.setStatusBarText(r.status, r.kind);
    // Done for failures as well: an unmatched bracket still gets its own highlight, while a tag
    // without a partner has none to add.
    for (const auto &h : r.highlights)
        KyEdit::addHighlight(view, h.first, h.second);
    // Offset 0 is a real target, the document's first character; only the negative default leaves
    // the caret alone.
    if (r.caretOffset >= 0) {
        KyEdit::setCursorOffset(view, r.caretOffset, KyEdit::OFFSET_FLASH);
        view->SendScintilla(QsciScintilla::SCI_SCROLLCARET);
    }
}

} // namespace KyMatchingTag
