// Automatic end tags: the backwards walk that finds the innermost open
// element, and the end tag typed behind a start tag's ">".
#include "editor/typing/KyAutoEndTag.h"

#include <QString>
#include <QStringList>

#include <algorithm>

#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "base/strings/StrStore.h"
#include "editor/inserters/KyInsertHTMLText.h"
#include "editor/inserters/KyInserterHost.h"
#include "editor/search/KyFindTagClass.h"

namespace KyAutoEndTag {
namespace {

using Sci = QsciScintillaBase;

void status(const char16_t *text)
{
    if (gInserterHost) gInserterHost->setStatusBarText(text, KyInserterHost::STATUS_ERROR_BEEP);
}

// Whether the engine says the element takes an end tag.
bool takesEndTag(const QString &name)
{
    if (!prg || !KyEngine::PMQGetInteger4EZW) return false;
    const StrStore key(name);
    return KyEngine::PMQGetInteger4EZW(prg->cfghandle(), ENGINE_HAS_END_TAG, key.c_str()) != 0;
}

// Walks back from the scanner's place to the innermost open element; its
// name, or an empty text when there is none.
QString innermostOpenElement(KyFindTagClass &scan)
{
    QStringList passed; // names of end tags passed, newest first
    while (scan.findBackwards_Tag()) {
        const QString name = scan.name();
        if (scan.flags & KyFindTagClass::FT_END_TAG) {
            if (name.compare(QLatin1String("script"), Qt::CaseInsensitive) == 0) {
                // A script's content is not markup: skip to its start tag.
                bool found = false;
                while (!found && scan.findBackwards_Tag())
                    found = !(scan.flags & KyFindTagClass::FT_END_TAG) &&
                            scan.name().compare(QLatin1String("script"), Qt::CaseInsensitive) == 0;
                if (!found) return QString();
                continue;
            }
            passed.prepend(name);
            continue;
        }
        if (scan.flags & KyFindTagClass::FT_SELF_CLOSED) continue;
        const auto at = std::find_if(passed.begin(), passed.end(),
                                     [&](const QString &p) { return p.compare(name, Qt::CaseInsensitive) == 0; });
        if (at != passed.end()) {
            passed.erase(at);
            continue;
        }
        if (takesEndTag(name)) return name;
    }
    return QString();
}

} // namespace

bool isAutoEndTagElement(const QString &name)
{
    static PointerArrayManagerT<etcclass> list(true);
    if (list.size() == 0) etcclass::reset(list);
    const StrStore key(name);
    return etcclass::isInArray(list, key.c_str()) != nullptr;
}

void insertEndTag(QObject *sender, unsigned flags)
{
    KyEditView *view = gInserterHost ? gInserterHost->activeEditView() : nullptr;
    KyEditDocument *doc = view ? view->editDocument() : nullptr;
    if (!doc) return;
    const int64_t caret = view->caretOffset();
    const int64_t line = view->lineFromOffset(caret);
    const int column = int(caret - view->lineStartOffset(line));
    KyFindTagClass scan(doc, line, column > 0 ? column - 1 : 0);
    if (!(flags & AFTER_END_TAG_OPEN)) {
        KyFindTagClass around(doc, line, column > 0 ? column - 1 : 0);
        if (around.findTagInTag(KyFindTagClass::TAG_NOT_PAST_GT) &&
            !(around.flags & (KyFindTagClass::FT_PUNC | KyFindTagClass::FT_QUOTE))) {
            if (!(around.flags & KyFindTagClass::FT_END_TAG) || !around.tagName.empty()) {
                status(kInTagText);
                return;
            }
            flags |= AFTER_END_TAG_OPEN;
        }
    }
    const QString name = innermostOpenElement(scan);
    if (name.isEmpty()) {
        status(kNoEndTagText);
        return;
    }
    const QString text = (flags & AFTER_END_TAG_OPEN ? QString() : QStringLiteral("</")) + name + QLatin1Char('>');
    const StrStore start(text);
    KyInsertHTMLText(sender, start.c_str(), nullptr, 0);
}

void typeEndTagAfterGreaterThan(KyEditView *view)
{
    if (!view || view->isReadOnly()) return;
    const long caret = view->SendScintilla(Sci::SCI_GETCURRENTPOS);
    const long line = view->SendScintilla(Sci::SCI_LINEFROMPOSITION, caret);
    QString before = view->textBetween(view->SendScintilla(Sci::SCI_POSITIONFROMLINE, line), caret);
    if (!before.endsWith(QLatin1Char('>'))) return;
    before.chop(1);
    // A closed empty element, a comment's end or a script operator.
    if (before.endsWith(QLatin1Char('>')) || before.endsWith(QLatin1Char('-'))) return;
    const QString trimmed = before.trimmed();
    if (trimmed.endsWith(QLatin1Char('/'))) return;
    const qsizetype lt = before.lastIndexOf(QLatin1Char('<'));
    if (lt < 0) return;
    qsizetype end = lt + 1;
    while (end < before.size() && before.at(end).isLetterOrNumber())
        ++end;
    // The name ends at white space, a '>' or the end of the text.
    if (end < before.size() && !before.at(end).isSpace() && before.at(end) != QLatin1Char('>')) return;
    const QString name = before.mid(lt + 1, end - lt - 1);
    if (name.isEmpty() || !isAutoEndTagElement(name)) return;
    // Its own undo step, after the typed ">".
    const QByteArray endTag = (QStringLiteral("</") + name + QLatin1Char('>')).toUtf8();
    view->SendScintilla(Sci::SCI_BEGINUNDOACTION);
    view->SendScintilla(Sci::SCI_ADDTEXT, (unsigned long)endTag.size(), endTag.constData());
    view->SendScintilla(Sci::SCI_ENDUNDOACTION);
    view->SendScintilla(Sci::SCI_GOTOPOS, caret);
}

} // namespace KyAutoEndTag
