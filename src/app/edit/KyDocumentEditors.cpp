/*
 * Compares Scintilla document pointers to find the editors sharing one document.
 */
#include "app/edit/KyDocumentEditors.h"

#include <algorithm>

#include "app/edit/KyEditView.h"

std::vector<KyEditView *> KyEditorsOnDocument(KyEditView &editor, const std::vector<KyEditView *> &views)
{
    const long document = editor.SendScintilla(QsciScintillaBase::SCI_GETDOCPOINTER);
    std::vector<KyEditView *> candidates{&editor, KyEditView::existingHiddenEditor()};
    candidates.insert(candidates.end(), views.begin(), views.end());
    std::vector<KyEditView *> editors;
    for (KyEditView *e : candidates) {
        // Nulls and repeats, such as the given editor listed again in views, are dropped before
        // the pointer is used; the given editor stays first.
        if (!e || std::find(editors.begin(), editors.end(), e) != editors.end()) continue;
        if (e->SendScintilla(QsciScintillaBase::SCI_GETDOCPOINTER) == document) editors.push_back(e);
    }
    return editors;
}
