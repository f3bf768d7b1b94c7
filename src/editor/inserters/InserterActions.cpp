// What an inserter entry does when hovered or clicked: its hint, its
// insertion (start and end text split at "|"), its macros and its shell
// action.
//
// The shell action never goes through a shell: the parameters are split into
// arguments first and the macros expand inside each argument, so a selected
// text holding blanks, quotes or ";" stays one argument.  Only a program the
// item itself names is started; anything a macro produced (document text) is
// at most opened through the desktop.
#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QToolBar>
#include <QUrl>

#include "app/InserterClass.h"
#include "app/KyInserterEngineIds.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/fileinfoclass.h"
#include "base/helpers/PathProcessorW.h"
#include "base/text/TextBridge.h"
#include "base/values/TimeDateClassW.h"
#include "documents/KyDocuments.h"
#include "editor/inserters/InserterToolbars.h"
#include "editor/inserters/KyInsertHTMLText.h"
#include "editor/inserters/KyInserterHost.h"
#include "editor/inserters/KyTagsCommands.h"

namespace {

constexpr codepage_t kUtf8CodePage = 65001;
// Shell failure numbers, as the status text reports them.
constexpr int SHELL_NOT_FOUND = 2, SHELL_NOT_EXECUTABLE = 5, SHELL_NOTHING_OPENS = 31;
// Follows the convention of the Windows ShellExecute call: a value above 32 means success, and 32
// or less is a failure number.
constexpr int kShellOk = 33;
constexpr int64_t kShownPathLimit = -60;

// While these are empty, the desktop services and QProcess do the work; a function set here takes
// over entirely.
KyInserters::UrlOpener gUrlOpener;
KyInserters::ProgramStarter gProgramStarter;

bool openUrl(const QUrl &url) { return gUrlOpener ? gUrlOpener(url) : QDesktopServices::openUrl(url); }
bool startProgram(const QString &program, const QStringList &arguments)
{
    return gProgramStarter ? gProgramStarter(program, arguments) : QProcess::startDetached(program, arguments);
}

// The pointer belongs to s and is good only while s lives unchanged. A temporary may be passed
// within one call expression, but the result must not be stored from one.
const char16_t *utf16(const QString &s) { return reinterpret_cast<const char16_t *>(s.utf16()); }

// Gives null when there is no host or no current document. hasTabControl, when asked for, is
// written in each case, and is false without a host.
fileinfoclass *currentDocumentReported(bool *hasTabControl = nullptr)
{
    bool tabs = false;
    fileinfoclass *doc = gInserterHost ? gInserterHost->currentDocument(&tabs) : nullptr;
    if (hasTabControl) *hasTabControl = tabs;
    return doc;
}

bool isXHTMLDocument()
{
    bool tabs = false;
    fileinfoclass *doc = currentDocumentReported(&tabs);
    // A missing tab control is reported to the user, while a missing document quietly counts as
    // not XHTML.
    if (!tabs) {
        KyTags::reportNoTabControl();
        return false;
    }
    return doc && KyDocuments::isXHTML(doc->editDocument);
}

// The last ">" of text becomes " />"; false when it has none.
bool closeForXHTML(QString &text)
{
    // Only the last one is touched: "<p><br>" becomes "<p><br />".
    const qsizetype i = text.lastIndexOf(QLatin1Char('>'));
    if (i < 0) return false;
    text.replace(i, 1, QStringLiteral(" />"));
    return true;
}

// The first line of the active view's selection as a path; error set on failure.
QString selectionPath(QString &error)
{
    KyEditView *view = gInserterHost ? gInserterHost->activeEditView() : nullptr;
    fileinfoclass *doc = currentDocumentReported();
    if (!view || !doc) {
        error = QStringLiteral("used %2 but no current document to get selected text from");
        return QString();
    }
    QString sel = view->selectionText();
    // A selection of several lines counts only up to its first break, whichever kind that is.
    const qsizetype cut = sel.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (cut >= 0) sel.truncate(cut);
    sel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString base = toQString(KyDocuments::getFullTarget(*doc));
    // A drive letter parses as a scheme of one letter, so "C:/site/a.html" is local, as is a plain
    // path with no scheme, while "http" is not.
    const bool local = !base.isEmpty() && QUrl(base).scheme().size() <= 1;
    // A link starting with "//" names a host rather than the site root, so it is left out. The
    // engine function is a pointer that may be unset, hence the last test.
    if (sel.startsWith(QLatin1Char('/')) && !sel.startsWith(QLatin1String("//")) && local && KyEngine::PMQGetString5W) {
        // A site-root link in a local file: the engine knows the site's root.
        const StrStore key(base);
        if (const char16_t *root = KyEngine::PMQGetString5W(KyInserterEngine::LOCAL_SITE_ROOT, key.c_str())) {
            base = QString::fromUtf16(root);
            if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
            // With the root "C:/site" and the selection "/img/a.png", base becomes "C:/site/" and
            // sel "./img/a.png", so the step below resolves the link against the site root instead
            // of the document. If the engine knows no root, both stay as they were.
            sel.prepend(QLatin1Char('.'));
        }
    }
    // A path or address that is already complete needs no base, so this works even for a document
    // without a target. The scheme must have more than one letter, again because of drive letters.
    if (PathProcessorW::isAbsolutePath(utf16(sel)) || QUrl(sel).scheme().size() > 1) return sel;
    StrStore out;
    if (base.isEmpty() || PathProcessorW::getAbsolutePathFromRelative(out, utf16(base), utf16(sel), 132) < 0 ||
        out.isEmpty()) {
        error = QStringLiteral("used %2 but can't calculate full path");
        return QString();
    }
    return toQString(out);
}

// The value of one %name% macro.
QString namedMacro(const QString &name)
{
    StrStore out;
    // The order matters: exact names first, then the forms that carry their own picture, then any
    // other "qvl_" name, which gives an empty text. Such a name therefore never reaches the
    // environment lookup at the end.
    if (name == QLatin1String("appdata_qvl")) return prg ? toQString(prg->userDataFolder()) : QString();
    if (name == QLatin1String("qvl_version")) return QString::fromUtf16(KyEngine::kProgramVersionText);
    if (name == QLatin1String("qvl_date"))
        return toQString(TimeDateClassW::getDate(out, KyTags::datePicture(), nullptr));
    if (name == QLatin1String("qvl_time"))
        return toQString(TimeDateClassW::getTime(out, KyTags::timePicture(), nullptr));
    // The prefix is 9 characters long and the rest is the date picture: "qvl_date_yyyy" asks for
    // the picture "yyyy". The time form below works the same way.
    if (name.startsWith(QLatin1String("qvl_date_")))
        return toQString(TimeDateClassW::getDate(out, utf16(name.mid(9)), nullptr));
    if (name.startsWith(QLatin1String("qvl_time_")))
        return toQString(TimeDateClassW::getTime(out, utf16(name.mid(9)), nullptr));
    if (name.startsWith(QLatin1String("qvl_"))) return QString();
    // A variable that is not set expands to nothing and raises no error.
    return qEnvironmentVariable(name.toLocal8Bit().constData());
}

// The value of %1, %3 or %4; error set when there is no document.
QString documentMacro(QChar digit, QString &error)
{
    // %4 gives the file name, %1 the full target, and %3 the engine's mapping of that target.
    // Without the engine function or a mapping, %3 falls back to the same value as %1.
    fileinfoclass *doc = currentDocumentReported();
    if (!doc) {
        error = QStringLiteral("used %") + digit + QStringLiteral(" but no current document");
        return QString();
    }
    if (digit == QLatin1Char('4')) {
        StrStore name;
        return toQString(doc->getFileName(name, 0x409));
    }
    const QString target = toQString(KyDocuments::getFullTarget(*doc));
    if (digit == QLatin1Char('3') && KyEngine::PMQGetString5W) {
        const StrStore key(target);
        if (const char16_t *mapped = KyEngine::PMQGetString5W(KyInserterEngine::MAPPED_TARGET, key.c_str()))
            return QString::fromUtf16(mapped);
    }
    return target;
}

// Opens or starts what the shell action names; kShellOk or a failure number.
// fromItem: the file text is the item's own (no macro produced any of it).
int runShell(const QString &file, const QStringList &arguments, bool fromItem)
{
    const QUrl url(file);
    const QString scheme = url.scheme().toLower();
    // Web and mail addresses are settled before any file lookup, since they would not exist as
    // files. The arguments are not used for them.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"))
        return openUrl(url) ? kShellOk : SHELL_NOTHING_OPENS;
    QString program = file;
    // A bare program name from the item is looked up in the search path. A name that a macro
    // helped to build is never searched for.
    if (fromItem && !QFileInfo(file).isAbsolute()) program = QStandardPaths::findExecutable(file);
    // findExecutable gives an empty text when it finds nothing; the name is then tried as a file
    // path, so an item can also name a document or folder.
    const QFileInfo info(program.isEmpty() ? file : program);
    if (!info.exists()) return SHELL_NOT_FOUND;
    // The only place where a program is started. The isFile test is needed because a folder can
    // carry the executable permission too; folders and documents go on to the desktop, which gets
    // no arguments.
    if (fromItem && info.isFile() && info.isExecutable())
        return startProgram(info.absoluteFilePath(), arguments) ? kShellOk : SHELL_NOT_EXECUTABLE;
    return openUrl(QUrl::fromLocalFile(info.absoluteFilePath())) ? kShellOk : SHELL_NOTHING_OPENS;
}

// Any percent sign counts, even the escaped "%%", so an item whose file text holds one is only
// opened, never started as a program.
bool containsMacro(const QString &text) { return text.contains(QLatin1Char('%')); }

} // namespace

