// Clipboard watching: while the option is on, text another program copies
// that looks like a checkable document (a whole HTML page, a watched start
// tag, or our wrapper element) opens in a new tab.  Watching is a connection
// to QClipboard::dataChanged; a copy of our own is recognised by our owning
// the clipboard (under Wayland a program hears of changes only while it has
// the focus, so a foreground test would drop every change), and a text equal
// to the last one taken is ignored, since clipboard managers take each copy
// over and publish it again.  A failed read is retried on a timer, never by
// sleeping the interface thread.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTimer>

#include "mainwindow/controllers/KyClipboardController.h"

#include "app/editor_classdefs.h"
#include "app/prgconfigclass.h"
#include "mainwindow/controllers/KyDocumentsController.h"

namespace {

// prgconfigclass Flags40.
constexpr uint32_t CLIP_WATCH = prgconfigclass::Flags40Bits::CLIPBOARD_WATCH;
constexpr uint32_t CLIP_VALIDATE = prgconfigclass::Flags40Bits::CLIPBOARD_AUTO_VALIDATE;
constexpr uint32_t CLIP_FOREGROUND = prgconfigclass::Flags40Bits::CLIPBOARD_SET_FOCUS;
constexpr uint32_t CLIP_WRAPPER_ONLY = prgconfigclass::Flags40Bits::CLIPBOARD_QVLCLIP_ONLY;
constexpr int kReadAttempts = 3;
constexpr int kReadRetryMs = 100;
// A text holding the doctype but shorter than this is not a page.
constexpr qsizetype kShortestPage = 18;
constexpr int kHtmlFileType = 1;

const QString kNotDetected = QStringLiteral(
    "Detected clipboard change but checkable document not detected in clipboard text.");
const QString kWrapperError = QStringLiteral("Detected clipboard change but error in \"pmqclip\" or \"qvlclip\" tag.");

bool isSpace(QChar c) { return c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' || c == u' '; }

bool isWrapperName(const QString &name) { return name == u"pmqclip" || name == u"qvlclip"; }

// Cuts the wrapper's start tag (text[at] is '<') off the text; false on a
// malformed tag.  The last quoted http(s) url attribute becomes the base.
bool unwrap(const QString &text, qsizetype at, KyClipboardDecision &d)
{
    qsizetype i = at + 1;
    const qsizetype n = text.size();
    bool first = true; // the tag's own name, without a value
    for (;;) {
        while (i < n && isSpace(text[i]))
            ++i;
        if (i >= n) return false;
        if (text[i] == u'>') break;
        const qsizetype nameStart = i;
        while (i < n && !isSpace(text[i]) && text[i] != u'>' && text[i] != u'=')
            ++i;
        const QString name = text.mid(nameStart, i - nameStart);
        if (i < n && text[i] == u'=' && !first) {
            ++i;
            if (i >= n || (text[i] != u'"' && text[i] != u'\'')) return false;
            const QChar quote = text[i++];
            const qsizetype valueStart = i;
            while (i < n && text[i] != quote)
                ++i;
            if (i >= n) return false;
            const QString value = text.mid(valueStart, i - valueStart);
            ++i;
            if (name == u"url" && (value.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) ||
                                   value.startsWith(QLatin1String("https:"), Qt::CaseInsensitive)))
                d.baseHref = value;
        } else if (i < n && text[i] == u'=') {
            return false;
        }
        first = false;
    }
    d.text = text.mid(i + 1);
    return true;
}

} // namespace

std::function<KyClipboardRead()> KyClipboardController::clipboardReader;

KyClipboardController::KyClipboardController(KyClipboardHost &host) : m_host(host) {}

