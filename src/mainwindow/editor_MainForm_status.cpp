// The status bar and the caption.  Panel 3 is rich text: it only ever gets
// text escaped here plus the kind markup made here, so a status text can
// never bring its own markup (an "<img" in a file name shows as text).  An
// error or notice is held for two seconds against ordinary texts.
#include <QApplication>
#include <QDate>
#include <QLabel>
#include <QStatusBar>
#include <QTabBar>
#include <QThread>

#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "base/strings/KyStuffText.h"
#include "base/text/TextBridge.h"
#include "mainwindow/editor_MainForm.h"

namespace {

// How long a held text stays unless an error replaces it (ms).
constexpr int64_t kStatusHoldMs = 2000;
// The caret panel is refreshed at most this often (ms).
constexpr int64_t kCaretThrottleMs = 500;

// HTML special characters escaped, quotes kept.
QString escaped(const QString &text)
{
    StrStore out;
    const std::u16string u = text.toStdU16String();
    KyStuff::replaceHTMLSpecialCharsEx(out, u.c_str(), nullptr, KyStuff::ESCAPE_KEEP_QUOT);
    return toQString(out);
}

QString removeNonPrintable(const QString &text)
{
    QString out;
    for (QChar c : text) {
        if (c.isPrint()) out += c;
    }
    return out;
}

} // namespace

int64_t TQVLMWForm::now() const
{
    if (tickSource) return tickSource();
    return prg ? prg->getTickCount() : 0;
}

void TQVLMWForm::setStatusBarText(const char16_t *text, unsigned flags) { setStatusBarTextEx(text, flags); }

