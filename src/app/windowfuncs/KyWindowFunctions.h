#pragma once
// Window state, focus and file helpers the windows share.  The window-state
// and focus helpers return at once once the program shuts down, so nothing
// re-shows or re-focuses a window while it closes.  UI thread only.
#include <QModelIndex>

#include <cstdint>
#include <functional>

#include "base/strings/PointerArrayManagerT.h"
#include "base/strings/StrStore.h"
#include "platform/KyCodePage.h"

class KyBatchWizardServices;
class KyEditDocument;
class KyEditView;
class QAction;
class QObject;
class QWidget;
class StrStoreEx;

// FormStateStuff flags.
namespace KyFormState {
constexpr unsigned PRESET = 0x1; // adds SHOW, FOCUS, FOREGROUND, RESTORE_FORM and RESTORE_APP
constexpr unsigned SHOW = 0x2;
constexpr unsigned FOCUS = 0x4;
constexpr unsigned FOREGROUND = 0x8;
constexpr unsigned ACTIVATE = 0x10;
constexpr unsigned RESTORE_FORM = 0x20; // only when minimised
constexpr unsigned RESTORE_APP = 0x40;
constexpr unsigned NO_RESTORE_APP = 0x80; // keeps PRESET from adding RESTORE_APP
} // namespace KyFormState

// Run-time flag bits read here (volatileclass::flags): focus changes are held
// back while the main window is built; the scratch pads may be saved once
// they were loaded; a new batch checker window starts minimised.
void FormStateStuff(QWidget *form, unsigned flags);
// 0 at once while the program is missing or shuts down; -1 for a null form.
// A form not shown yet takes the state for its first show and stays hidden.
int KyWindowState(QWidget *form, Qt::WindowState state);
void KySetFocus(QWidget *control);
bool KySetActiveControl(QWidget *form, QWidget *control);
// Enables or disables the main window and the batch checker window.
void KyEnableForms(bool enable);

constexpr unsigned KY_HANDLE_WANTED = 0x1;
// The window a dialog should belong to: null without KY_HANDLE_WANTED; the
// batch checker window for its own "HelpAbout" item; else the main window.
QWidget *KyGetHandle(QObject *sender, unsigned flags);

// The batch checker window lives above this layer; it registers these
// while it exists as a class.  Unset, showBatchWizard does nothing.
struct KyBatchWizardWindowHooks {
    // Makes the window with the owner; null when it cannot be made.
    std::function<KyBatchWizardServices *(QWidget *owner)> create;
    std::function<void(KyBatchWizardServices *, int)> updateWindowState;
    // Reopens the last target list (sender, no file, 2).
    std::function<void(KyBatchWizardServices *, QObject *sender)> openLastList;
};
extern KyBatchWizardWindowHooks gBatchWizardWindowHooks;

// showBatchWizard flags.
constexpr unsigned KY_BATCH_NO_REOPEN = 0x1;
constexpr unsigned KY_BATCH_MARK = 0x2;
// The batch checker window's own flag those set.
constexpr uint32_t KY_BATCH_WINDOW_FLAG_MARK = 0x20;
void showBatchWizard(QObject *sender, unsigned flags);

// Saves the document to path through FileStore's atomic save: a negative code
// page keeps the document's own encoding and mark.  outFlags (may be null)
// gets the mark flags for the code page when a mark is wanted, else 0.
// Throws Exception for a null document or a failed write.
void KySaveToFile(KyEditDocument *doc, const char16_t *path, codepage_t codePage, bool useSignature,
                  unsigned *outFlags = nullptr);
void KySaveScratchPads();

constexpr unsigned KY_SORT_CASE = 0x1;
constexpr unsigned KY_SORT_DESCENDING = 0x2;
void KySortEditLines(KyEditView *view, unsigned flags);

// Adds the names (without ".txt") of the files the pattern ("<folder>/*.txt")
// finds, in order without case and once each.
void KyLoadTemplatesFromFile(PointerArrayManagerT<StrStoreEx> &list, const char16_t *pattern);

constexpr unsigned KY_PANEL_MESSAGES = 0x1;
constexpr unsigned KY_PANEL_PROBLEM = 0x2;
void KyPanelControl(QWidget *panel, unsigned flags);
void UpdateForAux(QAction *item);
constexpr unsigned KY_LIST_ITEM_SUBITEM = 0x1;
// With KY_LIST_ITEM_SUBITEM, out becomes the text of the row's third column.
void KyGetFromListItem(StrStore &out, const QModelIndex &item, unsigned flags);
