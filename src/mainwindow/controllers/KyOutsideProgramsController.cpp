// The outside viewer, the outside editor and the program information.
//
// The viewer is the browser the user chose (the BROWSER environment value,
// as other programs of the desktop read it) or, without one, the desktop's
// viewer for the file's type.  The information names the Qt, QScintilla,
// hunspell and TLS library versions in the lines of the components they
// replace, and the desktop's network state for the connection type.
#include "mainwindow/controllers/KyOutsideProgramsController.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QNetworkInformation>
#include <QProcess>
#include <QSslSocket>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTabBar>
#include <QWidget>

#include <Qsci/qsciglobal.h>

#include "app/AccessControlW.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEditDocument.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/prgconfigclass.h"
#include "app/settings/KyFormPlacement.h"
#include "base/settings/KyRegistryExW.h"
#include "base/text/TextBridge.h"
#include "base/values/TimeDateClassW.h"
#include "documents/KyDocuments.h"

namespace {

using O40 = prgconfigclass::Flags40Bits;
using H = KyWindowHost;

// Button results of the save question in ViewExternalBtnClick, numbered up from IDCUSTOMBUTTON. A
// result that is neither of the two ends the command with nothing saved and nothing shown.
constexpr int kSaveNow = IDCUSTOMBUTTON, kDontSave = IDCUSTOMBUTTON + 1;

constexpr const char16_t *kOptionsKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\Options";
// A non-empty value here wins over the search in getUltraEditPath and is taken as it stands,
// without a test that the program exists.
constexpr const char16_t *kUltraEditPathValue = u"UltraEditPath";
// The outside editor's programs, in the order they are looked for on PATH,
// then where its package installs them.
constexpr const char *kEditorPrograms[] = {"uex", "uestudio"};
// Tried only when the options value is empty and none of kEditorPrograms is on PATH; an entry
// counts only if it is an executable file.
constexpr const char *kEditorInstalledPaths[] = {"/opt/uex/bin/uex"};
constexpr const char16_t *kVendorSite = u"https://www.ultraedit.com/";

// The document's file; empty when its text is not what a file on disk holds.
QString savedLocalFile(const fileinfoclass *doc)
{
    // A document without an editDocument counts as unmodified, so only isFile decides for it.
    // ViewExternalBtnClick relies on the empty result twice: first to learn that a save is needed,
    // then to learn whether that save took place.
    if (!doc->isFile || (doc->editDocument && doc->editDocument->isModified())) return QString();
    StrStore name;
    doc->getFileName(name, fileinfoclass::NAME_PATH);
    return toQString(name);
}

// Reachability is judged before the medium, because a medium says nothing useful while the network
// is disconnected or its state is unknown.
QString webConnectionType()
{
    // QNetworkInformation has no instance until a backend is loaded, so the first call loads one
    // and later calls reuse it. Loading can fail where no backend fits the platform, hence the
    // second null test below.
    if (!QNetworkInformation::instance()) QNetworkInformation::loadDefaultBackend();
    const QNetworkInformation *info = QNetworkInformation::instance();
    if (!info) return QStringLiteral("Unknown");
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Disconnected: return QStringLiteral("None");
    case QNetworkInformation::Reachability::Unknown: return QStringLiteral("Unknown");
    default: break;
    }
    // Only a cellular link reads as Modem. Ethernet, Wi-Fi and a medium the backend can't tell are
    // all reported as LAN.
    return info->transportMedium() == QNetworkInformation::TransportMedium::Cellular ? QStringLiteral("Modem")
                                                                                     : QStringLiteral("LAN");
}

// PRETTY_NAME of the os-release file; empty when it says nothing.
QString osPrettyName(const QString &path)
{
    // Reads line by line and stops at the first PRETTY_NAME entry. For example PRETTY_NAME="Debian
    // GNU/Linux 12" loses its 12-character prefix, then the surrounding quotes, and gives Debian
    // GNU/Linux 12. A file that can't be opened gives an empty string, and the caller then leaves
    // out its OSName line.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return QString();
    while (!file.atEnd()) {
        QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("PRETTY_NAME="))) continue;
        line = line.mid(12);
        // The size test comes first because front() and back() need a non-empty string, and
        // because a lone quote would otherwise match itself as both ends. Quotes are removed only
        // as a matching pair.
        if (line.size() >= 2 && (line.front() == u'"' || line.front() == u'\'') && line.back() == line.front())
            line = line.mid(1, line.size() - 2);
        return line.trimmed();
    }
    return QString();
}

} // namespace

