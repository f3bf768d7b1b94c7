#pragma once
// What the editor commands need of the window that hosts them.  The main
// window implements it; tests give a small fake.  UI thread only.
#include <QString>

class KyEditView;
class QObject;

class KyEditorWindow {
public:
    virtual ~KyEditorWindow() = default;
    // The edit view that last had the focus; null when none.
    virtual KyEditView *lastEditView() const = 0;
    // The status bar (kinds as the main window's setStatusBarText takes them).
    virtual void setStatusBarText(const QString &text, unsigned kinds) = 0;
    // True for the program's two document views (not the structure or scratch views).
    virtual bool isDocumentView(const QObject *control) const = 0;
    // Whether the view shows an XHTML document.
    virtual bool isXHTMLView(KyEditView *view) const { return false; }
    // A command that F4 may repeat names its menu item here before it runs.
    virtual void recordRepeatLast(QObject *sender) {}
    // Marks the active document of the current tab control changed (an edit
    // was typed or run in a view).
    virtual void markDocumentChanged() {}
};
