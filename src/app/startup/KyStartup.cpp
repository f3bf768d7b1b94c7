// The start-up steps before the main window.
// The command text is built so that a receiving instance, which runs in
// another folder, reads the same files: relative file arguments become
// absolute here, and arguments the text cannot carry are refused loudly.
#include "app/startup/KyStartup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>
#include <string_view>

#include "app/AccessControlW.h"
#include "app/GlobalConfigClass.h"
#include "app/dialogs/KyMessageService.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "app/settings/KyFormPlacement.h"
#include "app/settings/KySettingsIO.h"
#include "app/startup/KyHandOver.h"
#include "base/helpers/KyHelpers.h"
#include "base/settings/KyRegistryExW.h"
#include "base/text/TextBridge.h"
#include "platform/KyCrt.h"
#include "platform/KyRegistry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

std::function<void(QWidget *owner)> gDeleteShellRegistrations;


namespace {

bool isFileArgument(const QString &a)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return !a.isEmpty() && !a.startsWith(u'-') && !QDir::isAbsolutePath(a) && !scheme.match(a).hasMatch();
}

// The words whose value is a name or a number, not a file: an instance
// name, and the link-check percentage the engine hands over.
bool takesPlainValue(const QString &a)
{
    return a.compare(QLatin1String("-msgwindow"), Qt::CaseInsensitive) == 0 ||
           a.compare(QLatin1String("-LinkCheckMessage"), Qt::CaseInsensitive) == 0;
}

bool debugLogOn() { return prg && (prg->configFlags & GlobalConfigClass::CONFIG_DEBUG_LOG); }

} // namespace

int KyExit::processStatus(int code)
{
    switch (code) {
    case UPDATE_STARTED: return STATUS_UPDATE_STARTED;
    default: return (code >= 0 && code <= 255) ? code : STARTUP_EXCEPTION;
    }
}

QString KyCommandTextFromArguments(const QStringList &arguments, const QString &folder, QStringList *refused)
{
    QStringList parts;
    bool plainValue = false; // this argument is the value of a word that takes no file
    for (QString a : arguments) {
        if (a.contains(u'"') || a.contains(u'\n') || a.contains(u'\r')) {
            if (refused) refused->append(a);
            plainValue = false;
            continue;
        }
        if (!plainValue && isFileArgument(a)) a = QDir::cleanPath(QDir(folder).absoluteFilePath(a));
        plainValue = !plainValue && takesPlainValue(a);
        const bool quote = a.isEmpty() || a.contains(QRegularExpression(QStringLiteral("\\s")));
        parts.append(quote ? QStringLiteral("\"%1\"").arg(a) : a);
    }
    return parts.join(u' ');
}

bool KyStartsBatchJob(const StrStore &commandLine)
{
    StrStore rest(commandLine), word;
    StrStore::getNextWord(word, rest, 7);
    const std::u16string_view w(word.c_str(), word.length());
    if (w.size() < 2 || w[0] != u'-' || (w[1] != u'b' && w[1] != u'B')) return false;
    if (w.size() > 3 && (w[3] == u'X' || w[3] == u'x')) return false;
    StrStore list;
    StrStore::getNextWord(list, rest, 7);
    return list.isNotEmpty();
}

void processCommandLineArguments()
{
    volatileclass &vol = prg->vol;
    StrStore &line = vol.commandLine;
    if (line.isEmpty()) return;
    bool quiet = false, minimised = false;
    if (kycrt::wcschr(line.c_str(), u'-')) {
        // Switches without a value: what follows them stays on the line.
        if (StrStore::containsArgumentNoCase(line.c_str(), u"-quietstart")) {
            line.removeArg(u"-quietstart", StrStore::ARG_KEEP_VALUE);
            quiet = true;
        }
        if (StrStore::containsArgumentNoCase(line.c_str(), u"-minimize")) {
            line.removeArg(u"-minimize", StrStore::ARG_KEEP_VALUE);
            minimised = true;
        }
        if (StrStore::containsArgumentNoCase(line.c_str(), u"-debuglog")) {
            line.removeArg(u"-debuglog", StrStore::ARG_KEEP_VALUE);
            prg->configFlags |= GlobalConfigClass::CONFIG_DEBUG_LOG;
            prg->DebugLog(u"-debuglog option used to enable debug logging");
            // What happened to the settings database on the way in (damage
            // moved aside, an open that failed) went to standard error before
            // the log was on; the log keeps it too.
            for (const std::string &notice : KyReg::Database::notices())
                prg->DebugLog(QString::fromStdString(notice).toStdU16String().c_str());
        }
    }
    static const char16_t *const valueOptions[] = {u"inifile", u"msgwindow", u""};
    for (;;) {
        StrStore name, value;
        if (line.extractDashStringOption(name, value, valueOptions) != 1) break;
        if (kycrt::_wcsicmp(name.c_str(), u"inifile") == 0)
            vol.optionsFileName = value;
        else
            vol.setMessageWindowName(value);
    }
    if (!quiet) {
        static const char16_t *const batch[] = {u"-b",  u"-b0", u"-b1", u"-b2", u"-b3", u"-b4",
                                                u"-b5", u"-b6", u"-b7", u"-b8", u"-b9"};
        for (const char16_t *b : batch)
            quiet = quiet || StrStore::containsArgumentNoCase(line.c_str(), b);
    }
    if (quiet) vol.flags |= volatileclass::FLAG_QUIET_START;
    if (minimised) vol.flags |= volatileclass::FLAG_START_MINIMIZED;
    line.trim();
    if (line.isNotEmpty()) vol.hasCommandArguments = 1;
}

