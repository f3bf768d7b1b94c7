// The status bar, caption and message boxes over the window's panels.
#include "mainwindow/controllers/KyStatusController.h"

#include <QApplication>
#include <QDate>
#include <QLabel>
#include <QPoint>
#include <QTabBar>
#include <QThread>
#include <QTimer>

#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "base/strings/KyStuffText.h"
#include "base/text/TextBridge.h"
#include "documents/KyDocuments.h"

namespace {

// HTML special characters escaped, quotes kept.
QString escaped(const QString &text)
{
    // Quotes can stay as they are because the result only ever goes between tags in the panel,
    // never inside an attribute value.
    StrStore out;
    const std::u16string u = text.toStdU16String();
    KyStuff::replaceHTMLSpecialCharsEx(out, u.c_str(), nullptr, KyStuff::ESCAPE_KEEP_QUOT);
    return toQString(out);
}

// Control characters, line feeds among them, are dropped, so a message of several lines stays one
// line in the debug log.
QString removeNonPrintable(const QString &text)
{
    QString out;
    for (QChar c : text) {
        if (c.isPrint()) out += c;
    }
    return out;
}

} // namespace

KyStatusController::KyStatusController(KyStatusHost &host) : m_host(host) {}

KyStatusController::~KyStatusController() = default;

// ---------------------------------------------------------------------------
// the status text

