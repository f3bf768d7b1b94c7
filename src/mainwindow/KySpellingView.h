#pragma once
// The view a spell check works on, shared by the Tools menu and the idle
// step that enables the spell buttons.
#include "app/edit/KyEditView.h"
#include "mainwindow/editor_MainForm.h"

// The focused editor unless it is read-only, else the view last entered.
inline KyEditView *KySpellingView(const TQVLMWForm &w)
{
    auto *focused = qobject_cast<KyEditView *>(w.focusWidget());
    return focused && !focused->isReadOnly() ? focused : w.lastEditView();
}