KyOutsideProgramsController::KyOutsideProgramsController(KyOutsideProgramsHost &host) : m_host(host) {}

// ---------------------------------------------------------------------------
// The outside viewer

QString KyOutsideProgramsController::externalBrowser()
{
    // A set externalBrowserSource replaces the environment entirely. An unset BROWSER gives an
    // empty string, which openInExternalViewer takes as no choices and goes straight to the
    // desktop's viewer.
    return externalBrowserSource ? externalBrowserSource() : qEnvironmentVariable("BROWSER");
}

// Returns true as soon as one program has been started, which does not tell whether it could show
// the file. With BROWSER set to "firefox:chromium --new-window %s" and the path /tmp/a.html, it
// tries firefox /tmp/a.html, then chromium --new-window /tmp/a.html, then the desktop's viewer.
bool KyOutsideProgramsController::openInExternalViewer(const QString &path)
{
    // BROWSER may list several programs (':' between them); the first that starts is used.
    const QStringList choices = externalBrowser().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &choice : choices) {
        // The command is split before the path goes in, so a path with spaces stays a single
        // argument. An entry of nothing but blanks splits into no parts and is skipped, since
        // takeFirst needs a non-empty list.
        QStringList args = QProcess::splitCommand(choice);
        if (args.isEmpty()) continue;
        const QString program = args.takeFirst();
        bool placed = false;
        for (QString &a : args) {
            // The marker may be a whole argument or part of one, as in --url=%s, and may occur
            // more than once. Without any marker the path is added as the last argument.
            if (a.contains(QLatin1String("%s"))) {
                a.replace(QLatin1String("%s"), path);
                placed = true;
            }
        }
        if (!placed) args << path;
        if (QProcess::startDetached(program, args)) return true;
    }
    // Shown only when BROWSER named something, so a user who never set it gets the desktop's
    // viewer without a message. This is a notice, not the end: the fallback below still runs.
    if (!choices.isEmpty()) {
        m_host.setStatusText(u"The browser named by BROWSER could not be started; using the desktop's viewer.",
                             H::STATUS_ERROR);
    }
    // The binding and the function pointer are tested before the call, so without the engine this
    // simply returns false and viewExternally reports the failure. The temporary UTF-16 string
    // lives until the whole expression ends, which keeps its c_str() valid during the call. A
    // negative result means failure.
    return KyEngine::isBound() && KyEngine::PMQDisplayHelpW &&
           KyEngine::PMQDisplayHelpW(m_host.dialogParent(), QVE_REQUEST_OPEN_ADDRESS, path.toStdU16String().c_str(),
                                     16) >= 0;
}

