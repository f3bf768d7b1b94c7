/*
 * Opens shared libraries named in UTF-16: load() checks the folder and the name, builds the path
 * through pathFor() and nativeName(), and hands it to the dynamic linker. A failed load() leaves
 * its reason in a thread-local string that the next load() on that thread clears, so error() must
 * be read on the same thread before then.
 */
#include "platform/KyLibrary.h"

#include <dlfcn.h>

#include <QDir>
#include <QFileInfo>

namespace {

thread_local std::u16string tLastError;

} // namespace

namespace KyLibrary {

std::u16string nativeName(const std::u16string &name)
{
    const QString q = QString::fromStdU16String(name);
    if (q.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive))
        return (q.chopped(4) + QStringLiteral(".so")).toStdU16String();
    return name;
}

std::u16string pathFor(const std::u16string &folder, const std::u16string &name)
{
    QString f = QString::fromStdU16String(folder);
    // The length test keeps the root folder "/" from being emptied; "/opt/x//" becomes "/opt/x".
    while (f.size() > 1 && f.endsWith(u'/'))
        f.chop(1);
    return (f + u'/' + QString::fromStdU16String(nativeName(name))).toStdU16String();
}

void *load(const std::u16string &folder, const std::u16string &name)
{
    tLastError.clear();
    const QString f = QString::fromStdU16String(folder);
    if (f.isEmpty() || !QDir::isAbsolutePath(f) || name.empty() || name.find(u'/') != std::u16string::npos) {
        tLastError = u"not an absolute library path";
        return nullptr;
    }
    const QByteArray path = QFile::encodeName(QString::fromStdU16String(pathFor(folder, name)));
    void *module = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        // dlerror() clears its message when read, so it is called once and the pointer is kept.
        const char *why = dlerror();
        tLastError = QString::fromLocal8Bit(why ? why : "cannot load").toStdU16String();
    }
    return module;
}

void *symbol(void *module, const char *name) { return module && name ? dlsym(module, name) : nullptr; }

void unload(void *module)
{
    if (module) dlclose(module);
}

std::u16string error() { return tLastError; }

std::u16string programLibraryFolder()
{
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString lib = QFileInfo(exe).absolutePath() + QStringLiteral("/../lib/quorvale");
    return QDir::cleanPath(lib).toStdU16String();
}

} // namespace KyLibrary