namespace KyInserters {
void setUrlOpener(UrlOpener opener) { gUrlOpener = std::move(opener); }
void setProgramStarter(ProgramStarter starter) { gProgramStarter = std::move(starter); }
} // namespace KyInserters

// Checks one expanded macro value, and only when the item has the flag and no error is noted yet,
// so an earlier reason is not overwritten. A folder fails the check as well as a missing file.
void InserterMenuItemClick_ShellExecute_CheckFlags(QString &error, const QString &path, const ticlass *item)
{
    if (!item || !item->extras || !(item->extras->shellflags & ticlass::SHELL_FILES_MUST_EXIST) || !error.isEmpty())
        return;
    if (QFileInfo(path).isFile()) return;
    StrStore shown(path);
    shown.limitText(kShownPathLimit);
    error = QStringLiteral("file does not exist: ") + toQString(shown);
}

// Expands source in one pass from left to right. Values go straight to result and are not scanned
// again, so a "%" inside a selected text stays plain text. result is cleared first but error is
// not: callers pass one error through several calls and test it afterwards.
void InserterMenuItemClick_ShellExecute_Aux(ticlass *item, QString &error, QString &result, const QString &source)
{
    result.clear();
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source[i];
        if (c != QLatin1Char('%')) {
            result += c;
            continue;
        }
        // At the end of the text next is a null character, so a lone final "%" matches neither
        // case below and ends up as a missing end sign.
        const QChar next = i + 1 < source.size() ? source[i + 1] : QChar();
        if (next == QLatin1Char('%')) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        // The digit macros have no closing sign: "%1.bak" is the document's target followed by
        // ".bak".
        if (next >= QLatin1Char('1') && next <= QLatin1Char('4')) {
            QString value;
            QString valueError;
            if (next == QLatin1Char('2'))
                value = selectionPath(valueError);
            else
                value = documentMacro(next, valueError);
            if (!valueError.isEmpty()) {
                error = valueError;
            } else {
                InserterMenuItemClick_ShellExecute_CheckFlags(error, value, item);
                result += value;
            }
            ++i;
            continue;
        }
        const qsizetype close = source.indexOf(QLatin1Char('%'), i + 1);
        if (close < 0) {
            if (!error.isEmpty()) error += QStringLiteral("; ");
            error += QStringLiteral("missing end '%' for start '%' at \"") + source.mid(i) + QLatin1Char('"');
            return;
        }
        result += namedMacro(source.mid(i + 1, close - i - 1));
        // Leaves i on the closing sign, which the loop then steps over. In "%TEMP%/a" i is 0 and
        // close is 5, so the name is the 4 characters "TEMP" and reading goes on at "/".
        i = close;
    }
}

