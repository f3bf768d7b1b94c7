// The quiet scope of a run of edits.
#include "editor/edittools/KyQuietChanges.h"

#include "app/edit/KyDocumentEditors.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"

namespace {

using Sci = QsciScintillaBase;

constexpr int kInserted = Sci::SC_MOD_INSERTTEXT, kDeleted = Sci::SC_MOD_DELETETEXT;
// The bits taken out of each editor's mask; the destructor tests against the same bits to decide
// who hears a change afterwards.
constexpr long kAfterChange = kInserted | kDeleted;
constexpr long kBeforeChange = Sci::SC_MOD_BEFOREINSERT | Sci::SC_MOD_BEFOREDELETE;
constexpr int kHowMade = Sci::SC_PERFORMED_USER | Sci::SC_PERFORMED_UNDO | Sci::SC_PERFORMED_REDO |
                         Sci::SC_MULTISTEPUNDOREDO | Sci::SC_LASTSTEPINUNDOREDO | Sci::SC_MULTILINEUNDOREDO |
                         Sci::SC_STARTACTION;

} // namespace

KyQuietChanges::KyQuietChanges(KyEditView *view)
{
    if (!view) return;
    const KyEditDocument *doc = view->editDocument();
    for (KyEditView *e : KyEditorsOnDocument(*view, doc ? doc->views() : std::vector<KyEditView *>{})) {
        const long mask = e->SendScintilla(Sci::SCI_GETMODEVENTMASK);
        // The mask is saved before it is altered: it is what the destructor restores, and it also
        // tells which kinds of change this editor used to hear.
        m_editors.push_back({e, mask});
        // Scintilla reports a change when any bit of it is in the mask, the
        // bits telling how it was made included: those go too.
        e->SendScintilla(Sci::SCI_SETMODEVENTMASK,
                         (unsigned long)((mask & ~(kAfterChange | kHowMade)) | kBeforeChange));
    }
    // Only the given view is listened to. The other editors show the same document and would
    // report the same edit, so listening to them too would note it once per editor.
    m_noting = QObject::connect(view, &Sci::SCN_MODIFIED, view,
                                [this](int position, int type, const char *, int length, int, int, int, int, int, int) {
                                    if (type & Sci::SC_MOD_BEFOREINSERT)
                                        m_changes.push_back({position, kInserted | (type & kHowMade), length});
                                    else if (type & Sci::SC_MOD_BEFOREDELETE)
                                        m_changes.push_back({position, kDeleted | (type & kHowMade), length});
                                });
}

KyQuietChanges::~KyQuietChanges()
{
    // The lambda holds this, and the view can outlive the scope, so the connection has to go
    // first.
    QObject::disconnect(m_noting);
    // Each mask is back before the first change is published, so a listener that edits the text
    // finds normal reporting.
    for (const Quiet &q : m_editors)
        if (q.editor) q.editor->SendScintilla(Sci::SCI_SETMODEVENTMASK, (unsigned long)q.mask);
    try {
        for (const Quiet &q : m_editors)
            for (const Change &c : m_changes)
                if (q.editor && (q.mask & c.type & kAfterChange))
                    emit q.editor->SCN_MODIFIED(c.position, c.type, nullptr, c.length, 0, 0, 0, 0, 0, 0);
    } catch (...) {
        // A listener's failure never escapes the end of the run.
    }
}
