#include "app/startup/KyPluginPrefetch.h"
#include "app/startup/KyStartupThread.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QStringList>

#include <cstring>
#include <dlfcn.h>

namespace {

KyStartupThread gLoader;
bool gStarted = false;

// The platform plugin's name when the choice is plain (one name, or the
// default on an X11 session); empty otherwise.
QString platformName(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)) return {};
    }
    const QString chosen = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!chosen.isEmpty()) {
        // One name without options ("xcb", "offscreen"), not a list to try in turn.
        for (QChar c : chosen)
            if (!c.isLetterOrNumber() && c != u'-' && c != u'_') return {};
        return chosen;
    }
    const QString session = qEnvironmentVariable("XDG_SESSION_TYPE");
    return session.isEmpty() || session == u"x11" ? QStringLiteral("xcb") : QString();
}

void load(const QString &path)
{
    // As Qt's plugin loader: resolved lazily, local, never unloaded.  The
    // handle is dropped at once; the library stays for Qt's load.
    if (void *handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE))
        ::dlclose(handle);
}

} // namespace

void KyPluginPrefetch::start(int argc, char **argv)
{
    if (gStarted) return;
    gStarted = true;
    if (!qEnvironmentVariableIsEmpty("QT_PLUGIN_PATH")) return;
    // Read here: the application takes its own arguments out of argv.
    QString platform = platformName(argc, argv);
    const bool platformPath = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM_PLUGIN_PATH");
    const bool compose = platform == u"xcb" && qEnvironmentVariableIsEmpty("QT_IM_MODULE");
    if (platformPath) platform.clear();
    // Asked on this thread: Qt reads its configuration again here once the
    // application exists, and two threads must not read it at once.
    const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
    gLoader.start([plugins, platform, compose] {
        QStringList files;
        if (!platform.isEmpty())
            files << plugins + QStringLiteral("/platforms/libq") + platform + QStringLiteral(".so");
        if (compose)
            files << plugins + QStringLiteral("/platforminputcontexts/libcomposeplatforminputcontextplugin.so");
        const QDir images(plugins + QStringLiteral("/imageformats"));
        for (const QString &f : images.entryList({QStringLiteral("*.so")}, QDir::Files, QDir::Name))
            files << images.filePath(f);
        for (const QString &f : files)
            if (QFile::exists(f)) load(f);
    });
}

void KyPluginPrefetch::finish() { gLoader.join(); }
