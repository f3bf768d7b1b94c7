/*
 * Offers the program in the file manager's "Open with" menu, and withdraws it, by writing a
 * desktop entry and editing the user's mimeapps.list. MakeSourceViewer asks first, finds the
 * running program through GetPathFromRegistry and passes its path to registerDesktopEntry;
 * deleteAssociationsFromRegistry leads to removeDesktopEntry. addAssociations and
 * removeAssociations work on text in memory, so callers compare old with new and write the list
 * only when it differs. Errors travel up as a bool with an optional message, and the dialogs are
 * shown by the outer functions.
 */
#include "app/desktop/KyDesktopIntegration.h"

// mimeapps.list is edited as lines so that everything we did not write comes
// back byte for byte: our name is added to (or taken out of) the value lists
// of the MIME type keys, a key we added alone is dropped again, and a section
// left with no lines at all by our removal goes too.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include "app/KyShippedData.h"
#include "app/dialogs/KyTaskDialog.h"

namespace KyDesktop {

namespace {

// Adding touches this section alone, so the user's default programs stay as they are. Removal
// cleans both.
constexpr const char *kAdded = "[Added Associations]";
constexpr const char *kDefault = "[Default Applications]";

// A relative path in the variable is ignored, as the XDG rules ask. With XDG_CONFIG_HOME unset or
// set to "conf", the answer is .config in the home folder.
QString xdgFolder(const char *variable, const char *fallback)
{
    const QByteArray v = qgetenv(variable);
    if (!v.isEmpty() && v.startsWith('/')) return QString::fromLocal8Bit(v);
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallback);
}

QString applicationsFolder() { return xdgFolder("XDG_DATA_HOME", ".local/share") + QStringLiteral("/applications"); }

bool isSectionHeader(const QByteArray &line) { return line.trimmed().startsWith('['); }

// Lines with their line ends kept, so joining them gives the text back.
QList<QByteArray> splitLines(const QByteArray &text)
{
    // "a\nb" gives "a\n" and "b"; empty text gives no lines. Just the last line can lack its line
    // end, which the editing functions have to allow for.
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        end = end < 0 ? text.size() : end + 1;
        lines.append(text.mid(start, end - start));
        start = end;
    }
    return lines;
}

QByteArray body(const QByteArray &line) { return line.endsWith('\n') ? line.chopped(1) : line; }

// "key=value" of a line; false for headers, comments and blank lines.
bool keyValue(const QByteArray &line, QByteArray &key, QByteArray &value)
{
    const QByteArray b = body(line);
    if (b.trimmed().isEmpty() || b.trimmed().startsWith('#') || isSectionHeader(b)) return false;
    // A line without '=' or with nothing before it is no key line. The key is trimmed but the
    // value is passed on as it stands, since removal builds the new line from it.
    const qsizetype eq = b.indexOf('=');
    if (eq <= 0) return false;
    key = b.left(eq).trimmed();
    value = b.mid(eq + 1);
    return true;
}

bool hasOurName(const QByteArray &value)
{
    // Compares whole entries, so a longer file name that merely contains ours does not match.
    for (const QByteArray &t : value.split(';'))
        if (t.trimmed() == kDesktopFileName) return true;
    return false;
}

// A file whose owner may not write it is left alone, also when we could
// (as root, or by replacing it through the folder).
bool isReadOnly(const QString &path)
{
    // A missing file does not count as read-only, so it can still be created.
    return QFileInfo::exists(path) && !(QFileInfo(path).permissions() & QFileDevice::WriteOwner);
}

bool writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    if (isReadOnly(path)) {
        if (error) *error = path + QStringLiteral(" is read-only");
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target at commit, so a failure on the
    // way leaves the old file whole.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (error) *error = path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    return true;
}

bool readFile(const QString &path, QByteArray &bytes, QString *error)
{
    bytes.clear();
    // A missing file reads as empty and counts as success. Callers to whom the difference matters
    // test for empty bytes or for the file's existence.
    if (!QFileInfo::exists(path)) return true;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    bytes = f.readAll();
    return true;
}

// Lets the desktop's MIME cache know of the change; its absence changes nothing.
void updateDesktopDatabase()
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    if (tool.isEmpty() || !QFileInfo::exists(applicationsFolder())) return;
    QProcess p;
    p.start(tool, {QStringLiteral("-q"), applicationsFolder()});
    // Blocks the caller for up to 30 seconds. The result is not looked at, because the files are
    // already written by then.
    p.waitForFinished(30000);
}

// The backslash is the escape character in a desktop entry's string values. This layer comes on
// top of the quoting of Exec arguments.
QString escapeStringValue(const QString &s)
{
    QString out = s;
    out.replace(u'\\', QStringLiteral("\\\\"));
    return out;
}

} // namespace