// Gets the document into a file that matches its text, then hands that file to viewExternally. A
// saved, unmodified document skips the whole save block; otherwise it is saved without asking,
// saved after asking, or written to a preview copy that leaves the document itself unsaved.
void KyOutsideProgramsController::ViewExternalBtnClick()
{
    // The order matters: prg is tested for null before its vol member is read. Clicks before the
    // first idle pass are ignored.
    if (m_host.isShuttingDown() || !prg || !prg->vol.firstIdle.load()) return;
    QTabBar *tabs = m_host.currentTabControl();
    if (!tabs) {
        PMQError(0, u"getCurrentTabControl", u"retval is nullptr");
        return;
    }
    fileinfoclass *doc = fileinfoclass::getFileInfoClassPtr(tabs, -1);
    if (!doc) return;
    if (savedLocalFile(doc).isEmpty()) {
        prgconfigclass *c = prg->config;
        // Without a config there is no flag to read, so the user is asked.
        if (c && (c->Flags40 & O40::AUTO_SAVE_BEFORE_VIEWING)) {
            m_host.saveCurrentDocument();
        } else {
            StrStore text;
            KyDocuments::getFileName2(*doc, text, fileinfoclass::NAME2_QUOTED);
            text << u" must be saved before viewing.\n\nDo you want to save this document now?";
            KyTDInfo info;
            info.flags |= KyTDInfo::SAVE_BUTTONS | KyTDInfo::NO_CANCEL;
            info.verifyText = new StrStore(u"Enable automatic saving and don't ask again");
            const int r = KyTaskDialogMBW(m_host.dialogParent(), text, u"Quorvale: Save Document Now?",
                                          MB_SETFOREGROUND | MB_ICONQUESTION, u"Save document now?", &info);
            // The tick counts whichever button closed the question, Don't Save included. From then
            // on the branch above saves without asking.
            if ((info.verifyState & 0x1) && c) c->Flags40 |= O40::AUTO_SAVE_BEFORE_VIEWING;
            if (r == kDontSave) {
                // Not saved: the viewer shows the text as it stands, from the preview copy.
                if (KyDocuments::saveToFileEx(*doc, nullptr, doc->sourceCodePage, doc->sourceHadBom,
                                              fileinfoclass::SAVE_COPY_PREVIEW) == 0)
                    viewExternally(toQString(doc->previewCopyPath));
                else
                    m_host.setStatusText(u"Error writing the preview copy.", H::STATUS_ERROR);
                return;
            }
            if (r != kSaveNow) return;
            m_host.saveCurrentDocument();
        }
        // The document may have closed while the save asked its questions.
        if (fileinfoclass::getFileInfoClassIndex(tabs, doc) < 0) return;
    }
    // Worked out again rather than kept from the test above, because a first save gives the
    // document its file name only now.
    const QString path = savedLocalFile(doc);
    if (path.isEmpty()) return; // the save was cancelled or failed (and said so)
    // The suffix is what follows the last dot, so README stops here while page.html goes on. The
    // preview copy does not pass this test, as its branch has already returned.
    if (QFileInfo(path).suffix().isEmpty()) {
        m_host.displayMessage(u"This file must have a file extension before Windows knows how to view it with an "
                              u"external viewer.",
                              u"Quorvale: File Extension Required", H::BOX_INFO, u"A file extension is required.");
        return;
    }
    viewExternally(path);
}

void KyOutsideProgramsController::viewExternally(const QString &path)
{
    // Reaches the error below only after the listed browsers and the desktop's viewer have both
    // failed, so its message may follow the notice about BROWSER.
    if (openInExternalViewer(path)) return;
    m_host.setStatusText(
        QStringLiteral("Can't open \"%1\" with a browser or viewer.").arg(path).toStdU16String().c_str(),
        H::STATUS_ERROR | H::STATUS_BEEP);
}

// ---------------------------------------------------------------------------
// Program information

