#pragma once
// Clipboard watching: while the option is on, text another program copies
// that looks like a checkable document (a whole HTML page, a watched start
// tag, or our wrapper element) opens in a new tab.  The controller owns the
// watch (a connection to QClipboard::dataChanged), the retries of a failed
// read and the last text taken.  UI thread only.
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

#include "mainwindow/controllers/KyWindowHost.h"

class AddNewFileTabArgsClass;
class prgconfigclass;

// One read of the clipboard for watching: a failed read is tried again.
struct KyClipboardRead {
    bool failed = false;
    bool hasText = false;
    QString text;
};
// What watching makes of a clipboard text: a status text (may be empty), and
// whether to open text (with its base address) as a new document.
struct KyClipboardDecision {
    QString status;
    bool open = false;
    QString text;
    QString baseHref;
};

// What watching needs of the main window: whether it looks at a change now,
// opening the text, and coming forward.
class KyClipboardHost : public KyWindowHost {
public:
    // False while the window is disabled or a modal dialog of ours is open.
    virtual bool takesClipboardChanges() = 0;
    virtual void openDocument(AddNewFileTabArgsClass &args) = 0;
    // Raises and activates the window (asks for attention where refused).
    virtual void comeForward() = 0;
};

class KyClipboardController {
public:
    explicit KyClipboardController(KyClipboardHost &host);
    KyClipboardController(const KyClipboardController &) = delete;
    KyClipboardController &operator=(const KyClipboardController &) = delete;

    // Joins the clipboard's watchers when the option is on, leaves when off.
    void updateChain();
    bool joined() const { return bool(m_connection); }
    // The clipboard changed: reads it (again on a timer after a failed read).
    void OnDrawClipboard();
    // The rules for a changed clipboard text under the Flags40 watch bits.
    static KyClipboardDecision decideClipboardText(const QString &text, uint32_t flags, const prgconfigclass &config);
    // Reads the clipboard for watching; tests answer instead.
    static std::function<KyClipboardRead()> clipboardReader;

private:
    void readClipboardForWatch();

    KyClipboardHost &m_host;
    // The watch's and the retry timer's context: both end with the controller.
    QObject m_context;
    QMetaObject::Connection m_connection;
    int m_reads = 0;
    QString m_lastTaken;
};