int RunArgs(QWidget *owner, const StrStore &text)
{
    prg->vol.hasCommandArguments = 1;
    const char16_t *t = text.c_str();
    if (t[0] == u'-' && (t[1] == u'x' || t[1] == u'X')) {
        if (gDeleteShellRegistrations) gDeleteShellRegistrations(owner);
        return 0;
    }
    prg->vol.addCommand(t, volatileclass::COMMAND_FIRST);
    return 1;
}

// ---------------------------------------------------------------------------
// splash window

namespace {

constexpr const char16_t *kHomePage = u"https://www.trinavel.com/quorvale/";

class TSplashForm : public QWidget {
public:
    TSplashForm() : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    {
        setObjectName(QStringLiteral("TSplashForm"));
        setWindowTitle(QStringLiteral("Quorvale 2021 (v21.0400)"));
        if (prg) prg->KyInitializeForm(this);
        auto *layout = new QVBoxLayout(this);
        LoadingLabel = new QLabel(QStringLiteral("Loading ") + windowTitle() + QStringLiteral("..."), this);
        LoadingLabel->setObjectName(QStringLiteral("LoadingLabel"));
        // The form's own font throughout, which the main window loads anyway:
        // each further size or weight is a font of its own to load, and a
        // style sheet would bring in the style-sheet style, on every start.
        QPalette navy = LoadingLabel->palette();
        navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
        LoadingLabel->setPalette(navy);
        StatusLabel = new QLabel(this);
        StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
        StatusLabel->setAlignment(Qt::AlignCenter);
        auto *notice = new QLabel(QStringLiteral("Editor and checker for web documents."), this);
        notice->setObjectName(QStringLiteral("NoticeLabel"));
        // The maker's home page, in the highlight colour and underlined.
        auto *link = new QLabel(this);
        link->setObjectName(QStringLiteral("LinkLabel"));
        const QString colour = link->palette().color(QPalette::Highlight).name();
        link->setText(QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:underline\">%1</a>")
                          .arg(QString::fromUtf16(kHomePage), colour));
        link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        QObject::connect(link, &QLabel::linkActivated, this, [this](const QString &address) {
            OpenURL(this, reinterpret_cast<const char16_t *>(address.utf16()), 0);
        });
        auto *bottom = new QHBoxLayout;
        bottom->addWidget(notice);
        bottom->addStretch();
        bottom->addWidget(link);
        layout->addWidget(LoadingLabel);
        layout->addWidget(StatusLabel);
        layout->addLayout(bottom);
        resize(568, 97);
        if (QScreen *s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
    }
    QLabel *LoadingLabel;
    QLabel *StatusLabel;

protected:
    // The window has no title bar to drag it by.
    void mousePressEvent(QMouseEvent *) override
    {
        if (QWindow *w = windowHandle()) w->startSystemMove();
    }
};

TSplashForm *gSplash = nullptr;

} // namespace

QWidget *splashForm() { return gSplash; }

void CreateSplashForm()
{
    if (!prg || !prg->iface || gSplash || !qobject_cast<QApplication *>(QCoreApplication::instance())) return;
    if (!(prg->iface->Flags5 & interfaceclass::Flags5Bits::SHOW_SPLASH) || prg->vol.isStartMinimized()) return;
    // Offscreen nobody sees it, and every status text would repaint it.
    if (KyMessageService::unattended()) return;
    gSplash = new TSplashForm();
    gSplash->StatusLabel->setText(QStringLiteral("Loading..."));
    gSplash->show();
    gSplash->repaint();
}

