#pragma once
// What the insertion commands and the inserter toolbars need of the main
// window.  The main window implements it and installs it while it exists
// (gInserterHost); tests install their own.  The editor layer never reaches
// the window in any other way.  Main thread only.
#include <cstdint>

#include "base/strings/StrStore.h"
#include "editor/inserters/RepeatLastClass.h"

class KyEditView;
class QColor;
class QIcon;
class QMainWindow;
class QObject;
class fileinfoclass;

class KyInserterHost {
public:
    // setStatusBarText kinds.
    static constexpr unsigned STATUS_ERROR = 0x2;
    static constexpr unsigned STATUS_HELD = 0x8;
    static constexpr unsigned STATUS_BEEP = 0x10;
    static constexpr unsigned STATUS_ERROR_BEEP = STATUS_ERROR | STATUS_BEEP;
    // displayMessage kinds.
    static constexpr unsigned MESSAGE_ERROR = 0x1;

    virtual ~KyInserterHost() = default;

    // The window that owns the inserter toolbars and dialogs.
    virtual QMainWindow *window() = 0;
    // The edit view the editing commands act on; null when none.
    virtual KyEditView *activeEditView() = 0;
    // The active document of the current tab control.  *hasTabControl (when
    // given) tells whether the window has a current tab control at all.
    virtual fileinfoclass *currentDocument(bool *hasTabControl) = 0;
    virtual int displayMessage(const char16_t *text, const char16_t *caption, unsigned kinds,
                               const char16_t *instruction) = 0;
    virtual void setStatusBarText(const char16_t *text, unsigned kinds) = 0;
    // Gives the keyboard focus back to the window's editor.
    virtual void focusWindow() {}
    // Opens a file in a new document tab.
    virtual int openFileInTab(const StrStore &path) { return -1; }
    virtual void updateCheckedMenuItems() {}
    virtual void loadToolbarPositions(unsigned flags) {}
    virtual void saveToolbarPositions(unsigned flags) {}
    // The icon of a main-window menu item by its name; null icon when none.
    virtual QIcon menuIcon(const char *name);
    // True for the window's two editor views.
    virtual bool isMainEditView(const QObject *object) const { return false; }
    virtual bool isShuttingDown() const { return false; }
    // True once the first idle pass has run (tips wait for it).
    virtual bool firstIdleDone() const { return true; }
    // Picks a colour in the window's colour dialog; false when cancelled.
    virtual bool pickColor(QColor &color) { return false; }
    // True while Shift is held (inserter items read it through here).
    virtual bool shiftDown() const;

    RepeatLastClass repeatLast;
};

// The installed host; null when no window serves the editor commands.
extern KyInserterHost *gInserterHost;