int TQVLMWForm::setStatusBarTextEx(const char16_t *text, unsigned flags)
{
    Q_ASSERT(QThread::currentThread() == thread());
    const QString t = QString::fromUtf16(text ? text : u"");
    // 1. Debug log.
    if (prg && (prg->configFlags & GlobalConfigClass::CONFIG_DEBUG_LOG) && (flags & (ST_HELD_KINDS | ST_BEEP)) &&
        !t.isEmpty()) {
        const QString line =
            QStringLiteral("TQVLMWForm::setStatusBarText(): %1, flags: %2").arg(removeNonPrintable(t)).arg(flags);
        prg->DebugLog(line.toStdU16String().c_str());
    }
    // 2. Hold rule.
    const int64_t tick = now();
    if (m_statusHeld) {
        if (double(tick - statusHoldTick) / 1000.0 > double(kStatusHoldMs) / 1000.0) m_statusHeld = false;
        if ((flags & (ST_NOTICE | ST_NOTICE_NAVY)) && !(m_statusLastFlags & ST_ERROR)) m_statusHeld = false;
    }
    if (m_statusHeld && !(flags & ST_ERROR)) {
        statusTextTick = tick;
        return ST_REFUSED;
    }
    // 3. Clear.
    if (flags & ST_CLEAR) {
        StatusBar_MainText->clear();
        StatusBar_MainText->repaint();
        return ST_HANDLED;
    }
    // 4.
    if (t.isEmpty()) return ST_HANDLED;
    // 5.
    QString shown = t;
    if (flags & ST_STRIP_TAGS) {
        StrStore s(shown.toStdU16String().c_str());
        s.removeTags();
        shown = toQString(s);
    }
    // Line feeds: runs become one, then each a blank.
    if (shown.contains(QLatin1Char('\n'))) {
        while (shown.contains(QStringLiteral("\n\n")))
            shown.replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
        shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    setStatusBarTextAux3(shown, flags);
    if (flags & ST_CAPTION) setWindowTitle(shown);
    // 6. Update notice.
    if ((flags & ST_UPDATE_NOTICE) && prg && prg->iface) {
        interfaceclass &i = *prg->iface;
        const int64_t today = daySource ? daySource() : [] {
            const QDate d = QDate::currentDate();
            return int64_t(d.year() * 365.24 + d.month() * 30.44 + d.day() + 0.5);
        }();
        StrStore notice(t.toStdU16String().c_str());
        if (!(flags & ST_UPDATE_NOTICE_BOX)) {
            if (!notice.matchCase(i.QuickUpdateCheckLastMessage)) {
                i.QuickUpdateCheckLastMessage = notice;
                i.QuickUpdateCheckLastMessageDays = today;
            }
        } else {
            if (today - i.QuickUpdateCheckLastMessageDays >= kUpdateNoticeDays &&
                !i.QuickUpdateCheckLastMessage.isEmpty()) {
                i.QuickUpdateCheckLastMessage.reset();
                i.QuickUpdateCheckLastMessageDays = today;
            }
            if (!notice.matchCase(i.QuickUpdateCheckLastMessage)) {
                if (flags & ST_BEEP) {
                    QApplication::beep();
                    flags &= ~ST_BEEP;
                }
                StrStore plain = notice;
                plain.removeTags();
                KyTaskDialogMBW(this, u"", u"Quorvale: New Update Notification", MB_ICONINFORMATION | MB_SETFOREGROUND,
                                plain.c_str(), nullptr);
                i.QuickUpdateCheckLastMessage = notice;
                i.QuickUpdateCheckLastMessageDays = today;
            }
        }
    }
    // 7.
    if (flags & ST_HELD_KINDS) {
        statusHoldTick = tick;
        m_statusHeld = true;
    }
    // 8.
    StatusBar_MainText->repaint();
    if ((flags & ST_BEEP) && ((flags & ST_STRIP_TAGS) || HTMLStatusBar->isVisible())) QApplication::beep();
    m_statusLastFlags = flags;
    return ST_HANDLED;
}

void TQVLMWForm::setStatusBarTextAux3(const QString &text, unsigned flags)
{
    if (flags & ST_HELD_KINDS) {
        const char *color = (flags & ST_ERROR) ? "#FF0000" : (flags & ST_NOTICE) ? "#008000" : "#000080";
        StatusBar_MainText->setText(
            QStringLiteral("<b><font color=\"%1\">%2</font></b>").arg(QLatin1String(color), escaped(text)));
    } else {
        // Plain text shows as it is; anything that could be markup is escaped.
        StatusBar_MainText->setText(escaped(text));
    }
    statusTextTick = now();
}

// ---------------------------------------------------------------------------
// panels

void TQVLMWForm::updateStatusBar(unsigned flags, int a, int b)
{
    if (isShuttingDown() || !prg->vol.firstIdle.load()) return;
    constexpr uint32_t TAG_READ_ONLY = 0x1, TAG_CHANGED = 0x2, TAG_UNCHANGED = 0x4;
    auto setChanged = [this](uint32_t tag, const char *text) {
        if (m_statusBarTag == tag) return;
        m_statusBarTag = tag;
        StatusBar_CHANGED->setText(QLatin1String(text));
    };
    if (flags & SB_CHANGED) setChanged(TAG_CHANGED, "CHANGED");
    if (flags & SB_UNCHANGED) setChanged(TAG_UNCHANGED, "UNCHANGED");
    if (flags & SB_READ_ONLY) setChanged(TAG_READ_ONLY, "READ ONLY");
    if (flags & SB_SAVED_STATE) updateStatusBar(b ? SB_READ_ONLY : a ? SB_UNCHANGED : SB_CHANGED);
    if (flags & SB_INSERT_MODE)
        StatusBar_INS->setText(m_activeEditView && m_activeEditView->overwriteMode() ? QStringLiteral("OVR")
                                                                                     : QStringLiteral("INS"));
    if (flags & SB_CARET) updateCaretLocation();
    if (flags & SB_CURRENT_DOCUMENT) {
        fileinfoclass *doc = getActiveFileInfoClassPtr();
        if (!doc) {
            updateStatusBar(SB_EMPTY);
        } else {
            KyEditDocument *e = doc->editDocument;
            updateStatusBar(SB_SAVED_STATE, (!e || !e->isModified()) ? 1 : 0, (e && e->isReadOnly()) ? 1 : 0);
        }
    }
    if (flags & SB_EMPTY) {
        m_statusBarTag = 0;
        StatusBar_CHANGED->clear();
    }
}

void TQVLMWForm::updateCaretLocation()
{
    const int64_t tick = now();
    if (caretShownTick != 0 && tick - caretShownTick < kCaretThrottleMs) {
        caretUpdatePending = true;
        return;
    }
    caretShownTick = tick;
    caretUpdatePending = false;
    if (!m_activeEditView || !m_activeEditView->editDocument()) {
        StatusBar_Location->clear();
        return;
    }
    const QPoint p = KyEdit::getCursorTPoint(m_activeEditView);
    StatusBar_Location->setText(QStringLiteral("%1: %2").arg(p.y() + 1).arg(p.x() + 1));
}

void TQVLMWForm::updateStatusBarText()
{
    if (isShuttingDown()) return;
    fileinfoclass *doc = getActiveFileInfoClassPtr();
    if (!doc) return;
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
    setStatusBarTextEx(text.c_str(), ST_NOTICE);
}

void TQVLMWForm::HTMLStatusBarClicked(int panel)
{
    if (panel == 1 && m_activeEditView) {
        m_activeEditView->setOverwriteMode(!m_activeEditView->overwriteMode());
        updateStatusBar(SB_INSERT_MODE);
    }
    // Panel 0 runs the go-to-line command once the editor commands exist.
}

// ---------------------------------------------------------------------------
// caption

const char16_t *TQVLMWForm::getCaptionEx(QTabBar *tabs, fileinfoclass *doc)
{
    if (isShuttingDown()) {
        captionText = StrStore(u"[shutting down]");
        return captionText.c_str();
    }
    captionText.reset();
    if (!tabs) tabs = getCurrentTabControl();
    fileinfoclass *shown = tabs ? fileinfoclass::getFileInfoClassPtr(tabs, -1) : nullptr;
    if (doc && doc != shown) return nullptr;
    if (shown) {
        StrStore name;
        shown->getFileName(name, fileinfoclass::NAME_FOR_TABINFO);
        captionText << name;
        if (shown->editDocument && shown->editDocument->isModified()) captionText << u"**";
        if (shown->isReadOnly()) captionText << u" [READ-ONLY]";
    }
    if (!captionText.isEmpty()) captionText << u" - ";
    captionText << kProductCaption;
    if (prg && prg->iface && (prg->iface->Flags6 & interfaceclass::Flags6Bits::OUT_OF_DATE))
        captionText << u" (out-of-date)";
    QApplication::setApplicationDisplayName(QString());
    return captionText.c_str();
}

void TQVLMWForm::updateCaption(QTabBar *tabs, fileinfoclass *doc)
{
    if (const char16_t *c = getCaptionEx(tabs, doc)) setWindowTitle(QString::fromUtf16(c));
}

// ---------------------------------------------------------------------------
// message boxes

void TQVLMWForm::displayMessage(const char16_t *text, unsigned flags)
{
    displayMessage(text, nullptr, flags, nullptr, nullptr);
}

int TQVLMWForm::displayMessage(const char16_t *text, const char16_t *caption, unsigned flags,
                               const char16_t *instruction, KyTDInfo *info)
{
    if (!caption || !*caption) caption = u"Quorvale";
    QString body = QString::fromUtf16(text ? text : u"");
    if (!(flags & DM_NO_STATUS)) {
        const char16_t *status = (text && *text) ? text : instruction;
        setStatusBarTextEx(status, (flags & DM_ERROR) ? ST_ERROR : 0);
    }
    if (flags & DM_NO_BOX) return 0;
    if (flags & DM_LITERAL_BACKSLASH_N) body.replace(QStringLiteral("\\n"), QStringLiteral("\\\\n"));
    const std::u16string b = body.toStdU16String();
    if (flags & DM_QUESTION) {
        const unsigned type = MB_YESNO | ((flags & DM_WARNING) ? MB_ICONWARNING : MB_ICONQUESTION) | MB_SETFOREGROUND;
        return KyTaskDialogMBW(this, b.c_str(), caption, type, instruction, info);
    }
    unsigned type = MB_SETFOREGROUND;
    if (flags & DM_INFO)
        type |= MB_ICONINFORMATION;
    else if (flags & DM_ERROR)
        type |= MB_ICONERROR;
    if (flags & DM_WARNING) type |= MB_ICONWARNING;
    const int r = KyTaskDialogMBW(this, b.c_str(), caption, type, instruction, info);
    return (flags & DM_RETURN_BUTTON) ? r : 0;
}

void TQVLMWForm::displayMessageAux(unsigned flags)
{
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