// Expands the parameters first and then the file, and stops with a status text if either fails, so
// nothing is opened or started from a partly expanded action.
void InserterMenuItemClick_ShellExecute(ticlass *item)
{
    if (!item || !item->extras || !item->extras->shellexecute || !gInserterHost) return;
    QString error;
    QStringList arguments;
    if (item->extras->shellparams) {
        // The error is looked at only after the loop, so the remaining arguments are still
        // expanded after one has failed.
        for (const QString &argument : QProcess::splitCommand(toQString(*item->extras->shellparams))) {
            QString expanded;
            InserterMenuItemClick_ShellExecute_Aux(item, error, expanded, argument);
            arguments << expanded;
        }
    }
    if (!error.isEmpty()) {
        gInserterHost->setStatusBarText(utf16(QStringLiteral("shellexecute failed; reason: ") + error),
                                        KyInserterHost::STATUS_ERROR_BEEP);
        return;
    }
    const QString source = toQString(*item->extras->shellexecute);
    QString file;
    InserterMenuItemClick_ShellExecute_Aux(item, error, file, source);
    // Nothing starts after a failed expansion: with shellflags 0x1 that is
    // the point of the check.
    if (!error.isEmpty()) {
        gInserterHost->setStatusBarText(utf16(QStringLiteral("shellexecute failed; reason: ") + error),
                                        KyInserterHost::STATUS_ERROR_BEEP);
        return;
    }
    // The test takes the unexpanded source, because the percent signs that mark a macro are gone
    // from file by now.
    const int result = runShell(file, arguments, !containsMacro(source));
    if (result <= 32) {
        const QString text = QStringLiteral("ShellExecute() failed with return value of ") + QString::number(result) +
                             QStringLiteral(". Does \"") + file + QStringLiteral("\" exist?");
        gInserterHost->setStatusBarText(utf16(text), KyInserterHost::STATUS_ERROR_BEEP);
    }
}