// The leading dot is needed: mimeTypes appends each entry to "file" to form a name to look up.
QStringList editExtensions()
{
    return {QStringLiteral(".htm"),     QStringLiteral(".css"),  QStringLiteral(".html"),  QStringLiteral(".asp"),
            QStringLiteral(".php3"),    QStringLiteral(".php4"), QStringLiteral(".php"),   QStringLiteral(".cfm"),
            QStringLiteral(".cfml"),    QStringLiteral(".shtm"), QStringLiteral(".shtml"), QStringLiteral(".smi"),
            QStringLiteral(".smil"),    QStringLiteral(".rt"),   QStringLiteral(".wml"),   QStringLiteral(".txt"),
            QStringLiteral(".htaccess")};
}

QStringList mimeTypes()
{
    QMimeDatabase db;
    QStringList types;
    for (const QString &ext : editExtensions()) {
        // Matches by name alone, so no such file has to exist. An unknown extension yields the
        // default type, which is dropped below because it would offer the program for any binary
        // file. Types shared by several extensions, such as text/html for .htm and .html, are
        // listed once.
        const QMimeType t = db.mimeTypeForFile(QStringLiteral("file") + ext, QMimeDatabase::MatchExtension);
        if (t.isValid() && !t.isDefault() && !types.contains(t.name())) types.append(t.name());
    }
    return types;
}

QString desktopFilePath() { return applicationsFolder() + QLatin1Char('/') + QLatin1String(kDesktopFileName); }

QString mimeAppsPath() { return xdgFolder("XDG_CONFIG_HOME", ".config") + QStringLiteral("/mimeapps.list"); }

// Returns an empty string for an argument with a line break, which would end the entry's line; an
// empty argument gives a pair of quotes instead. The path "/opt/my app/100%" is quoted for its
// space and has its percent sign doubled, as a single one would start a field code.
QString quoteExecArgument(const QString &arg)
{
    if (arg.contains(u'\n') || arg.contains(u'\r')) return QString();
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    bool quote = arg.isEmpty();
    for (QChar c : arg)
        if (reserved.contains(c)) quote = true;
    QString out;
    for (QChar c : arg) {
        if (quote && (c == u'"' || c == u'`' || c == u'$' || c == u'\\')) out += u'\\';
        out += c;
    }
    out.replace(u'%', QStringLiteral("%%"));
    if (quote) out = u'"' + out + u'"';
    // Must come last so that it also doubles the backslashes added by quoting: a dollar sign
    // becomes \$ and then \\$, and one backslash in the path ends up as four.
    return escapeStringValue(out);
}

QByteArray addAssociations(const QByteArray &text, const QStringList &types)
{
    QList<QByteArray> lines = splitLines(text);
    qsizetype header = -1;
    // Runs to the end without stopping, so if the section occurs more than once the last one is
    // used.
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (body(lines[i]).trimmed() == kAdded) header = i;
    if (header < 0) {
        // Without this the new header would be glued to an unfinished last line.
        if (!lines.isEmpty() && !lines.last().endsWith('\n')) lines.last().append('\n');
        lines.append(QByteArray(kAdded) + '\n');
        header = lines.size() - 1;
    }
    // The section's last key line: new keys go right after it.
    qsizetype end = header + 1;
    while (end < lines.size() && !isSectionHeader(lines[end]))
        ++end;
    qsizetype insertAt = header + 1;
    // Blank lines at the section's end stay behind the new keys, so the gap before the next header
    // is kept. Comment lines count as content.
    for (qsizetype i = header + 1; i < end; ++i)
        if (!body(lines[i]).trimmed().isEmpty()) insertAt = i + 1;
    for (const QString &type : types) {
        const QByteArray name = type.toUtf8();
        bool found = false;
        for (qsizetype i = header + 1; i < end && !found; ++i) {
            QByteArray key, value;
            if (!keyValue(lines[i], key, value) || key != name) continue;
            found = true;
            // Leaves the line untouched, which makes a second run return the same text and spares
            // the caller a write.
            if (hasOurName(value)) continue;
            const bool nl = lines[i].endsWith('\n');
            QByteArray b = body(lines[i]);
            // Keeps the list's own style: "a.desktop;" gets our name with a closing semicolon,
            // while "a.desktop" gets a semicolon and then our name.
            if (value.isEmpty() || b.endsWith(';'))
                b += QByteArray(kDesktopFileName) + ';';
            else
                b += ';' + QByteArray(kDesktopFileName);
            lines[i] = nl ? b + '\n' : b;
        }
        if (found) continue;
        // The line before may be the file's last one and lack its line end; the new key would
        // otherwise run into its value.
        if (insertAt > 0 && !lines[insertAt - 1].endsWith('\n')) lines[insertAt - 1].append('\n');
        lines.insert(insertAt, name + '=' + kDesktopFileName + ";\n");
        // Both indices move with the inserted line: the next new type lands after this one, in the
        // order of types, and the search still covers the whole section.
        ++insertAt;
        ++end;
    }
    return lines.join();
}

