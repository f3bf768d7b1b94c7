#pragma once
// The editors that show one Scintilla document: the given editor, the hidden
// editor and the given views, each once, and only those that show the given
// editor's document now.  Scopes that silence a document's change notices
// for a run of edits go through every one of them.
#include <vector>

class KyEditView;

std::vector<KyEditView *> KyEditorsOnDocument(KyEditView &editor, const std::vector<KyEditView *> &views);