void setSplashStatus(const char16_t *text, unsigned flags)
{
    if (debugLogOn()) {
        StrStore line(u"setSplashStatus(): ");
        if (text) line << text;
        prg->DebugLog(line.c_str());
    }
    if (!text) return;
    if (gSplash) {
        gSplash->StatusLabel->setText(QString::fromUtf16(text));
        gSplash->show();
        gSplash->repaint();
    }
    if (gMainForm && prg && prg->vol.firstIdle.load()) {
        // The held form of a status text.
        constexpr unsigned STATUS_HOLD = 0x100;
        gMainForm->setStatusBarText(text, (flags & SPLASH_STATUS_HOLD)
                                              ? (STATUS_HOLD | KyMainWindowServices::STATUS_NORMAL)
                                              : KyMainWindowServices::STATUS_NORMAL);
    }
}

void CloseSplashForm()
{
    if (!gSplash) return;
    gSplash->close();
    delete gSplash;
    gSplash = nullptr;
}

// ---------------------------------------------------------------------------
// before the main window

namespace {

constexpr const char16_t *kInterfaceKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\Interface";

QString engineOptionsFolder()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Trinavel/Quorvale/21/engine");
}

} // namespace

std::function<void()> gEnsureGuiApplication;

namespace {

void ensureGui()
{
    if (gEnsureGuiApplication) gEnsureGuiApplication();
}

// Waits for the instance on path to end; true when it did in time.
bool waitForEnd(const QString &path)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < KyHandOver::kClosingWaitMs) {
        if (!KyHandOver::isLive(path)) return true;
        QThread::msleep(200);
    }
    return false;
}

} // namespace

namespace {

// Asks the user whether to run a second instance beside a running one
// (when the options say to ask): true for Yes.
bool userWantsSecondInstance()
{
    if (!(prg->iface->Flags2V45 & interfaceclass::Flags2V45Bits::ASK_BEFORE_SECOND_INSTANCE)) return false;
    ensureGui();
    KyTDInfo info;
    info.setFooterInfo(u"This question can be disabled in the 'Startup' page at 'Options > Editor Options'.", 0);
    const int answer = KyTaskDialogMBW(
        nullptr,
        u"Another instance of Quorvale is already running.\n\nNote that running another instance is not "
        u"recommended due to potential conflicts among running instances when changing program options "
        u"and/or disabling/enabling flags.\n\nDo you still want to run another instance?",
        u"Quorvale: Run Another Instance?", MB_ICONQUESTION | MB_YESNO | MB_SETFOREGROUND, u"Run another instance?",
        &info);
    if (answer == IDNO) return false;
    CreateSplashForm();
    return true;
}

// What a send that reached an instance (anything but NoInstance and
// Dropped) ends this start with.
int endAfterSend(KyHandOver::SendResult result, const QString &command, bool &handled)
{
    handled = true;
    switch (result) {
    case KyHandOver::SendResult::TooLong:
        std::fprintf(stderr,
                     "quorvale: the command line (%lld characters) is too long to hand over to the running "
                     "instance; at most %u fit.\n",
                     static_cast<long long>(command.size()), KyHandOver::kMaxUnits);
        return KyExit::COMMAND_TOO_LONG;
    case KyHandOver::SendResult::Busy:
        std::fprintf(stderr,
                     "quorvale: the running instance took no command line for %d seconds (it is busy); nothing was "
                     "handed over.\n",
                     KyHandOver::kBusyWaitMs / 1000);
        return KyExit::HANDOVER_REFUSED;
    default: return KyExit::HANDED_OVER;
    }
}

// Another process holds the instance lock: it is starting, running or
// ending.  The command goes to it once it listens; one that takes none (it
// is closing, or a run that shows no window) is waited for, and this start
// becomes the instance when it has gone.  A batch job waits as long as that
// takes; any other start at most kClosingWaitMs.
int handOverToLockHolder(const QString &name, const QString &command, bool waitWithoutLimit, bool &handled)
{
    constexpr int kPollMs = 100;
    const QString path = KyHandOver::socketPath(name);
    QElapsedTimer waited;
    waited.start();
    bool refused = false, told = false;
    for (;;) {
        if (KyHandOver::takeInstanceLock(name) == KyHandOver::InstanceLock::Taken) return KyExit::OK;
        if (!refused && KyHandOver::isLive(path)) {
            const KyHandOver::SendResult r = KyHandOver::send(name, true, command);
            if (r == KyHandOver::SendResult::Dropped)
                refused = true;
            else if (r != KyHandOver::SendResult::NoInstance)
                return endAfterSend(r, command, handled);
        }
        if (!waitWithoutLimit && waited.elapsed() >= KyHandOver::kClosingWaitMs) {
            std::fprintf(stderr,
                         "quorvale: another instance of Quorvale with the same settings is %s and took no command "
                         "line for %d seconds; nothing was handed over.\n",
                         refused ? "ending or running a job without a window" : "starting or ending",
                         KyHandOver::kClosingWaitMs / 1000);
            handled = true;
            return KyExit::HANDOVER_REFUSED;
        }
        if (waitWithoutLimit && refused && !told) {
            std::fprintf(stderr,
                         "quorvale: another instance of Quorvale with the same settings is running a job; this run "
                         "waits for it to end.\n");
            std::fflush(stderr);
            told = true;
        }
        QThread::msleep(kPollMs);
    }
}

} // namespace