QString KyOutsideProgramsController::programInformation() const
{
    QString text;
    text.reserve(2048);
    // Ends each entry with a newline and runs it through removeUrlCredentials first. The text is
    // meant to be pasted into messages, so a new entry should go through this lambda and not be
    // appended to text directly.
    auto line = [&text](const QString &s) {
        text += QString::fromStdU16String(GlobalConfigClass::removeUrlCredentials(s.toStdU16String()));
        text += u'\n';
    };
    line(QStringLiteral("PROGRAM NAME: Quorvale"));
    line(QStringLiteral("VERSIONSTRING: 2021"));
    line(QStringLiteral("VERSIONINTERNALSTRING: 21.0400"));
    line(QStringLiteral("PLATFORM: ") + toQString(GlobalConfigClass::getPlatform()));
    const char16_t *engineVersion = KyEngine::PMQGetString3W ? KyEngine::PMQGetString3W(QVE_ENGINE_VERSION_TEXT)
                                                             : nullptr;
    line(QStringLiteral("DLLVERSIONSTRING: ") + toQString(engineVersion));
    const char16_t *configVersion = nullptr;
    if (prg && KyEngine::PMQGetStringW) {
        // A negative handle means there is no configuration to ask, and the version pointer then
        // stays null.
        const int64_t handle = prg->cfghandle();
        if (handle >= 0) configVersion = KyEngine::PMQGetStringW(handle, QVE_CFG_TEXT_7001);
    }
    line(QStringLiteral("CONFIGFILEVERSION: ") + toQString(configVersion));
    StrStore date, time;
    TimeDateClassW::getDate(date, nullptr, nullptr);
    TimeDateClassW::getTime(time, nullptr, nullptr);
    line(QStringLiteral("DATE: ") + toQString(date));
    line(QStringLiteral("TIME: ") + toQString(time));
    line(QStringLiteral("EUREKALOG: NO"));
    line(QStringLiteral("PORTABLE MODE: NOT AVAILABLE"));
    if (m_host.hasSpellChecker()) line(QStringLiteral("Hunspell: v") + QStringLiteral(QV_HUNSPELL_VERSION));
    // qVersion() names the Qt library loaded at run time, whereas the Hunspell and QScintilla
    // versions are constants fixed when the program was built. After a library update these can
    // differ from what is installed.
    line(QStringLiteral("Qt Network: v") + QString::fromLatin1(qVersion()) + QStringLiteral(" w/TLS ") +
         (QSslSocket::supportsSsl() ? QSslSocket::sslLibraryVersionString() : QStringLiteral("(not available)")));
    line(QStringLiteral("Qt Widgets: v") + QString::fromLatin1(qVersion()) + QStringLiteral(" w/QScintilla v") +
         QStringLiteral(QSCINTILLA_VERSION_STR));
    line(QStringLiteral("WebConnectionType: ") + webConnectionType());
    line(QStringLiteral("ComputerName: ") + QSysInfo::machineHostName());
    StrStore osVersion;
    if (prg) prg->getOSVersion(osVersion);
    line(QStringLiteral("OSVersion: ") + toQString(osVersion));
    // The OSName line is left out when the file gives no name, while the OSVersion line above is
    // written even when it is empty.
    const QString osName = osPrettyName(osReleasePath);
    if (!osName.isEmpty() && osName != QLatin1String("Unknown")) line(QStringLiteral("OSName: ") + osName);
    line(QStringLiteral("PixelsPerInch: ") + QString::number(KyDPI::getDPI(m_host.dialogParent())));
    line(QString());
    line(QStringLiteral("--- ADVANCED ---"));
    line(QStringLiteral("APP DATA FOLDER: ") + (prg ? toQString(prg->appDataFolder()) : QString()));
    line(QStringLiteral("DOC FOLDER: ") + QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    line(QStringLiteral("INSTALL FOLDER: ") + (prg ? toQString(prg->programFolder()) : QString()));
    line(QStringLiteral("TEMP FOLDER: ") + (prg ? toQString(prg->vol.tempFolder) : QString()));
    // Both a null pointer and an empty name fall back to the default window name.
    const StrStore *windowName = prg ? prg->vol.messageWindowName : nullptr;
    line(QStringLiteral("MESSAGEWINDOWNAME: ") + (windowName && windowName->length()
                                                      ? toQString(*windowName)
                                                      : toQString(volatileclass::kDefaultMessageWindowName)));
    line(QStringLiteral("WB SOURCE FILENAME: (NA)"));
    // Any link of this chain may be null, which counts as no update ready. Because ready can be
    // true only with a non-null update, the UPDATEFILENAME line further down may read
    // update->localFile without another test.
    AccessControlW::AutoUpdateClass *update = prg && prg->accessControl ? prg->accessControl->automaticUpdate.get()
                                                                        : nullptr;
    const bool ready = update && update->isUpdateReadyToInstall();
    line(QStringLiteral("ISUPDATEREADYTOINSTALL: ") + (ready ? QStringLiteral("true") : QStringLiteral("false")));
    StrStore updateFolder;
    AccessControlW::AutoUpdateClass::getUpdateFolder(updateFolder);
    line(QStringLiteral("UPDATEFOLDER: ") + toQString(updateFolder));
    if (ready) line(QStringLiteral("UPDATEFILENAME: ") + toQString(update->localFile));
    // Being true implies that prg is not null, which the log file name below depends on.
    const bool logging = prg && (prg->configFlags & GlobalConfigClass::CONFIG_DEBUG_LOG);
    line(QStringLiteral("DEBUG LOG FILENAME: ") +
         (logging ? toQString(prg->getDebugLogFilename()) : QStringLiteral("(not enabled)")));
    return text;
}

void KyOutsideProgramsController::CopyProgramInfoToClipboardClick()
{
    if (m_host.isShuttingDown()) return;
    // Copied before the message box opens, so the text is already there when the box says so. The
    // previous clipboard content is replaced.
    QGuiApplication::clipboard()->setText(programInformation());
    m_host.displayMessage(u"Program information that may be helpful with troubleshooting has been copied to the "
                          u"clipboard.\n\nYou can now paste this information into emails or messages that you send "
                          u"to us.",
                          u"Quorvale: Information Copied", H::BOX_INFO, u"Program information has been copied.");
}

// ---------------------------------------------------------------------------
// The outside editor

void KyOutsideProgramsController::getUltraEditPath()
{
    // A path once found is kept and not looked up again. A failed search leaves the length at
    // zero, so the next click searches anew and finds an editor installed in the meantime.
    if (ultraEditPath.length()) return;
    KyRegistryExW store(0);
    std::u16string path;
    if (store.OpenKeyReadOnly(kOptionsKey)) store.ReadString(kUltraEditPathValue, path);
    store.done();
    if (path.empty())
        for (const char *program : kEditorPrograms) {
            // findExecutable returns an empty string for a program not on PATH, so the loop ends
            // at the first one present: uex is preferred to uestudio when both are.
            path = QStandardPaths::findExecutable(QLatin1String(program)).toStdU16String();
            if (!path.empty()) break;
        }
    if (path.empty())
        for (const char *installed : kEditorInstalledPaths)
            if (QFileInfo(QLatin1String(installed)).isExecutable()) {
                path = QString::fromLatin1(installed).toStdU16String();
                break;
            }
    ultraEditPath = StrStore(path.c_str());
}

void KyOutsideProgramsController::EditWithUltraEditClick()
{
    if (m_host.isShuttingDown() || !prg || !prg->vol.firstIdle.load()) return;
    getUltraEditPath();
    if (!ultraEditPath.length()) {
        KyTDInfo info;
        // The address serves as both link target and visible text. Keeping the footer in a named
        // string keeps the pointer given to setFooterInfo valid until the dialog has closed.
        const std::u16string footer = u"These products are available from <a href=\"" + std::u16string(kVendorSite) +
                                      u"\">" + kVendorSite + u"</a>";
        info.setFooterInfo(footer.c_str(), KyTDInfo::OPTION_LINKS);
        m_host.displayMessageWithInfo(
            u"This feature requires UltraEdit or UEStudio. Neither were found on this system.\n\nUltraEdit is a "
            u"text, HEX, HTML, and programmer's editor with integrated support for Quorvale. UEStudio includes all "
            u"the features of UltraEdit plus more.",
            u"Quorvale: UltraEdit/UEStudio Not Found", H::BOX_INFO, u"A required program was not found.", &info);
        return;
    }
    fileinfoclass *doc = m_host.currentDocument();
    if (!doc) return;
    m_host.saveBeforeViewing(doc, u" before editing in UltraEdit");
    // A document the user did not save stays out of the editor.
    if (!doc->isFile || (doc->editDocument && doc->editDocument->isModified())) return;
    StrStore fileName;
    doc->getFileName(fileName, fileinfoclass::NAME_PATH | fileinfoclass::NAME_NO_STARS);
    const QString program = toQString(ultraEditPath);
    // The file name is passed as one element of an argument list, with no shell between, so spaces
    // and quotes in it need no escaping. A true result means only that the program started.
    if (QProcess::startDetached(program, {toQString(fileName)})) return;
    const std::u16string text = u"An error occurred opening this document with \"" + program.toStdU16String() + u"\".";
    m_host.displayMessage(text.c_str(), u"Quorvale: Could Not Open With UltraEdit/UEStudio", H::BOX_ERROR,
                          u"Can't open document.");
}
