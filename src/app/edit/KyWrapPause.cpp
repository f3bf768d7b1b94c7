/*
 * Takes line wrapping off editor views while their text is exchanged and puts it back afterwards,
 * at once or at the first paint. The destructor goes through the views its constructor paused and
 * decides for each: leave it unwrapped, restore it now, or hand the mode to a WrapOnFirstPaint
 * object. The static functions keep two facts as dynamic properties: the wanted wrapping on the
 * view, the permission for large texts on the document.
 */
#include "app/edit/KyWrapPause.h"

#include <QEvent>
#include <QPointer>
#include <QWindow>

#include "app/edit/KyEditDocument.h"

namespace {

constexpr char kPendingName[] = "KyWrapOnFirstPaint";

// Puts a view's wrap mode back when its viewport is first drawn, before
// Scintilla draws it.
class WrapOnFirstPaint : public QObject {
public:
    WrapOnFirstPaint(QsciScintilla *view, long mode) : QObject(view), m_view(view), m_mode(mode)
    {
        setObjectName(QLatin1String(kPendingName));
        view->viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) apply();
        // The paint event goes on to the viewport, which then draws with the mode just restored.
        return false;
    }
    void apply()
    {
        if (m_applied) return;
        m_applied = true;
        if (m_view) {
            m_view->viewport()->removeEventFilter(this);
            m_view->SendScintilla(QsciScintillaBase::SCI_SETWRAPMODE, (unsigned long)m_mode);
        }
        // Deleted later because apply() runs inside this object's own event filter.
        deleteLater();
    }
    void drop()
    {
        m_applied = true;
        if (m_view) m_view->viewport()->removeEventFilter(this);
        deleteLater();
    }

private:
    QPointer<QsciScintilla> m_view;
    long m_mode;
    bool m_applied = false;
};

WrapOnFirstPaint *pending(QsciScintilla *view)
{
    // The class has no Q_OBJECT, so findChild cannot look for its type; the object name identifies
    // it and makes the cast valid.
    return static_cast<WrapOnFirstPaint *>(
        view->findChild<QObject *>(QLatin1String(kPendingName), Qt::FindDirectChildrenOnly));
}

// Shown, but its window has not been on screen yet.
bool awaitingFirstPaint(const QWidget *view)
{
    if (!view->isVisible()) return false;
    const QWindow *w = view->window()->windowHandle();
    return w && !w->isExposed();
}

} // namespace

KyWrapPause::~KyWrapPause()
{
    for (const auto &[v, mode] : m_paused) {
        dropPending(v);
        // The view stays unwrapped, but its wanted flag survives, so a later pause restores
        // wrapping once a smaller text is shown.
        if (heldBySize(v)) continue;
        if (awaitingFirstPaint(v))
            new WrapOnFirstPaint(v, mode);
        else
            v->SendScintilla(QsciScintillaBase::SCI_SETWRAPMODE, (unsigned long)mode);
    }
}

void KyWrapPause::dropPending(QsciScintilla *view)
{
    if (WrapOnFirstPaint *p = view ? pending(view) : nullptr) p->drop();
}

namespace {
constexpr char kWrapWanted[] = "kyWrapWanted";
constexpr char kLargeWrapAllowed[] = "kyLargeWrapAllowed";
} // namespace

bool KyWrapPause::isLarge(QsciScintilla *view)
{
    return view && view->SendScintilla(QsciScintillaBase::SCI_GETLENGTH) > kLargeTextBytes;
}

bool KyWrapPause::heldBySize(QsciScintilla *view)
{
    if (!isLarge(view)) return false;
    const auto *edit = qobject_cast<KyEditView *>(view);
    const KyEditDocument *doc = edit ? edit->editDocument() : nullptr;
    // The permission sits on the document, so it holds in each KyEditView showing it; other views
    // have no document to ask and stay held.
    return !(doc && doc->property(kLargeWrapAllowed).toBool());
}

void KyWrapPause::allowLargeWrap(KyEditDocument *doc)
{
    if (doc) doc->setProperty(kLargeWrapAllowed, true);
}

bool KyWrapPause::wrapWanted(const QsciScintilla *view) { return view && view->property(kWrapWanted).toBool(); }

void KyWrapPause::setWrapWanted(QsciScintilla *view, bool wanted)
{
    if (view) view->setProperty(kWrapWanted, wanted);
}