int KyHandOverToRunningInstance(const StrStore &commandLine, bool &handled)
{
    handled = false;
    volatileclass &vol = prg->vol;
    const QString name = QString::fromUtf16(vol.getMessageWindowName());
    const bool nameGiven = vol.messageWindowName != nullptr;
    QString command = QString::fromUtf16(commandLine.c_str(), qsizetype(commandLine.length())).trimmed();
    if (KyHandOver::takeInstanceLock(name) == KyHandOver::InstanceLock::Held) {
        if (command.isEmpty()) {
            if (userWantsSecondInstance()) return KyExit::OK; // runs beside it, without the lock
            command = QStringLiteral("-BringToFront");
        }
        return handOverToLockHolder(name, command, KyStartsBatchJob(commandLine), handled);
    }
    // This start is the instance of its name; a start without a name still
    // hands over to a live instance of another name.
    if (command.isEmpty()) {
        // Only a live instance makes the question worth asking.
        const QString own = KyHandOver::socketPath(name);
        bool running = KyHandOver::isLive(own);
        if (!running && !nameGiven) {
            const QDir dir(KyHandOver::folder());
            for (const QString &f : dir.entryList({QStringLiteral("handover-*")}, QDir::System | QDir::Files))
                running = running || (!f.endsWith(QLatin1String(".lock")) && KyHandOver::isLive(dir.filePath(f)));
        }
        if (!running || userWantsSecondInstance()) return KyExit::OK;
        command = QStringLiteral("-BringToFront");
    }
    QString used;
    const KyHandOver::SendResult r = KyHandOver::send(name, nameGiven, command, &used);
    switch (r) {
    case KyHandOver::SendResult::NoInstance: return KyExit::OK;
    case KyHandOver::SendResult::Dropped:
        // The instance is closing: once it has gone this start takes the command itself.
        if (waitForEnd(used)) return KyExit::OK;
        handled = true;
        KyHandOver::releaseInstanceLock();
        return KyExit::HANDOVER_REFUSED;
    default: KyHandOver::releaseInstanceLock(); return endAfterSend(r, command, handled);
    }
}

QString KyEngineDialogsLockPath() { return engineOptionsFolder() + QStringLiteral("/dialogs.lock"); }

