/*
 * Resolves a shipped file's name by testing candidate paths for existence, starting from the
 * running executable's folder.
 */
#include "app/KyShippedData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString KyShippedDataPath(const QString &fileName)
{
    // Dropping the last section turns /opt/q/bin/app into /opt/q/bin, so the search starts in
    // /opt/q/share/quorvale.
    const QString exeDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
    const QString installed = QDir::cleanPath(exeDir + QStringLiteral("/../share/quorvale/") + fileName);
    if (QFileInfo::exists(installed)) return installed;
#ifdef QV_SOURCE_DATA_DIR
    const QString source = QStringLiteral(QV_SOURCE_DATA_DIR "/") + fileName;
    if (QFileInfo::exists(source)) return source;
#endif
    return installed;
}