KyClipboardDecision KyClipboardController::decideClipboardText(const QString &text, uint32_t flags,
                                                               const prgconfigclass &config)
{
    KyClipboardDecision d;
    const bool wrapperOnly = (flags & CLIP_WRAPPER_ONLY) != 0;
    const bool wrapperFirst = text.startsWith(QLatin1String("<pmqclip")) || text.startsWith(QLatin1String("<qvlclip"));
    if (!wrapperOnly && !wrapperFirst && text.contains(QLatin1String("<!DOCTYPE html"), Qt::CaseInsensitive)) {
        if (text.size() < kShortestPage) return d;
        d.status = QStringLiteral("Found \"<!DOCTYPE html\" in clipboard text.");
        d.open = true;
        d.text = text;
        return d;
    }
    qsizetype at = 0;
    while (at < text.size() && isSpace(text[at]))
        ++at;
    if (at >= text.size() || text[at] != u'<') {
        d.status = kNotDetected;
        return d;
    }
    qsizetype end = at + 1;
    while (end < text.size() && text[end] != u'>' && !isSpace(text[end]))
        ++end;
    const QString name = text.mid(at + 1, end - at - 1);
    const bool wrapper = isWrapperName(name);
    if (wrapperOnly && !wrapper) return d;
    if (!wrapper && !config.isInClipboardWatchArray(StrStore(name.toStdU16String().c_str()))) {
        d.status = kNotDetected;
        return d;
    }
    d.status = QStringLiteral("Found \"%1\" start tag in clipboard text.").arg(name);
    if (!wrapper) {
        d.open = true;
        d.text = text;
        return d;
    }
    if (!unwrap(text, at, d)) {
        d.status = kWrapperError;
        d.baseHref.clear();
        d.text.clear();
        return d;
    }
    // A wrapper whose placeholder was never filled in.
    d.open = d.text != QLatin1String("%html_source%");
    if (!d.open) d.text.clear();
    return d;
}

void KyClipboardController::updateChain()
{
    const bool watch = prg && prg->config && (prg->config->Flags40 & CLIP_WATCH);
    if (watch && !joined()) {
        m_connection = QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &m_context,
                                        [this] { OnDrawClipboard(); });
    } else if (!watch && joined()) {
        QObject::disconnect(m_connection);
        m_connection = {};
    }
}

void KyClipboardController::OnDrawClipboard()
{
    m_reads = 0;
    readClipboardForWatch();
}

void KyClipboardController::readClipboardForWatch()
{
    if (m_host.isShuttingDown() || !prg || !prg->config) return;
    const uint32_t flags = prg->config->Flags40;
    // Changes while a dialog of ours is open, or made by ourselves, are not looked at.
    if (!(flags & CLIP_WATCH) || !m_host.takesClipboardChanges()) return;
    if (QGuiApplication::clipboard()->ownsClipboard()) {
        // A clipboard manager may publish our own copy again: it stays ignored.
        if (const QMimeData *data = QGuiApplication::clipboard()->mimeData(); data && data->hasText())
            m_lastTaken = data->text();
        return;
    }
    KyClipboardRead read;
    if (clipboardReader) {
        read = clipboardReader();
    } else if (const QMimeData *data = QGuiApplication::clipboard()->mimeData()) {
        read.hasText = data->hasText();
        if (read.hasText) read.text = data->text();
    } else {
        read.failed = true;
    }
    if (read.failed) {
        if (++m_reads < kReadAttempts)
            QTimer::singleShot(kReadRetryMs, &m_context, [this] { readClipboardForWatch(); });
        return;
    }
    if (!read.hasText || read.text == m_lastTaken) return;
    const KyClipboardDecision d = decideClipboardText(read.text, flags, *prg->config);
    if (!d.status.isEmpty()) m_host.setStatusText(d.status.toStdU16String().c_str(), KyWindowHost::STATUS_PLAIN);
    if (!d.open) return;
    m_lastTaken = read.text;
    AddNewFileTabArgsClass args;
    args.initialText = new StrStore(d.text.toStdU16String().c_str());
    args.fileType = kHtmlFileType;
    args.codePage = -1;
    if (!d.baseHref.isEmpty()) args.baseHref = new StrStore(d.baseHref.toStdU16String().c_str());
    if (flags & CLIP_VALIDATE) args.extraFlags |= AddNewFileTabArgsClass::EXTRA_VALIDATE;
    m_host.openDocument(args);
    if (flags & CLIP_FOREGROUND) m_host.comeForward();
}