// Runs when an entry is entered (selecting true) or left. The toolbar title shows the entry's hint
// meanwhile and goes back to the inserter's caption afterwards.
void InserterSelectItem(QObject *sender, bool selecting)
{
    if (!gInserterHost || gInserterHost->isShuttingDown() || !KyInserters::inserters()) return;
    ticlass *item = KyInserters::itemOf(sender);
    if (!item) return;
    auto *action = qobject_cast<QAction *>(sender);
    // The status tip doubles as a mark that the hint was built: once it is filled, later hovers
    // skip this work.
    if (action && action->statusTip().isEmpty()) {
        QString hint;
        if (item->caption && item->caption->isNotEmpty()) {
            hint = toQString(item->getFullHint());
        } else {
            item->finalize_Hint();
            if (item->hint) hint = toQString(*item->hint);
        }
        if (hint.isEmpty()) hint = QString::fromUtf16(KyInserters::kNoHint);
        action->setStatusTip(hint);
        action->setToolTip(hint);
    }
    InserterClass *ins = KyInserters::inserterOf(sender);
    if (!ins) return;
    if (selecting) {
        // The hint can still be null after this call, which is why the next line tests it.
        if (!(item->state & ticlass::STATE_HINT_DONE)) item->finalize_Hint();
        ins->toolbar->setWindowTitle(item->hint ? toQString(*item->hint) : QString());
    } else {
        ins->toolbar->setWindowTitle(toQString(ins->caption));
    }
}

namespace {

// With nothing selected, an "x" keeps the indented empty line alive
// while the end text is typed; the final backspace removes it.
bool keepIndentedLine(QString &text)
{
    static const QString tabForm = QString::fromUtf16(u"\t|\r\u0008");
    static const QString crForm = QStringLiteral("\r|\r");
    // For example "<ul>\r\t|\r\b</ul>", where \b is the backspace character, becomes
    // "<ul>\r\tx|\r\b</ul>". The x stands left of the bar, so it ends the start text. One place at
    // most is changed, and true tells the caller to ask for the backspace.
    qsizetype i = text.indexOf(tabForm);
    if (i >= 0) {
        text.replace(i, tabForm.size(), QString::fromUtf16(u"\tx|\r\u0008"));
        return true;
    }
    i = text.indexOf(crForm);
    if (i >= 0) {
        text.replace(i, crForm.size(), QStringLiteral("\rx|\r"));
        return true;
    }
    return false;
}

} // namespace