// Goes through the text once and copies to out whatever stays. Lines ahead of the first header,
// and those in other sections, pass unchanged.
QByteArray removeAssociations(const QByteArray &text)
{
    QList<QByteArray> lines = splitLines(text);
    QList<QByteArray> out;
    qsizetype header = -1; // index in out of the current section's header
    bool ours = false;     // the current section is one we clean
    bool removed = false;  // a line of the current section was dropped
    auto closeSection = [&] {
        // A section our removal left with no lines at all goes with it.
        if (header >= 0 && ours && removed && header == out.size() - 1) out.removeLast();
    };
    for (const QByteArray &line : lines) {
        if (isSectionHeader(line)) {
            closeSection();
            const QByteArray h = body(line).trimmed();
            ours = h == kAdded || h == kDefault;
            removed = false;
            out.append(line);
            header = out.size() - 1;
            continue;
        }
        QByteArray key, value;
        if (!ours || !keyValue(line, key, value) || !hasOurName(value)) {
            out.append(line);
            continue;
        }
        // Removing our name from "a.desktop;ours;", with "ours" standing for it, leaves
        // "a.desktop" and an empty piece, which join to "a.desktop;". From "ours;" just the empty
        // piece is left, so the whole key goes.
        QList<QByteArray> tokens = value.split(';');
        tokens.removeIf([](const QByteArray &t) { return t.trimmed() == kDesktopFileName; });
        bool anyLeft = false;
        for (const QByteArray &t : tokens)
            anyLeft = anyLeft || !t.trimmed().isEmpty();
        if (!anyLeft) {
            removed = true;
            continue;
        }
        const QByteArray b = body(line);
        // Takes everything up to and including '=' from the old line, so spaces around the key
        // survive.
        const QByteArray kept = b.left(b.indexOf('=') + 1) + tokens.join(';');
        out.append(line.endsWith('\n') ? kept + '\n' : kept);
    }
    // No header follows the last section, so it has to be closed here.
    closeSection();
    return out.join();
}

bool registerDesktopEntry(const QString &programPath, QString *error)
{
    const QString exec = quoteExecArgument(programPath);
    const QString icon = KyShippedDataPath(QStringLiteral("quorvale.png"));
    // A desktop entry is made of lines, so neither path may hold a line break; for the program
    // that shows as an empty exec.
    if (programPath.isEmpty() || !QFileInfo(programPath).isAbsolute() || exec.isEmpty() || icon.contains(u'\n')) {
        if (error) *error = QStringLiteral("the program's path cannot be written into a desktop entry");
        return false;
    }
    QByteArray templ;
    if (!readFile(KyShippedDataPath(QStringLiteral("quorvale.desktop")), templ, error) || templ.isEmpty()) {
        // A missing template reads as empty without an error, so the message is supplied here. A
        // message already set by readFile is kept.
        if (error && error->isEmpty()) *error = QStringLiteral("the desktop entry template is missing");
        return false;
    }
    const QStringList types = mimeTypes();
    QString entry = QString::fromUtf8(templ);
    entry.replace(QStringLiteral("@EXEC@"), exec);
    entry.replace(QStringLiteral("@ICON@"), escapeStringValue(icon));
    entry.replace(QStringLiteral("@MIMETYPES@"), types.join(u';') + u';');
    QByteArray list;
    if (!readFile(mimeAppsPath(), list, error)) return false;
    const QByteArray changed = addAssociations(list, types);
    // Checked before anything is written, so a locked list does not leave a new entry behind
    // without its associations.
    if (changed != list && isReadOnly(mimeAppsPath())) {
        if (error) *error = mimeAppsPath() + QStringLiteral(" is read-only");
        return false;
    }
    // The entry goes first, so that the list does not name an entry that could not be written. If
    // the list fails afterwards, the entry stays.
    if (!QDir().mkpath(applicationsFolder()) || !writeFile(desktopFilePath(), entry.toUtf8(), error)) return false;
    if (changed != list &&
        (!QDir().mkpath(QFileInfo(mimeAppsPath()).absolutePath()) || !writeFile(mimeAppsPath(), changed, error)))
        return false;
    updateDesktopDatabase();
    return true;
}

