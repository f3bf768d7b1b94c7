// Program information for troubleshooting, copied to the clipboard, and
// opening the current document in the outside editor.
//
// The information names what the program stands on here: the Qt, QScintilla,
// hunspell and TLS library versions in the lines of the components they
// replace, and the desktop's network state for the connection type.  A text
// that may carry an address loses any user name and password in it.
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

#include <Qsci/qsciglobal.h>

#include "app/AccessControlW.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEditDocument.h"
#include "app/engine/KyEngineBinding.h"
#include "app/settings/KyFormPlacement.h"
#include "base/settings/KyRegistryExW.h"
#include "base/text/TextBridge.h"
#include "base/values/TimeDateClassW.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"

namespace {

// Looked at first by getUltraEditPath(), which opens the key read-only; a path stored there wins
// over both tables below.
constexpr const char16_t *kOptionsKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\Options";
constexpr const char16_t *kUltraEditPathValue = u"UltraEditPath";
// The outside editor's programs, in the order they are looked for on PATH,
// then where its package installs them.
constexpr const char *kEditorPrograms[] = {"uex", "uestudio"};
constexpr const char *kEditorInstalledPaths[] = {"/opt/uex/bin/uex"};
constexpr const char16_t *kVendorSite = u"https://www.ultraedit.com/";

// The reachability is judged before the medium: Disconnected gives "None", Unknown gives
// "Unknown", and any other state goes on to the medium. There only Cellular reads "Modem", so
// Ethernet, Wi-Fi and a medium the system can't name all read "LAN".
QString webConnectionType()
{
    // There is no instance until a backend is loaded, and loading can fail, which is why the
    // pointer is fetched and tested again afterwards.
    if (!QNetworkInformation::instance()) QNetworkInformation::loadDefaultBackend();
    const QNetworkInformation *info = QNetworkInformation::instance();
    if (!info) return QStringLiteral("Unknown");
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Disconnected: return QStringLiteral("None");
    case QNetworkInformation::Reachability::Unknown: return QStringLiteral("Unknown");
    default: break;
    }
    return info->transportMedium() == QNetworkInformation::TransportMedium::Cellular ? QStringLiteral("Modem")
                                                                                     : QStringLiteral("LAN");
}

// PRETTY_NAME of the os-release file; empty when it says nothing.
QString osPrettyName(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return QString();
    while (!file.atEnd()) {
        QString line = QString::fromUtf8(file.readLine()).trimmed();
        // The first line that starts with the key ends the search, even when its value turns out
        // empty.
        if (!line.startsWith(QLatin1String("PRETTY_NAME="))) continue;
        // The key with its equals sign is 12 characters long. From PRETTY_NAME="Foo 1" this leaves
        // the value with its quotes, 7 characters, and the step below takes the 5 between them.
        line = line.mid(12);
        // Quotes go only as a matching pair. The size test keeps a value of one single quote from
        // being taken as both ends of a pair.
        if (line.size() >= 2 && (line.front() == u'"' || line.front() == u'\'') && line.back() == line.front())
            line = line.mid(1, line.size() - 2);
        return line.trimmed();
    }
    return QString();
}

} // namespace

// ---------------------------------------------------------------------------
// Program information