// Takes a click through the shell action, then the toolbar commands, then the insertion. The shell
// action does not end the click, so one entry can start something and insert text as well; the
// commands do end it.
void InserterMenuItemClick(QObject *sender)
{
    KyInserterHost *host = gInserterHost;
    if (!host || host->isShuttingDown() || QCoreApplication::closingDown()) return;
    InserterClass::List *list = KyInserters::inserters();
    ticlass *item = KyInserters::itemOf(sender);
    if (!list || list->size() == 0 || !item) return;
    InserterClass *ins = KyInserters::inserterOf(sender);
    if (!ins) return; // an entry of a hidden toolbar
    ins->toolbar->setWindowTitle(toQString(ins->caption));
    // Recorded before anything is done, so entries that return early below can be repeated too.
    host->repeatLast.record(sender, RepeatLastClass::KIND_INSERTER_ITEM);

    if (item->shellFile() && item->shellFile()->isNotEmpty()) InserterMenuItemClick_ShellExecute(item);
    if (item->flags & ticlass::FLAG_SEPARATOR) return;
    if (item->flags & ticlass::FLAG_CLOSES_TOOLBAR) {
        KyInserters::TagInserterFunction(ins->kind, KyInserters::CLOSE);
        return;
    }
    if (item->command == ticlass::COMMAND_EDIT) {
        KyInserters::TagInserterFunction(ins->kind, KyInserters::EDIT);
        return;
    }
    if (item->command == ticlass::COMMAND_RELOAD) {
        // The reload frees this entry; the record's QPointer forgets it then.
        host->repeatLast.reset();
        KyInserters::TagInserterFunction(ins->kind, KyInserters::RELOAD);
        return;
    }
    if (item->command > 0) return;
    // An entry with nothing to insert, such as one with only a shell action, still hands the focus
    // back to the window.
    if (!item->inserttext || item->inserttext->isEmpty()) {
        host->focusWindow();
        return;
    }

    const bool xhtml = isXHTMLDocument();
    // These three bits are passed on unchanged, so they must have the same values in the item's
    // flags and in KyInsert. The item's other flags mean something only here and are masked out.
    unsigned flags = item->flags & (KyInsert::NEWLINE_AFTER | KyInsert::KEEP_CASE | KyInsert::BLANK_BEFORE);
    if (xhtml && (item->flags & ticlass::FLAG_XHTML_KEEP_CASE)) flags |= KyInsert::KEEP_CASE;

    QString text = toQString(*item->inserttext);
    if (item->state & ticlass::STATE_MACROS) {
        QString error, expanded;
        // Uses the same expansion as the shell action, so the item's file check applies here too.
        // Any error stops the click before the document is touched.
        InserterMenuItemClick_ShellExecute_Aux(item, error, expanded, text);
        if (!error.isEmpty()) {
            host->setStatusBarText(utf16(QStringLiteral("Failed (check inserttext2 syntax); more: ") + error),
                                   KyInserterHost::STATUS_ERROR_BEEP);
            return;
        }
        text = expanded;
    }
    if (host->shiftDown()) {
        if (item->shifttext) {
            text.prepend(toQString(*item->shifttext));
        } else if (text.startsWith(QLatin1Char('&')) && text.endsWith(QLatin1Char(';'))) {
            StrStore decoded(text);
            decoded.replaceCharacterReferences();
            text = toQString(decoded);
        }
    }
    KyEditView *view = host->activeEditView();
    // Without a view nothing can be inserted, so the code page below must not be changed either.
    if (!view) return;
    if (item->flags & ticlass::FLAG_UTF8) {
        if (fileinfoclass *doc = currentDocumentReported()) KyDocuments::setCodePage(*doc, kUtf8CodePage, false);
    }
    // Must run before the split at the bar, because it searches for the bar together with the
    // characters around it.
    if (!KyEdit::isTextSelected(view) && keepIndentedLine(text)) flags |= KyInsert::BACKSPACE_AFTER;

    // Only the first bar splits the text; a later one stays in the end text as an ordinary
    // character.
    const qsizetype bar = text.indexOf(QLatin1Char('|'));
    if (bar < 0) {
        if (xhtml && (item->flags & ticlass::FLAG_XHTML_CLOSE)) closeForXHTML(text);
        KyInsertHTMLTextEx(utf16(text), nullptr, nullptr, flags);
    } else {
        QString start = text.left(bar), end = text.mid(bar + 1);
        // The end text is tried first, since the tag may close there: <img src="|"> splits into
        // <img src=" and ">, and the second part becomes " />. For "<br>|" the end text has no
        // ">", so the start becomes "<br />".
        if (xhtml && (item->flags & ticlass::FLAG_XHTML_CLOSE) && !closeForXHTML(end)) closeForXHTML(start);
        KyInsertHTMLTextEx(utf16(start), utf16(end), item, flags);
    }
    host->focusWindow();
}