// The two files are handled independently: a failure with the list does not stop the entry from
// being deleted, and false means that at least one step failed.
bool removeDesktopEntry(QString *error)
{
    bool ok = true;
    QByteArray list;
    if (readFile(mimeAppsPath(), list, error)) {
        const QByteArray changed = removeAssociations(list);
        if (changed != list) {
            // An empty result means nothing else was in the file, so the file itself goes. A
            // read-only one takes the other branch, where writeFile refuses and sets the message.
            if (changed.isEmpty() && !isReadOnly(mimeAppsPath()))
                ok = QFile::remove(mimeAppsPath());
            else
                ok = writeFile(mimeAppsPath(), changed, error);
        }
    } else {
        ok = false;
    }
    QByteArray entry;
    if (!readFile(desktopFilePath(), entry, error)) {
        ok = false;
    } else if (QFileInfo::exists(desktopFilePath())) {
        // Only an entry we wrote is ours to delete.
        bool marked = false;
        for (const QByteArray &line : splitLines(entry))
            if (body(line).trimmed().startsWith(QByteArray(kMarkerKey) + '=')) marked = true;
        // An entry without the marker is left in place and does not count as a failure.
        if (marked && !QFile::remove(desktopFilePath())) {
            if (error) *error = desktopFilePath() + QStringLiteral(" cannot be deleted");
            ok = false;
        }
    }
    // Runs after a failure too, since the other file may have been changed.
    updateDesktopDatabase();
    return ok;
}

} // namespace KyDesktop

namespace DashXStuff {

// Asks no registry: the path comes from the /proc/self/exe link, and the last two parameters are
// unused. canonicalFilePath is empty when the target no longer exists, for instance after the
// program file was deleted while running; value and path then keep their contents.
bool GetPathFromRegistry(QWidget *owner, StrStore &value, StrStore &path, const char16_t *, int)
{
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (program.isEmpty()) {
        KyTDInfo info;
        info.parentWindow = owner;
        info.useParentWindow = owner != nullptr;
        KyTaskDialogMBW(owner,
                        u"GetPathFromRegistry() failed. The path of the running program cannot be found. Please try "
                        u"reinstalling Quorvale.",
                        u"Quorvale: GetPathFromRegistry() Failed", MB_ICONERROR | MB_SETFOREGROUND, u"Failed!", &info);
        return false;
    }
    path = StrStore(program.toStdU16String().c_str());
    value = StrStore(QFileInfo(program).fileName().toStdU16String().c_str());
    return true;
}

bool deleteAssociationsFromRegistry(QWidget *owner, bool show)
{
    // No error string is passed, so the dialog tells the outcome but not which file failed. With
    // show false, the result is the one sign of failure.
    const bool ok = KyDesktop::removeDesktopEntry();
    if (show) {
        KyTDInfo info;
        info.parentWindow = owner;
        info.useParentWindow = owner != nullptr;
        if (ok)
            KyTaskDialogMBW(owner,
                            u"The Quorvale file associations were successfully removed from the desktop settings.",
                            u"Quorvale: Success", MB_ICONINFORMATION | MB_SETFOREGROUND, u"Success!", &info);
        else
            KyTaskDialogMBW(owner,
                            u"Not all Quorvale file associations were successfully removed from the desktop "
                            u"settings.\n\nA desktop settings file could not be changed.",
                            u"Quorvale: Status", MB_ICONINFORMATION | MB_SETFOREGROUND,
                            u"Not all associations removed.", &info);
    }
    return ok;
}

// Registration leaves the default programs alone, so there is nothing to put back.
bool restoreSourceViewer(QWidget *, int) { return true; }

} // namespace DashXStuff

void MakeSourceViewer(QWidget *dialog)
{
    const int answer = KyTaskDialogMBW(
        dialog,
        u"Quorvale can be added to the programs your file manager offers for web documents, so that you can choose "
        u"'Open with Quorvale'. The default program of every file type stays as it is.",
        u"Quorvale: Offer Quorvale in 'Open With'?", MB_OKCANCEL | MB_ICONQUESTION | MB_SETFOREGROUND,
        u"Offer Quorvale in your file manager's 'Open with' menu?", nullptr);
    if (answer != IDOK) return;
    StrStore value, path;
    // GetPathFromRegistry has already shown its own message, so this returns without another.
    if (!DashXStuff::GetPathFromRegistry(dialog, value, path, u"EditorEXE-x64", 0)) return;
    QString error;
    if (KyDesktop::registerDesktopEntry(QString::fromUtf16(path.c_str()), &error)) {
        KyTaskDialogMBW(dialog, u"", u"Quorvale", MB_ICONINFORMATION | MB_SETFOREGROUND,
                        u"Quorvale is now offered in 'Open with'. A file manager that is open may need a restart to "
                        u"show it.",
                        nullptr);
        return;
    }
    // Kept in a named variable because the dialog receives a bare pointer into it.
    const std::u16string text =
        (QStringLiteral("A problem occurred making the needed changes: ") + error + u'.').toStdU16String();
    KyTaskDialogMBW(dialog, text.c_str(), u"Quorvale: Problem", MB_ICONERROR | MB_SETFOREGROUND, u"A problem occurred.",
                    nullptr);
}