int KyStatusController::setStatusBarTextEx(const char16_t *text, unsigned flags)
{
    // The function sets and repaints widgets, which Qt allows on the GUI thread only.
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    const QString t = QString::fromUtf16(text ? text : u"");
    // 1. Debug log.
    if (prg && (prg->configFlags & GlobalConfigClass::CONFIG_DEBUG_LOG) && (flags & (ST_HELD_KINDS | ST_BEEP)) &&
        !t.isEmpty()) {
        // Logging comes before the hold rule, so a message that is refused below still leaves a
        // trace in the log.
        const QString line =
            QStringLiteral("TQVLMWForm::setStatusBarText(): %1, flags: %2").arg(removeNonPrintable(t)).arg(flags);
        prg->DebugLog(line.toStdU16String().c_str());
    }
    // 2. Hold rule.
    const int64_t tick = m_host.now();
    // A held message gives way once more than kStatusHoldMs have passed, or earlier to a notice,
    // provided the last message shown was not an error. While it holds, anything without ST_ERROR
    // is refused, and that includes ST_CLEAR: a caller that must know whether its text was shown
    // has to look at the result.
    if (m_statusHeld) {
        if (double(tick - m_statusHoldTick) / 1000.0 > double(kStatusHoldMs) / 1000.0) m_statusHeld = false;
        if ((flags & (ST_NOTICE | ST_NOTICE_NAVY)) && !(m_statusLastFlags & ST_ERROR)) m_statusHeld = false;
    }
    if (m_statusHeld && !(flags & ST_ERROR)) {
        m_statusTextTick = tick;
        return ST_REFUSED;
    }
    // 3. Clear.
    QLabel *panel = m_host.textPanel();
    // Clearing returns before steps 7 and 8, so the hold state and the last flags stay as they
    // were. Empty text without ST_CLEAR leaves the panel's present text alone.
    if (flags & ST_CLEAR) {
        panel->clear();
        panel->repaint();
        return ST_HANDLED;
    }
    // 4.
    if (t.isEmpty()) return ST_HANDLED;
    // 5.
    QString shown = t;
    // Only the copy loses its tags; t keeps them, because the update notice is compared and stored
    // in its original form.
    if (flags & ST_STRIP_TAGS) {
        StrStore s(shown.toStdU16String().c_str());
        s.removeTags();
        shown = toQString(s);
    }
    // Line feeds: runs become one, then each a blank.
    if (shown.contains(QLatin1Char('\n'))) {
        // Each pass halves the runs, so it repeats until no pair is left: four line feeds become
        // two, then one, and the line below turns that one into a blank.
        while (shown.contains(QStringLiteral("\n\n")))
            shown.replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
        shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    setStatusBarTextAux3(shown, flags);
    if (flags & ST_CAPTION) m_host.setCaption(shown);
    // 6.
    if (flags & ST_UPDATE_NOTICE) showUpdateNotice(t, flags);
    // 7.
    if (flags & ST_HELD_KINDS) {
        // The hold counts from the tick taken on entry, so time spent in showUpdateNotice is part
        // of it.
        m_statusHoldTick = tick;
        m_statusHeld = true;
    }
    // 8.
    panel->repaint();
    // A beep already given by showUpdateNotice is gone from flags by now, since that function
    // takes them by reference. With the status bar hidden, only messages with ST_STRIP_TAGS still
    // beep.
    if ((flags & ST_BEEP) && ((flags & ST_STRIP_TAGS) || m_host.statusBarVisible())) QApplication::beep();
    m_statusLastFlags = flags;
    return ST_HANDLED;
}

// The update notice: remembered on the status line, or shown in a box once
// until kUpdateNoticeDays have passed (a box takes the beep with it).
void KyStatusController::showUpdateNotice(const QString &text, unsigned &flags)
{
    if (!prg || !prg->iface) return;
    interfaceclass &i = *prg->iface;
    // An approximate day number, meant for differences and not for calendar dates. Steps between
    // days can be uneven at the end of a month: 29 February 2024 gives 739336 and 1 March 2024
    // gives 739338.
    const int64_t today = daySource ? daySource() : [] {
        const QDate d = QDate::currentDate();
        return int64_t(d.year() * 365.24 + d.month() * 30.44 + d.day() + 0.5);
    }();
    StrStore notice(text.toStdU16String().c_str());
    if (!(flags & ST_UPDATE_NOTICE_BOX)) {
        // The day is stored only with a new text; repeating the same notice does not start the
        // waiting time again.
        if (!notice.matchCase(i.QuickUpdateCheckLastMessage)) {
            i.QuickUpdateCheckLastMessage = notice;
            i.QuickUpdateCheckLastMessageDays = today;
        }
        return;
    }
    // Forgetting the old text is what lets an unchanged notice appear in a box again after the
    // waiting time.
    if (today - i.QuickUpdateCheckLastMessageDays >= kUpdateNoticeDays && !i.QuickUpdateCheckLastMessage.isEmpty()) {
        i.QuickUpdateCheckLastMessage.reset();
        i.QuickUpdateCheckLastMessageDays = today;
    }
    // A text remembered by the status line branch counts as seen too, so it opens no box until the
    // days have passed.
    if (notice.matchCase(i.QuickUpdateCheckLastMessage)) return;
    // The beep has to come before the box opens, and clearing the flag in the caller's variable
    // prevents a second one in step 8.
    if (flags & ST_BEEP) {
        QApplication::beep();
        flags &= ~ST_BEEP;
    }
    StrStore plain = notice;
    plain.removeTags();
    KyTaskDialogMBW(m_host.dialogParent(), u"", u"Quorvale: New Update Notification",
                    MB_ICONINFORMATION | MB_SETFOREGROUND, plain.c_str(), nullptr);
    // The text with its tags is stored, not the plain one, because the comparisons above use the
    // tagged form.
    i.QuickUpdateCheckLastMessage = notice;
    i.QuickUpdateCheckLastMessageDays = today;
}

// Expects text that is already stripped and on one line; tags still in it are escaped and show as
// typed. An error's red wins over a notice's green, and the other held kinds are navy.
void KyStatusController::setStatusBarTextAux3(const QString &text, unsigned flags)
{
    QLabel *panel = m_host.textPanel();
    if (flags & ST_HELD_KINDS) {
        const char *color = (flags & ST_ERROR) ? "#FF0000" : (flags & ST_NOTICE) ? "#008000" : "#000080";
        // Both values go in through one arg call, so a "%1" or "%2" within the message itself is
        // not taken for a place marker.
        panel->setText(QStringLiteral("<b><font color=\"%1\">%2</font></b>").arg(QLatin1String(color), escaped(text)));
    } else {
        // Plain text shows as it is; anything that could be markup is escaped.
        panel->setText(escaped(text));
    }
    m_statusTextTick = m_host.now();
}

// ---------------------------------------------------------------------------
// panels

void KyStatusController::updateStatusBar(unsigned flags, int a, int b)
{
    if (m_host.isShuttingDown() || !prg->vol.firstIdle.load()) return;
    constexpr uint32_t TAG_READ_ONLY = 0x1, TAG_CHANGED = 0x2, TAG_UNCHANGED = 0x4;
    auto setChanged = [this](uint32_t tag, const char *text) {
        // Skips the label when the state is already shown; a tag of 0 stands for an empty panel.
        if (m_statusBarTag == tag) return;
        m_statusBarTag = tag;
        m_host.savedStatePanel()->setText(QLatin1String(text));
    };
    if (flags & SB_CHANGED) setChanged(TAG_CHANGED, "CHANGED");
    if (flags & SB_UNCHANGED) setChanged(TAG_UNCHANGED, "UNCHANGED");
    if (flags & SB_READ_ONLY) setChanged(TAG_READ_ONLY, "READ ONLY");
    // a and b matter only here: a nonzero b means read-only and wins, then a nonzero a means
    // unchanged, and two zeros mean changed.
    if (flags & SB_SAVED_STATE) updateStatusBar(b ? SB_READ_ONLY : a ? SB_UNCHANGED : SB_CHANGED);
    if (flags & SB_INSERT_MODE) {
        KyEditView *view = m_host.activeEditView();
        m_host.insertModePanel()->setText(view && view->overwriteMode() ? QStringLiteral("OVR")
                                                                        : QStringLiteral("INS"));
    }
    if (flags & SB_CARET) updateCaretLocation();
    if (flags & SB_CURRENT_DOCUMENT) {
        fileinfoclass *doc = m_host.currentDocument();
        if (!doc) {
            updateStatusBar(SB_EMPTY);
        } else {
            KyEditDocument *e = doc->editDocument;
            // A document without an edit document counts as unmodified and writable, so it shows
            // UNCHANGED.
            updateStatusBar(SB_SAVED_STATE, (!e || !e->isModified()) ? 1 : 0, (e && e->isReadOnly()) ? 1 : 0);
        }
    }
    if (flags & SB_EMPTY) {
        // Without resetting the tag, going from READ ONLY to empty and back to READ ONLY would
        // leave the panel blank, as setChanged would see no difference.
        m_statusBarTag = 0;
        m_host.savedStatePanel()->clear();
    }
}

// Limits the panel to one update per kCaretThrottleMs. A call that comes too early only marks an
// update as pending and starts a timer for the rest of the interval; the timer then calls this
// again and reads the caret afresh, so the last position is the one that ends up shown.
void KyStatusController::updateCaretLocation()
{
    const int64_t tick = m_host.now();
    if (m_caretShownTick != 0 && tick - m_caretShownTick < kCaretThrottleMs) {
        m_caretUpdatePending = true;
        if (!m_caretTimer) {
            m_caretTimer = std::make_unique<QTimer>();
            m_caretTimer->setSingleShot(true);
            QObject::connect(m_caretTimer.get(), &QTimer::timeout, [this] {
                // A direct call may have updated the panel in the meantime, in which case nothing
                // is pending. If the timer fires a little early, the call simply starts it again
                // for the remainder.
                if (m_caretUpdatePending && !m_host.isShuttingDown()) updateCaretLocation();
            });
        }
        // A running timer is not restarted, otherwise steady caret movement would keep putting the
        // update off.
        if (!m_caretTimer->isActive()) m_caretTimer->start(int(kCaretThrottleMs - (tick - m_caretShownTick)));
        return;
    }
    m_caretShownTick = tick;
    m_caretUpdatePending = false;
    KyEditView *view = m_host.activeEditView();
    if (!view || !view->editDocument()) {
        m_host.locationPanel()->clear();
        return;
    }
    const QPoint p = KyEdit::getCursorTPoint(view);
    // The point counts from zero with the line in y: x 6, y 2 shows as "3: 7".
    m_host.locationPanel()->setText(QStringLiteral("%1: %2").arg(p.y() + 1).arg(p.x() + 1));
    // A document of one line is all last line: the line being typed.
    if (p.y() == 0 && view->editDocument()->lineCount() <= 1) m_host.holdLiveSpelling();
}

void KyStatusController::updateStatusBarText()
{
    if (m_host.isShuttingDown()) return;
    fileinfoclass *doc = m_host.currentDocument();
    if (!doc) return;
    // The Links page has a status line of its own.
    if (m_host.linksPageActive()) {
        KyDocuments::updateStatusBar_Links(*doc);
        return;
    }
    // A negative handle means there is no result to count. The clear obeys the hold rule, so a
    // held message stays.
    if (doc->resultHandle < 0) {
        setStatusBarTextEx(u"", ST_CLEAR);
        return;
    }
    // The four counts of the result: errors, warnings, messages, comments.
    const struct {
        int code;
        const char16_t *word;
    } parts[] = {{QVE_RES_ERRORS, u"error"},
                 {QVE_RES_WARNINGS, u"warning"},
                 {QVE_RES_INFO_MESSAGES, u"message"},
                 {QVE_RES_COMMENTS, u"comment"}};
    StrStore text;
    bool first = true;
    for (const auto &part : parts) {
        // With no engine bound the counts are 0; zero counts are still written, so the line keeps
        // its four parts.
        const int64_t n = KyEngine::isBound() ? KyEngine::PMQGetIntegerEZ(doc->resultHandle, part.code) : 0;
        if (!first) text << u", ";
        first = false;
        text << StrStore(QString::number(n).toStdU16String().c_str()) << u" " << StrStore::pluralize(part.word, n);
    }
    text << u".";
    // What the validation mode left out, and where the mode is chosen.
    const int64_t hidden = KyEngine::isBound() ? KyEngine::PMQGetIntegerEZ(doc->resultHandle, QVE_RES_HIDDEN_BY_MODE)
                                               : 0;
    if (hidden > 0)
        text << u" " << StrStore(QString::number(hidden).toStdU16String().c_str())
             << (hidden == 1 ? u" more message is" : u" more messages are")
             << u" hidden by the validation mode; choose Full in the Validate button's menu to see them.";
    // As a notice, the summary can replace a held notice at once, but not an error that is still
    // held.
    setStatusBarTextEx(text.c_str(), ST_NOTICE);
}

void KyStatusController::HTMLStatusBarClicked(int panel)
{
    KyEditView *view = m_host.activeEditView();
    if (panel == 1 && view) {
        // Toggles the mode in the view first, since updateStatusBar reads it back from there to
        // choose OVR or INS.
        view->setOverwriteMode(!view->overwriteMode());
        updateStatusBar(SB_INSERT_MODE);
    }
    if (panel == 0 && !m_host.isShuttingDown()) m_host.goToLine();
}

// ---------------------------------------------------------------------------
// caption

const char16_t *KyStatusController::getCaptionEx(QTabBar *tabs, fileinfoclass *doc)
{
    // Returns before any tab or document is touched. The returned pointer is into m_captionText,
    // so it is good only until the next call.
    if (m_host.isShuttingDown()) {
        m_captionText = StrStore(u"[shutting down]");
        return m_captionText.c_str();
    }
    m_captionText.reset();
    if (!tabs) tabs = m_host.currentTabControl();
    fileinfoclass *shown = tabs ? fileinfoclass::getFileInfoClassPtr(tabs, -1) : nullptr;
    // A document other than the one in the current tab has no say in the caption; null tells
    // updateCaption to leave the window's caption alone.
    if (doc && doc != shown) return nullptr;
    if (shown) {
        StrStore name;
        shown->getFileName(name, fileinfoclass::NAME_FOR_TABINFO);
        m_captionText << name;
        // A modified, read-only document gives its name, then "**", then " [READ-ONLY]", then " -
        // " and the product caption.
        if (shown->editDocument && shown->editDocument->isModified()) m_captionText << u"**";
        if (shown->isReadOnly()) m_captionText << u" [READ-ONLY]";
    }
    // With no document shown there is no dash, and the caption begins with the product caption.
    if (!m_captionText.isEmpty()) m_captionText << u" - ";
    m_captionText << kProductCaption;
    if (prg && prg->iface && (prg->iface->Flags6 & interfaceclass::Flags6Bits::OUT_OF_DATE))
        m_captionText << u" (out-of-date)";
    // On some platforms Qt appends the application display name to window titles; an empty one
    // keeps the caption as built here.
    QApplication::setApplicationDisplayName(QString());
    return m_captionText.c_str();
}

void KyStatusController::updateCaption(QTabBar *tabs, fileinfoclass *doc)
{
    if (const char16_t *c = getCaptionEx(tabs, doc)) m_host.setCaption(QString::fromUtf16(c));
}

// ---------------------------------------------------------------------------
// message boxes

int KyStatusController::displayMessage(const char16_t *text, const char16_t *caption, unsigned flags,
                                       const char16_t *instruction, KyTDInfo *info)
{
    if (!caption || !*caption) caption = u"Quorvale";
    QString body = QString::fromUtf16(text ? text : u"");
    if (!(flags & DM_NO_STATUS)) {
        // A box with only an instruction still leaves something on the status line. Text without
        // DM_ERROR goes in with no flags, so it is refused while another message is held.
        const char16_t *status = (text && *text) ? text : instruction;
        setStatusBarTextEx(status, (flags & DM_ERROR) ? ST_ERROR : 0);
    }
    // Comes after the status text, so DM_NO_BOX gives a message on the status line alone.
    if (flags & DM_NO_BOX) return 0;
    // Our box reads no escapes, so a backslash and "n" already show as typed
    // (DM_LITERAL_BACKSLASH_N): doubling them would show two backslashes.
    const std::u16string b = body.toStdU16String();
    QWidget *parent = m_host.dialogParent();
    if (flags & DM_QUESTION) {
        // A question returns the button pressed whether or not DM_RETURN_BUTTON is set; the other
        // boxes return 0 without that flag.
        const unsigned type = MB_YESNO | ((flags & DM_WARNING) ? MB_ICONWARNING : MB_ICONQUESTION) | MB_SETFOREGROUND;
        return KyTaskDialogMBW(parent, b.c_str(), caption, type, instruction, info);
    }
    unsigned type = MB_SETFOREGROUND;
    if (flags & DM_INFO)
        type |= MB_ICONINFORMATION;
    else if (flags & DM_ERROR)
        type |= MB_ICONERROR;
    if (flags & DM_WARNING) type |= MB_ICONWARNING;
    const int r = KyTaskDialogMBW(parent, b.c_str(), caption, type, instruction, info);
    return (flags & DM_RETURN_BUTTON) ? r : 0;
}

void KyStatusController::displayMessageAux(unsigned flags)
{
    // The bits are tested separately, so with several set the messages follow one another in this
    // order, each also writing its text to the status line.
    if (flags & NOTICE_NO_MESSAGES)
        displayMessage(u"There are no messages available.", u"Quorvale: No Messages", DM_INFO,
                       u"No messages available.");
    if (flags & NOTICE_NOT_IMPLEMENTED)
        displayMessage(u"This feature is not yet implemented.", u"Quorvale: Feature Not Available", DM_INFO,
                       u"Feature not yet available.");
    if (flags & NOTICE_NO_TIDY)
        displayMessage(u"HTML Tidy support and the Pretty Print/Fix HTML Tool are not available in the version of the "
                       u"validator DLL that you are using.",
                       u"Quorvale: Not Available", DM_INFO, u"HTML Tidy is not available in this DLL version.");
}