QString TQVLMWForm::programInformation()
{
    // The report is plain text, one "NAME: value" line for each fact. Facts that need prg, the
    // engine or the updater are guarded one by one, so the report can still be built when one of
    // these is absent.
    QString text;
    text.reserve(2048);
    // Lines have to be added through this lambda and not directly to the text, because it is the
    // one place where credentials are taken out and the line end is added.
    auto line = [&text](const QString &s) {
        text += QString::fromStdU16String(GlobalConfigClass::removeUrlCredentials(s.toStdU16String()));
        text += u'\n';
    };
    line(QStringLiteral("PROGRAM NAME: Quorvale"));
    line(QStringLiteral("VERSIONSTRING: 2021"));
    line(QStringLiteral("VERSIONINTERNALSTRING: 21.0400"));
    line(QStringLiteral("PLATFORM: ") + toQString(GlobalConfigClass::getPlatform()));
    // The engine's functions are pointers, so each is tested before it is called; without this one
    // the version stays null and the line is still written.
    const char16_t *engineVersion = KyEngine::PMQGetString3W ? KyEngine::PMQGetString3W(QVE_ENGINE_VERSION_TEXT)
                                                             : nullptr;
    line(QStringLiteral("DLLVERSIONSTRING: ") + toQString(engineVersion));
    const char16_t *configVersion = nullptr;
    if (prg && KyEngine::PMQGetStringW) {
        // A negative handle means there is no configuration to ask, and the version then stays
        // null.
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
    // This line is left out when there is no spell checker. The number is fixed when the program
    // is built, unlike qVersion() below, which names the Qt library the program is running with.
    if (spellChecker()) line(QStringLiteral("Hunspell: v") + QStringLiteral(QV_HUNSPELL_VERSION));
    line(QStringLiteral("Qt Network: v") + QString::fromLatin1(qVersion()) + QStringLiteral(" w/TLS ") +
         (QSslSocket::supportsSsl() ? QSslSocket::sslLibraryVersionString() : QStringLiteral("(not available)")));
    line(QStringLiteral("Qt Widgets: v") + QString::fromLatin1(qVersion()) + QStringLiteral(" w/QScintilla v") +
         QStringLiteral(QSCINTILLA_VERSION_STR));
    line(QStringLiteral("WebConnectionType: ") + webConnectionType());
    line(QStringLiteral("ComputerName: ") + QSysInfo::machineHostName());
    StrStore osVersion;
    if (prg) prg->getOSVersion(osVersion);
    line(QStringLiteral("OSVersion: ") + toQString(osVersion));
    // The friendly name is a line of its own, left out when the file gave none or just "Unknown";
    // OSVersion above is written in either case.
    const QString osName = osPrettyName(osReleasePath);
    if (!osName.isEmpty() && osName != QLatin1String("Unknown")) line(QStringLiteral("OSName: ") + osName);
    line(QStringLiteral("PixelsPerInch: ") + QString::number(KyDPI::getDPI(this)));
    line(QString());
    line(QStringLiteral("--- ADVANCED ---"));
    line(QStringLiteral("APP DATA FOLDER: ") + (prg ? toQString(prg->appDataFolder()) : QString()));
    line(QStringLiteral("DOC FOLDER: ") + QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    line(QStringLiteral("INSTALL FOLDER: ") + (prg ? toQString(prg->programFolder()) : QString()));
    line(QStringLiteral("TEMP FOLDER: ") + (prg ? toQString(prg->vol.tempFolder) : QString()));
    // A missing name and an empty one are treated alike: both report the default name.
    const StrStore *windowName = prg ? prg->vol.messageWindowName : nullptr;
    line(QStringLiteral("MESSAGEWINDOWNAME: ") + (windowName && windowName->length()
                                                      ? toQString(*windowName)
                                                      : toQString(volatileclass::kDefaultMessageWindowName)));
    line(QStringLiteral("WB SOURCE FILENAME: (NA)"));
    // The pointer is null when prg, its access control or its updater is absent. The flag below is
    // then false, and that is what lets the later UPDATEFILENAME line use the pointer without
    // testing it again.
    AccessControlW::AutoUpdateClass *update = prg && prg->accessControl ? prg->accessControl->automaticUpdate.get()
                                                                        : nullptr;
    const bool ready = update && update->isUpdateReadyToInstall();
    line(QStringLiteral("ISUPDATEREADYTOINSTALL: ") + (ready ? QStringLiteral("true") : QStringLiteral("false")));
    StrStore updateFolder;
    AccessControlW::AutoUpdateClass::getUpdateFolder(updateFolder);
    line(QStringLiteral("UPDATEFOLDER: ") + toQString(updateFolder));
    if (ready) line(QStringLiteral("UPDATEFILENAME: ") + toQString(update->localFile));
    // The log's name is asked for only while the debug log option is on.
    const bool logging = prg && (prg->configFlags & GlobalConfigClass::CONFIG_DEBUG_LOG);
    line(QStringLiteral("DEBUG LOG FILENAME: ") +
         (logging ? toQString(prg->getDebugLogFilename()) : QStringLiteral("(not enabled)")));
    return text;
}

// The clipboard is filled before the message is shown, so what the message says is already true
// while the user reads it.
void TQVLMWForm::CopyProgramInfoToClipboardClick()
{
    if (isShuttingDown()) return;
    QGuiApplication::clipboard()->setText(programInformation());
    displayMessage(u"Program information that may be helpful with troubleshooting has been copied to the "
                   u"clipboard.\n\nYou can now paste this information into emails or messages that you send to us.",
                   u"Quorvale: Information Copied", DM_INFO, u"Program information has been copied.");
}

// ---------------------------------------------------------------------------
// The outside editor

void TQVLMWForm::getUltraEditPath()
{
    // The member is a cache. A path once found is kept and ends the call here, while an empty
    // result is not kept as an answer, so the next click searches again and can find an editor
    // installed in the meantime.
    if (!ultraEditPath) ultraEditPath = std::make_unique<StrStore>();
    if (ultraEditPath->length()) return;
    KyRegistryExW store(0);
    // Three sources fill this in turn: the stored option, the programs on PATH, then the installed
    // paths. Each later one is tried only while the path is still empty.
    std::u16string path;
    if (store.OpenKeyReadOnly(kOptionsKey)) store.ReadString(kUltraEditPathValue, path);
    store.done();
    if (path.empty())
        for (const char *program : kEditorPrograms) {
            // findExecutable() returns an empty string for a program it can't find. With both
            // programs on PATH, "uex" wins because it comes first in the table.
            path = QStandardPaths::findExecutable(QLatin1String(program)).toStdU16String();
            if (!path.empty()) break;
        }
    if (path.empty())
        for (const char *installed : kEditorInstalledPaths)
            if (QFileInfo(QLatin1String(installed)).isExecutable()) {
                path = QString::fromLatin1(installed).toStdU16String();
                break;
            }
    *ultraEditPath = StrStore(path.c_str());
}

// The command runs in a fixed order: find the editor, save the document, check that it was saved,
// then start the editor. Each step that fails ends the command.
void TQVLMWForm::EditWithUltraEditClick()
{
    // Nothing happens while the window closes, or before the first idle flag is set.
    if (isShuttingDown() || !prg || !prg->vol.firstIdle.load()) return;
    getUltraEditPath();
    if (!ultraEditPath->length()) {
        KyTDInfo info;
        // The footer holds an anchor tag, with the site as both target and visible text, so it is
        // passed with OPTION_LINKS.
        const std::u16string footer = u"These products are available from <a href=\"" + std::u16string(kVendorSite) +
                                      u"\">" + kVendorSite + u"</a>";
        info.setFooterInfo(footer.c_str(), KyTDInfo::OPTION_LINKS);
        displayMessage(u"This feature requires UltraEdit or UEStudio. Neither were found on this system.\n\nUltraEdit "
                       u"is a text, HEX, HTML, and programmer's editor with integrated support for Quorvale. "
                       u"UEStudio includes all the features of UltraEdit plus more.",
                       u"Quorvale: UltraEdit/UEStudio Not Found", DM_INFO, u"A required program was not found.", &info);
        return;
    }
    fileinfoclass *doc = getActiveFileInfoClassPtr();
    if (!doc) return;
    // The other program reads the file from disk, so edits held here must be written first. The
    // call reports nothing back; the test below looks at the document itself to learn whether the
    // save took place.
    controllers().documents().saveBeforeViewing(doc, u" before editing in UltraEdit");
    // A document the user did not save stays out of the editor.
    if (!doc->isFile || (doc->editDocument && doc->editDocument->isModified())) return;
    StrStore fileName;
    doc->getFileName(fileName, fileinfoclass::NAME_PATH | fileinfoclass::NAME_NO_STARS);
    const QString program = toQString(*ultraEditPath);
    // The name is passed as one element of an argument list, so spaces in it need no quoting. The
    // editor runs on its own and is not waited for; true means only that it was started.
    if (QProcess::startDetached(program, {toQString(fileName)})) return;
    const std::u16string text = u"An error occurred opening this document with \"" + program.toStdU16String() + u"\".";
    displayMessage(text.c_str(), u"Quorvale: Could Not Open With UltraEdit/UEStudio", DM_ERROR,
                   u"Can't open document.");
}