bool KyEngineDialogsOpen()
{
    const QByteArray path = QFile::encodeName(KyEngineDialogsLockPath());
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false; // never made: no dialog was ever open
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

void initializeQVLMWPreCreateFormRegLoad()
{
    KyRegistryExW *store = prg->registry();
    if (!store) return;
    KyRegistryExW::ReadBatch batch;
    store->reset(false);
    store->setRootKey(KyReg::Root::CurrentUser);
    if (store->OpenKeyReadOnly(kInterfaceKey)) {
        if (store->ValueExists(u"Flags2V45")) store->ReadInteger(u"Flags2V45", prg->iface->Flags2V45);
        if (store->ValueExists(u"Flags5")) store->ReadInteger(u"Flags5", prg->iface->Flags5);
    }
    store->CloseKey();
}

namespace {

// The settings database opens, or the user is told why not.
bool settingsReadable()
{
    if (KyReg::Database::currentUser()) return true;
    std::string why;
    for (const std::string &n : KyReg::Database::notices())
        why += n + "\n";
    StrStore text(u"The settings cannot be read from \"");
    text << QString::fromStdString(KyReg::Database::currentUserPath()) << u"\".\n\n"
         << QString::fromStdString(why) << u"\nQuorvale cannot start without its settings.";
    ensureGui();
    KyTaskDialogMBWDisable(nullptr, text.c_str(), u"Quorvale: Cannot Read Settings", MB_ICONERROR, nullptr, nullptr);
    return false;
}

// The settings are read (and a first start's defaults written), or the user is told why not.
bool settingsRead()
{
    if (ReadRegistryInfo()) return true;
    StrStore text(u"The settings in \"");
    text << QString::fromStdString(KyReg::Database::currentUserPath())
         << u"\" could not be read or written. Is its disk full, or the file or its folder read-only?\n\nQuorvale "
            u"cannot start without its settings.";
    ensureGui();
    KyTaskDialogMBWDisable(nullptr, text.c_str(), u"Quorvale: Cannot Read Settings", MB_ICONERROR, nullptr, nullptr);
    return false;
}

} // namespace

int initializeQVLMWPreCreateForm(bool &exitNow)
{
    exitNow = true;
    volatileclass &vol = prg->vol;
    {
        bool handled = false;
        const int code = KyHandOverToRunningInstance(vol.commandLine, handled);
        if (handled) return code;
    }
    if (KyEngineDialogsOpen()) {
        ensureGui();
        KyTaskDialogMBW(
            nullptr, u"Before running Quorvale, both the options dialog box and Configuration Editor must be closed.",
            u"Quorvale: Close Window First", MB_ICONINFORMATION | MB_SETFOREGROUND, u"Please close window.", nullptr);
        return KyExit::ENGINE_WINDOWS_OPEN;
    }
    if (vol.hasCommandArguments && RunArgs(nullptr, vol.commandLine) != 1) return KyExit::SHELL_REGISTRATIONS_REMOVED;
    setSplashStatus(u"Reading registry...");
    // A start that reads the settings goes on to show its window (or a box):
    // the font defaults need the application.
    ensureGui();
    if (!settingsReadable() || !settingsRead()) return KyExit::SETTINGS_FAILED;
    if (KyOfferDownloadedUpdateAtStart()) return KyExit::UPDATE_STARTED;
    vol.programRuns += 1;
    prg->iface->Flags40 &= ~interfaceclass::Flags40Bits::STORE_LAST_NORMAL_PLACEMENT;
    if (gSplash) gSplash->repaint();
    exitNow = false;
    return KyExit::OK;
}

bool KyOfferDownloadedUpdateAtStart()
{
    if (!prg || !prg->accessControl) return false;
    KyRegistryExW store(0);
    if (!store.OpenKey(AccessControlW::kRootKey, false) || !store.ValueExists(u"AutoUpdateFilename")) {
        store.done();
        return false;
    }
    setSplashStatus(u"Checking automatic update...");
    std::u16string file;
    int32_t version = 0;
    store.ReadString(u"AutoUpdateFilename", file);
    store.ReadInteger(u"AutoUpdateVersion", version);
    const StrStore path(file.c_str());
    if (version > AccessControlW::kRunningVersion && !file.empty() && QFileInfo(toQString(path)).isFile()) {
        store.done();
        prg->accessControl->setUpdateReady(path, version);
        // Checked again here: the file may have changed since its download.
        if (!prg->accessControl->automaticUpdate->isUpdateReadyToInstall()) {
            // Only a package the program downloaded itself is deleted; any
            // other file the record named is left alone, and the box says so.
            const bool deleted = !QFileInfo::exists(toQString(path));
            const std::u16string text =
                u"The downloaded update \"" + file + u"\" no longer matches its signature. " +
                (deleted ? u"It was deleted and will not be installed."
                         : u"It will not be installed. The file was left where it is: Quorvale deletes only the "
                           u"update packages it downloads into its update folder.");
            KyTaskDialogMBW(nullptr, text.c_str(),
                            deleted ? u"Quorvale: Update Deleted" : u"Quorvale: Update Not Installed",
                            MB_ICONWARNING | MB_SETFOREGROUND, u"The downloaded update was changed.", nullptr);
            return false;
        }
        return autoUpdate(KyAutoUpdate::AT_START);
    }
    if (version == AccessControlW::kRunningVersion && prg->iface)
        prg->iface->Flags6 &= ~interfaceclass::Flags6Bits::OUT_OF_DATE;
    AccessControlW::AutoUpdateClass::deleteAndClear(&path, AccessControlW::AutoUpdateClass::DELETE_KEY_OPEN, &store);
    store.done();
    return false;
}

void KyShowExceptionBox(const char16_t *text)
{
    KyTaskDialogMBW(nullptr, text ? text : u"", u"Quorvale: Error", MB_ICONERROR, nullptr, nullptr);
}
