// Line flashing: the list's operations and the painter that draws entries.
#include "editor/edittools/KyLineFlash.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <vector>

#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/editor_neighbours.h"
#include "app/prgconfigclass.h"

namespace KyLineFlash {
namespace {

using Sci = QsciScintillaBase;

// An entry's fields as the flash uses them: color1 the line's background,
// color2 its text, done "finished", active "repaint when the timer fires",
// and timer non-null once the line was first drawn.
List *flashList() { return prg ? prg->vol.flashLines.get() : nullptr; }

bool isLive(const FlashLineClass *e) { return e && !e->done; }

KyEditView *viewOf(const FlashLineClass *e) { return qobject_cast<KyEditView *>(e->view); }

// Redraws the flash marks of the document the view shows: every live drawn
// entry of any view on that document keeps its line marked.
void redraw(KyEditView *view)
{
    view->SendScintilla(Sci::SCI_MARKERDELETEALL, kFlashMarker);
    view->SendScintilla(Sci::SCI_SETINDICATORCURRENT, kFlashTextIndicator);
    view->SendScintilla(Sci::SCI_INDICATORCLEARRANGE, 0UL, view->SendScintilla(Sci::SCI_GETLENGTH));
    List *list = flashList();
    if (!list) return;
    for (uint64_t i = 0; i < list->size(); ++i) {
        const FlashLineClass *e = list->at(i);
        if (!isLive(e) || !e->timer || e->view != view) continue;
        const int64_t offset = std::min(e->offset, view->characterCount());
        const long line = long(view->lineFromOffset(std::max<int64_t>(0, offset)));
        view->SendScintilla(Sci::SCI_MARKERSETBACK, kFlashMarker, long(e->color1));
        view->SendScintilla(Sci::SCI_INDICSETFORE, kFlashTextIndicator, long(e->color2));
        view->SendScintilla(Sci::SCI_MARKERADD, (unsigned long)line, kFlashMarker);
        const long from = view->SendScintilla(Sci::SCI_POSITIONFROMLINE, line);
        const long to = view->SendScintilla(Sci::SCI_GETLINEENDPOSITION, line);
        if (to > from) view->SendScintilla(Sci::SCI_INDICATORFILLRANGE, (unsigned long)from, to - from);
    }
}

// The flash marks of a document no view shows any more go through its own editor.
void clearDocument(void *document)
{
    auto *doc = static_cast<KyEditDocument *>(document);
    if (!doc) return;
    KyEditView &editor = doc->editor();
    editor.SendScintilla(Sci::SCI_MARKERDELETEALL, kFlashMarker);
    editor.SendScintilla(Sci::SCI_SETINDICATORCURRENT, kFlashTextIndicator);
    editor.SendScintilla(Sci::SCI_INDICATORCLEARRANGE, 0UL, editor.SendScintilla(Sci::SCI_GETLENGTH));
}

// The document lines with a part on screen, first to last; folded lines are
// not drawn and not listed.
std::vector<int64_t> linesOnScreen(KyEditView *view)
{
    std::vector<int64_t> lines;
    const long first = view->SendScintilla(Sci::SCI_GETFIRSTVISIBLELINE);
    const long rows = view->SendScintilla(Sci::SCI_LINESONSCREEN) + 1;
    const long count = view->SendScintilla(Sci::SCI_GETLINECOUNT);
    for (long row = first; row < first + rows; ++row) {
        const long line = view->SendScintilla(Sci::SCI_DOCLINEFROMVISIBLE, (unsigned long)row);
        if (line >= count) break;
        if (lines.empty() || lines.back() != line) lines.push_back(line);
    }
    return lines;
}

class Painter : public QObject {
public:
    static Painter &instance()
    {
        static Painter *p = new Painter;
        return *p;
    }
    void attach(KyEditView *view)
    {
        if (view->property("kyLineFlash").toBool()) return;
        view->setProperty("kyLineFlash", true);
        view->SendScintilla(Sci::SCI_MARKERDEFINE, kFlashMarker, Sci::SC_MARK_BACKGROUND);
        view->SendScintilla(Sci::SCI_INDICSETSTYLE, kFlashTextIndicator, Sci::INDIC_TEXTFORE);
        QPointer<KyEditView> guarded(view);
        connect(view, &QsciScintillaBase::SCN_PAINTED, this, [this, guarded] {
            if (guarded) painted(guarded);
        });
        connect(view, &QObject::destroyed, this, [view] {
            if (List *list = flashList()) deleteEditAll(*list, view);
        });
    }
    void painted(KyEditView *view);
    void timerFired(QTimer *timer);
};

void Painter::painted(KyEditView *view)
{
    List *list = flashList();
    if (!list || list->size() == 0) return;
    KyEditDocument *shown = view->editDocument();
    // Made for a document the view no longer shows: never drawn on this one.
    for (uint64_t i = list->size(); i-- > 0;) {
        const FlashLineClass *e = list->at(i);
        if (isLive(e) && e->view == view && !e->timer && e->document && e->document != shown)
            list->removePointerAtIndex(i);
    }
    // Each drawn line takes the first live entry of the view on it; one drawn
    // for the first time starts its time.
    bool started = false;
    for (const int64_t line : linesOnScreen(view)) {
        FlashLineClass *e = getEditWithScrollLine(*list, view, line);
        if (!e || e->timer) continue;
        if (shown)
            connect(
                shown, &QObject::destroyed, this,
                [doc = static_cast<void *>(shown)] {
                    if (List *l = flashList()) deleteDocAll(*l, doc);
                },
                Qt::SingleShotConnection);
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setInterval(prg && prg->config ? prg->config->EditorFocusTime : 500);
        connect(timer, &QTimer::timeout, this, [this, timer] { timerFired(timer); });
        e->timer = timer;
        timer->start();
        started = true;
    }
    if (started) redraw(view);
}

void Painter::timerFired(QTimer *timer)
{
    timer->deleteLater();
    List *list = flashList();
    if (!list) return;
    for (uint64_t i = 0; i < list->size(); ++i) {
        FlashLineClass *e = list->at(i);
        if (!e || e->timer != timer) continue;
        e->timer = nullptr;
        e->done = true;
        KyEditView *view = viewOf(e);
        if (!e->active || !view) return;
        if (!e->document || e->document == view->editDocument())
            redraw(view);
        else
            clearDocument(e->document);
        return;
    }
}

} // namespace

void attach(KyEditView *view)
{
    if (!view || !prg) return;
    if (!prg->vol.flashLines) prg->vol.flashLines = std::make_unique<List>(true);
    Painter::instance().attach(view);
}

FlashLineClass *getEditWithScrollLine(List &list, KyEditView *view, int64_t line)
{
    for (uint64_t i = 0; i < list.size();) {
        FlashLineClass *e = list.at(i);
        if (!isLive(e)) {
            list.removePointerAtIndex(i);
            continue;
        }
        if (e->view == view && view->lineFromOffset(std::clamp<int64_t>(e->offset, 0, view->characterCount())) == line)
            return e;
        ++i;
    }
    return nullptr;
}

void deleteDocAll(List &list, const void *document)
{
    for (uint64_t i = list.size(); i-- > 0;) {
        const FlashLineClass *e = list.at(i);
        if (e && e->document == document) list.removePointerAtIndex(i);
    }
}

void deleteEditAll(List &list, const QObject *view)
{
    for (uint64_t i = list.size(); i-- > 0;) {
        const FlashLineClass *e = list.at(i);
        if (e && e->view == view) list.removePointerAtIndex(i);
    }
}

} // namespace KyLineFlash
