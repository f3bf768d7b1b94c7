#pragma once
// The program and the programs outside it: the current document handed to
// the user's browser or the desktop's viewer ("View with Browser/External
// Viewer") or to the outside editor, and the program information copied for
// troubleshooting, which names what the program stands on here.  A document
// whose text is not on disk is saved first, or viewed from its preview copy
// when the user does not want it saved; the editor gets nothing unsaved.
// Programs start from an argument list, never through a shell.  A text that
// may carry an address loses any user name and password in it.  UI thread
// only.
#include <QString>

#include <functional>

#include "base/strings/StrStore.h"
#include "mainwindow/controllers/KyWindowHost.h"

class KyTDInfo;
class QTabBar;
class fileinfoclass;

// What the outside programs need of the main window beyond every host's part.
class KyOutsideProgramsHost : public KyWindowHost {
public:
    // The tab control of the active view; null when there is none.
    virtual QTabBar *currentTabControl() = 0;
    // The selected document of the current tab control (null when none).
    virtual fileinfoclass *currentDocument() = 0;
    // File > Save over the current document (Save As for an untitled one).
    virtual void saveCurrentDocument() = 0;
    // A changed document is saved if the user agrees; reason completes the question.
    virtual void saveBeforeViewing(fileinfoclass *doc, const char16_t *reason) = 0;
    // A message box with a footer.
    virtual int displayMessageWithInfo(const char16_t *text, const char16_t *caption, unsigned kind,
                                       const char16_t *instruction, KyTDInfo *info) = 0;
    // The live spelling checker is loaded (its library's version is named then).
    virtual bool hasSpellChecker() const = 0;
};

class KyOutsideProgramsController {
public:
    explicit KyOutsideProgramsController(KyOutsideProgramsHost &host);
    KyOutsideProgramsController(const KyOutsideProgramsController &) = delete;
    KyOutsideProgramsController &operator=(const KyOutsideProgramsController &) = delete;

    // --- the outside viewer ---
    // Not before the first idle pass.
    void ViewExternalBtnClick();
    // Opens a local file in the chosen browser, else the desktop's viewer; false when nothing opened.
    bool openInExternalViewer(const QString &path);
    // The same, saying so on the status bar when nothing opened.
    void viewExternally(const QString &path);
    // The browser the user chose (BROWSER); tests give their own.
    static QString externalBrowser();
    static inline std::function<QString()> externalBrowserSource; // set by tests

    // --- program information ---
    void CopyProgramInfoToClipboardClick();
    // The program information, one line each, in order.
    QString programInformation() const;
    // Where the distribution's name is read (tests point it elsewhere).
    QString osReleasePath = QStringLiteral("/etc/os-release");

    // --- the outside editor ---
    // Fills ultraEditPath unless it holds one: the "UltraEditPath" setting,
    // then the editor's programs on PATH, then where its package installs
    // them.  A path once found is kept for the run.
    void getUltraEditPath();
    // Empty while none was found.
    StrStore ultraEditPath;
    // Not before the first idle pass.
    void EditWithUltraEditClick();

private:
    KyOutsideProgramsHost &m_host;
};
